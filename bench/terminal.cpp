// banco_terminal: what the terminal renderer sends while the title screen is drawn.
//
// The title screen's writes, one screen operation each as the program makes them: a clear in
// white on blue, the backdrop of 1999 shade characters written cell by cell (all but
// (80, 25)), the header window and the programmer's box drawn cell by cell (blanks, borders,
// corners, two-cell shadows), the texts and initials, and the name typed out letter by
// letter between waits. For each terminal it prints the bytes sent against the glyph bytes
// written (the UTF-8 bytes of every glyph, once per write: the shade is 3 bytes), the cursor moves,
// colour changes and write() calls per operation (each frame written to a pseudo-terminal),
// and the renderer's time per operation.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "cp437.h"
#include "pantalla.h"
#include "render.h"
#include "senales.h"

using namespace consola;

namespace {

// A pseudo-terminal whose other end is read and thrown away, so that frames go through a
// real write() to a real terminal device.
class Sumidero {
 public:
  Sumidero() {
    maestro_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (maestro_ < 0 || grantpt(maestro_) != 0 || unlockpt(maestro_) != 0) return;
    esclavo_ = ::open(ptsname(maestro_), O_RDWR | O_NOCTTY);
    if (esclavo_ < 0) return;
    struct termios t;
    tcgetattr(esclavo_, &t);
    cfmakeraw(&t);
    tcsetattr(esclavo_, TCSANOW, &t);
    lector_ = std::thread([this] {
      char b[65536];
      while (::read(maestro_, b, sizeof b) > 0) {
      }
    });
  }
  ~Sumidero() {
    if (esclavo_ >= 0) ::close(esclavo_);  // the reader then sees the end
    if (lector_.joinable()) lector_.join();
    if (maestro_ >= 0) ::close(maestro_);
  }
  int fd() const { return esclavo_; }

 private:
  int maestro_ = -1;
  int esclavo_ = -1;
  std::thread lector_;
};

struct Banco {
  Banco(int ancho, int alto, bool directo, int fd) : r(ancho, alto, directo), fd(fd) {}

  Pantalla p;
  RenderTerminal r;
  int fd;
  std::uint64_t bytes_de_glifos = 0;
  std::uint64_t operaciones = 0;
  std::uint64_t esperas = 0;
  unsigned long llamadas = 0;
  std::chrono::nanoseconds tiempo{0};

  void envia(const std::string& m) {
    if (fd >= 0 && !m.empty()) terminal::escribe_todo(fd, m, &llamadas);
  }
  void opera(std::string_view plano) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string& m = r.muestra(p, p.toma_cambios(), plano);
    tiempo += std::chrono::steady_clock::now() - t0;
    ++operaciones;
    envia(m);
  }
  void cuenta(std::string_view texto) {
    for (char c : texto) bytes_de_glifos += glifo_utf8(static_cast<std::uint8_t>(c)).size();
  }
  void plano(int x, int y, std::string_view texto) {
    p.gotoxy(x, y);
    p.escribe_plano(texto);
    cuenta(texto);
    opera(texto);
  }
  void atributo(int x, int y, std::string_view texto) {
    p.gotoxy(x, y);
    p.escribe_atributo(texto);
    cuenta(texto);
    opera({});
  }
  void borra() {
    p.clrscr();
    bytes_de_glifos += Columnas * Filas;
    opera({});
  }
  void espera() {
    ++esperas;
    envia(r.actualiza(p));
  }

  // The framed window: interior, borders, corners (plain writes), then the green shadow
  // (attribute writes, two cells at a time on the right).
  void ventana(int ms, int ma, int mi, int mb) {
    for (int lin = ms; lin <= mi; ++lin)
      for (int col = ma; col <= mb; ++col) plano(col, lin, " ");
    for (int col = ma; col <= mb; ++col) {
      plano(col, ms, "\xC4");
      plano(col, mi, "\xC4");
    }
    for (int lin = ms; lin <= mi; ++lin) {
      plano(ma, lin, "\xB3");
      plano(mb, lin, "\xB3");
    }
    plano(ma, ms, "\xDA");
    plano(ma, mi, "\xC0");
    plano(mb, ms, "\xBF");
    plano(mb, mi, "\xD9");
    p.textcolor(2);
    for (int lin = ms + 1; lin <= mi; ++lin) atributo(mb + 1, lin, "\xB0\xB0");
    for (int col = ma + 3; col <= mb + 2; ++col) atributo(col, mi + 1, "\xB0");
  }

