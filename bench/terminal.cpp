// banco_terminal: what the terminal's renderer sends while the program draws its title screen.
//
// The program itself makes the operations: it runs as the test driver (compu1_sin_terminal,
// the program on the in-memory platform, no keys), whose renderer (--render) is fed with every
// screen operation and wait as the terminal's platform feeds it, and whose floor (--suelo)
// counts the fewest bytes any renderer that never defers a write must send for them. For each
// terminal it prints, over the title screen (from the clear after the banner to the last wait
// before the menu), the screen operations and waits, the bytes sent against the floor, the
// cells, cursor moves and colour changes sent, the frames (each one write() on the terminal)
// per operation, and the renderer's time per operation. The real program's write() calls on a
// pseudo-terminal are counted by bench/programa.py.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The driver's records at one wait: what the renderer has sent so far, and the floor so far.
struct Espera {
  long long t_ms = 0;
  int modo = 0;  // 0 teletype, 1 cells, 2 the message asking for room
  unsigned long long operaciones = 0, marcos = 0, bytes = 0, movimientos = 0, cambios_color = 0,
                     celdas = 0, repintados = 0, ns = 0;
  unsigned long long suelo = 0, glifos_suelo = 0;
};

// The waits up to the first keyboard wait, read from the driver's records.
bool lee_esperas(const std::string& orden, std::vector<Espera>& esperas) {
  std::FILE* f = popen(orden.c_str(), "r");
  if (f == nullptr) return false;
  char linea[512];
  Espera e;
  bool teclado = false;
  while (std::fgets(linea, sizeof linea, f) != nullptr) {
    unsigned long long g, m, c, b, k;
    long long t;
    if (std::sscanf(linea, "suelo %lld %llu %llu %llu %llu %llu", &t, &g, &m, &c, &b, &k) == 6) {
      e.suelo = g + m + c + b;
      e.glifos_suelo = g;
    } else if (std::sscanf(linea, "render %lld %d %llu %llu %llu %llu %llu %llu %llu %llu", &e.t_ms,
                           &e.modo, &e.operaciones, &e.marcos, &e.bytes, &e.movimientos,
                           &e.cambios_color, &e.celdas, &e.repintados, &e.ns) == 10) {
      if (!teclado) esperas.push_back(e);
    } else if (std::strncmp(linea, "pantalla ", 9) == 0 && std::strstr(linea, " teclado ") != nullptr) {
      teclado = true;
    }
  }
  // The keys end at the menu: the program then ends as at the end of its input (status 1).
  pclose(f);
  return teclado;
}

void mide(const char* nombre, int ancho, int alto, bool directo) {
  char terminal[64];
  std::snprintf(terminal, sizeof terminal, "%dx%d%s", ancho, alto, directo ? ",directo" : "");
  const std::string orden = std::string(COMPU1_SIN_TERMINAL) + " --maquina --suelo " + terminal +
                            " --render " + terminal + " /dev/null";
  std::vector<Espera> esperas;
  std::printf("%s (%dx%d, %s)\n", nombre, ancho, alto, directo ? "24-bit colour" : "16 colours");
  if (!lee_esperas(orden, esperas)) {
    std::printf("  the driver did not reach the menu: %s\n\n", orden.c_str());
    return;
  }
  // The title screen starts after the banner's last wait (the last in teletype) and ends at
  // the wait before the menu's keyboard wait (the menu's writes come between the two).
  std::size_t inicio = 0;
  while (inicio + 1 < esperas.size() && esperas[inicio + 1].modo == 0) ++inicio;
  if (esperas.size() < inicio + 3) {
    std::printf("  the title screen was not found\n\n");
    return;
  }
  const Espera& a = esperas[inicio];
  const Espera& b = esperas[esperas.size() - 2];
  const unsigned long long ops = b.operaciones - a.operaciones;
  const unsigned long long bytes = b.bytes - a.bytes;
  const unsigned long long suelo = b.suelo - a.suelo;
  auto fila = [](const char* que, unsigned long long n, const char* nota = "") {
    std::printf("  %-28s %8llu%s\n", que, n, nota);
  };
  std::printf("  %-28s %8llu  (+ %zu waits)\n", "screen operations", ops, esperas.size() - 2 - inicio);
  fila("bytes sent", bytes);
  fila("floor", suelo, "  (of a renderer that never defers a write)");
  std::printf("  %-28s %8.3f\n", "bytes / floor", static_cast<double>(bytes) / static_cast<double>(suelo));
  fila("glyph bytes of the floor", b.glifos_suelo - a.glifos_suelo, "  (UTF-8, of the cells that change)");
  fila("cells sent", b.celdas - a.celdas);
  fila("cursor moves", b.movimientos - a.movimientos);
  fila("colour changes", b.cambios_color - a.cambios_color);
  fila("full repaints", b.repintados - a.repintados);
  fila("frames (non-empty)", b.marcos - a.marcos, "  (one write() each on the terminal)");
  std::printf("  %-28s %8.3f\n", "frames per operation",
              static_cast<double>(b.marcos - a.marcos) / static_cast<double>(ops));
  std::printf("  %-28s %8.2f us\n\n", "renderer time per operation",
              static_cast<double>(b.ns - a.ns) / 1000.0 / static_cast<double>(ops));
}

}  // namespace

int main() {
  std::printf("The program's title screen through the terminal's renderer (the test driver's --render),\n"
              "one frame per screen operation.\n\n");
  mide("80x25 terminal", 80, 25, false);
  mide("80x25 terminal", 80, 25, true);
  mide("Larger terminal, screen centred", 132, 43, false);
  return 0;
}