  void pantalla_de_titulo() {
    p.textcolor(15);
    p.textbackground(1);
    borra();
    for (int y = 1; y <= Filas; ++y)
      for (int x = 1; x <= Columnas; ++x)
        if (x != Columnas || y != Filas) plano(x, y, "\xB0");
    ventana(2, 8, 6, 70);
    plano(10, 3, "Quorvanel Belandrio de las Vastenas Orlimbrea del Paxtoneca");
    plano(32, 4, "Puerto de Ilvane");
    p.textcolor(7);
    atributo(25, 5, "Programa que Opera con Matrices");
    atributo(11, 3, "uorvanel");
    atributo(21, 3, "elandrio de las");
    atributo(38, 3, "astenas");
    atributo(47, 3, "rlimbrea del");
    atributo(61, 3, "axtoneca");
    atributo(33, 4, "uerto de");
    atributo(43, 4, "lvan\x82");
    ventana(22, 39, 24, 77);
    plano(40, 23, "P");
    p.textcolor(7);
    p.escribe_atributo("rogramador:");
    cuenta("rogramador:");
    opera({});
    for (char letra : std::string_view("Ximeno Qu\xA0rtaval Per\x82ndel")) {
      espera();
      p.escribe_plano(static_cast<std::uint8_t>(letra));
      cuenta(std::string_view(&letra, 1));
      opera(std::string_view(&letra, 1));
      espera();
    }
  }
};

void mide(const char* nombre, int ancho, int alto, bool directo) {
  Sumidero pty;
  Banco b(ancho, alto, directo, pty.fd());
  // The banner's teletype text first, as the program starts.
  b.p.escribe_plano("\t             Programa Quelvaro\r\n\r\n");
  b.opera("\t             Programa Quelvaro\r\n\r\n");
  const ContadoresRender antes = b.r.contadores();
  const unsigned long llamadas_antes = b.llamadas;
  const std::uint64_t operaciones_antes = b.operaciones;
  b.pantalla_de_titulo();
  const ContadoresRender& c = b.r.contadores();
  const std::uint64_t bytes = c.bytes - antes.bytes;
  const std::uint64_t ops = b.operaciones - operaciones_antes;
  std::printf("%s (%dx%d, %s)\n", nombre, ancho, alto, directo ? "24-bit colour" : "16 colours");
  std::printf("  screen operations            %8llu  (+ %llu waits)\n",
              static_cast<unsigned long long>(ops), static_cast<unsigned long long>(b.esperas));
  std::printf("  bytes sent                   %8llu\n", static_cast<unsigned long long>(bytes));
  std::printf("  glyph bytes written          %8llu  (the clear's 2000 blanks included)\n",
              static_cast<unsigned long long>(b.bytes_de_glifos));
  std::printf("  bytes / glyph bytes          %8.3f\n",
              static_cast<double>(bytes) / static_cast<double>(b.bytes_de_glifos));
  std::printf("  cells sent                   %8llu\n",
              static_cast<unsigned long long>(c.celdas - antes.celdas));
  std::printf("  cursor moves                 %8llu\n",
              static_cast<unsigned long long>(c.movimientos - antes.movimientos));
  std::printf("  colour changes               %8llu\n",
              static_cast<unsigned long long>(c.cambios_color - antes.cambios_color));
  std::printf("  full repaints                %8llu\n",
              static_cast<unsigned long long>(c.repintados - antes.repintados));
  std::printf("  frames (non-empty)           %8llu\n",
              static_cast<unsigned long long>(c.escrituras - antes.escrituras));
  if (pty.fd() >= 0)
    std::printf("  write() calls per operation  %8.3f\n",
                static_cast<double>(b.llamadas - llamadas_antes) / static_cast<double>(ops));
  else
    std::printf("  write() calls per operation       n/a  (no pseudo-terminal)\n");
  std::printf("  renderer time per operation  %8.2f us\n\n",
              static_cast<double>(b.tiempo.count()) / 1000.0 / static_cast<double>(b.operaciones));
}

}  // namespace

int main() {
  std::printf("The title screen drawn on the terminal, one frame per screen operation.\n\n");
  mide("80x25 terminal", 80, 25, false);
  mide("80x25 terminal", 80, 25, true);
  mide("Larger terminal, screen centred", 132, 43, false);
  return 0;
}
