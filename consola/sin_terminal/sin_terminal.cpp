// sin_terminal.cpp: the in-memory platform (see sin_terminal.h).
#include "sin_terminal.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>

#include "altavoz_generador.h"
#include "cp437.h"
#include "interno.h"
#include "plataforma.h"

namespace consola {

namespace {

// Answers platform calls by moving counters, printing report lines and calling an observer, so the
// times reported do not depend on how fast the machine is. One instance holds the options, the
// place in the key script, the clock and the tones; the free functions below set or read it.
// Options go in before the run, keys and pauses then move it on, and devuelve_terminal closes the
// output before the observer's end and the last screen.
class SinTerminal final : public Plataforma {
 public:
  OpcionesSinTerminal op;
  std::size_t siguiente_tecla = 0;
  std::int64_t t_ms = 0;
  int pantallas = 0;
  std::vector<EventoAltavoz> altavoz;
  std::FILE* fichero_salida = nullptr;
  int fallo_salida = 0;  // the errno of the first failed write to the output file

  Posicion cursor_inicial() override { return op.cursor; }
  std::uint8_t atributo_inicial() override { return op.atributo; }

  void muestra(const Pantalla& p, const Cambios& d, std::string_view plano) override {
    for (int i = 0; i < d.campanas; ++i) informa("campana %" PRId64 "\n", t_ms);
    if (op.observador != nullptr) op.observador->operacion(p, d, plano);
  }
  void antes_de_esperar(const Pantalla& p) override {
    if (op.observador != nullptr) op.observador->espera(p, t_ms);
  }
  void espera_teclado(const Pantalla& p) override {
    if (op.observador != nullptr) op.observador->espera_teclado(p, t_ms);
    vuelca(p, "teclado");
  }
  // The wait between two keys of a line: a wait for the observer too, and (--cada-tecla)
  // the screen with the cursor where the next key's echo will go.
  void entre_teclas(const Pantalla& p) override {
    antes_de_esperar(p);
    if (op.cada_tecla) vuelca(p, "tecla");
  }

  bool salida_es_consola() override { return op.salida.empty(); }
  // As the terminal's: after the first failure nothing more is written, and the end says so.
  void escribe_salida(std::string_view bloque) override {
    if (fallo_salida != 0) return;
    // Opened at the first block: a run that writes nothing leaves an existing file alone, while
    // the first write empties it.
    if (fichero_salida == nullptr) fichero_salida = std::fopen(op.salida.c_str(), "wb");
    // Tested in this order, so a null file never reaches fwrite. The flush makes a full disk show
    // at this block, not at the close. EIO stands in for an errno of 0, which would read as no
    // failure.
    if (fichero_salida == nullptr ||
        std::fwrite(bloque.data(), 1, bloque.size(), fichero_salida) != bloque.size() ||
        std::fflush(fichero_salida) != 0)
      fallo_salida = errno != 0 ? errno : EIO;
  }

  bool entrada_con_eco() override { return true; }
  int lee_byte(int) override {
    if (siguiente_tecla >= op.teclas.size()) return FinDeEntrada;
    // Without the cast, a byte from 0x80 up could come out negative where char is signed: 0xA4
    // must give 164, not -92.
    return static_cast<unsigned char>(op.teclas[siguiente_tecla++]);
  }

  void delay(unsigned ms) override { t_ms += ms; }
  void sleep(unsigned s) override {
    // Printed before the clock moves, so the screen carries the time at which the pause begins.
    if (op.pausas) vuelca(pantalla(), "pausa");
    // Widened before multiplying: 5,000,000 s is 5,000,000,000 ms, more than 32 bits hold.
    t_ms += 1000 * static_cast<std::int64_t>(s);
  }
  void sound(unsigned hz) override {
    // The record and the report take the frequency the divisor gives back; the observer gets hz as
    // asked for.
    const double real = frecuencia_de(divisor_de(hz));
    altavoz.push_back({t_ms, real});
    if (op.observador != nullptr) op.observador->tono(hz, t_ms);
    informa("tono %" PRId64 " %.3f\n", t_ms, real);
  }
  void nosound() override {
    altavoz.push_back({t_ms, 0.0});
    if (op.observador != nullptr) op.observador->tono(0, t_ms);
    informa("silencio %" PRId64 "\n", t_ms);
  }

  void devuelve_terminal() override {
    if (fichero_salida != nullptr) std::fclose(fichero_salida);
    fichero_salida = nullptr;
    if (op.observador != nullptr) op.observador->fin(pantalla(), t_ms);
    vuelca(pantalla(), "fin");
    if (op.informe != nullptr) std::fflush(op.informe);
  }

  void informa_fallo_de_salida() override {
    if (fallo_salida == 0) return;
    std::fputs(mensaje_fallo_de_salida(op.salida, fallo_salida).c_str(), stderr);
    // Leaves without running exit handlers or static destructors.
    std::_Exit(2);
  }

 private:
  template <typename... A>
  void informa(const char* formato, A... a) {
    if (op.informar && op.informe != nullptr) std::fprintf(op.informe, formato, a...);
  }

  void vuelca(const Pantalla& p, const char* motivo) {
    // Counted even when nothing is printed; the first screen is number 1.
    ++pantallas;
    if (!op.informar || op.informe == nullptr) return;
    const Posicion c = p.cursor();
    if (op.maquina) {
      std::fprintf(op.informe, "pantalla %d %s %" PRId64 " %d %d %02x\n", pantallas, motivo, t_ms,
                   c.x, c.y, p.atributo());
      // One line per row, four hex digits per cell, character then attribute: an 'A' in 0x07 is
      // 4107.
      for (int y = 1; y <= Filas; ++y) {
        for (int x = 1; x <= Columnas; ++x)
          std::fprintf(op.informe, "%02x%02x", p.celda(x, y).caracter, p.celda(x, y).atributo);
        std::fputc('\n', op.informe);
      }
    } else {
      std::fprintf(op.informe, "── pantalla %d · %s · t=%" PRId64 ".%03" PRId64 " s · cursor (%d,%d) ──\n",
                   pantallas, motivo, t_ms / 1000, t_ms % 1000, c.x, c.y);
      std::fputs(vuelca_pantalla(p, op.colores).c_str(), op.informe);
    }
    std::fflush(op.informe);
  }
};

// Made before the layer starts when the driver sets its options; never destroyed.
SinTerminal& sin_terminal() {
  static SinTerminal* s = new SinTerminal();
  return *s;
}

// SGR for a PC attribute on an ANSI terminal.
std::string sgr(std::uint8_t atributo) {
  return "\x1b[" + std::to_string(sgr_tinta(tinta_de(atributo))) + ";" +
         std::to_string(sgr_fondo(fondo_de(atributo))) + "m";
}

}  // namespace

Plataforma& crea_plataforma() { return sin_terminal(); }

// Replaces the options alone; the clock, the key position and the tones stay as they were.
void configura_sin_terminal(const OpcionesSinTerminal& o) {
  sin_terminal().op = o;
}

void reinicia_sin_terminal(const OpcionesSinTerminal& o) {
  SinTerminal& s = sin_terminal();
  // The previous run's output file is closed and its failure forgotten.
  if (s.fichero_salida != nullptr) std::fclose(s.fichero_salida);
  s.fichero_salida = nullptr;
  s.fallo_salida = 0;
  configura_sin_terminal(o);
  // The index belongs to the old script and would skip the first keys of the new one.
  s.siguiente_tecla = 0;
  s.t_ms = 0;
  s.pantallas = 0;
  s.altavoz.clear();
  Pantalla& p = pantalla();
  p = Pantalla();
  p.situa_inicio(o.cursor, o.atributo);
  p.toma_cambios();
  reinicia_flujos();
}

std::int64_t tiempo_virtual_ms() { return sin_terminal().t_ms; }

// A reference to the live record: a later tone may move its elements, and a restart empties it.
const std::vector<EventoAltavoz>& eventos_altavoz() { return sin_terminal().altavoz; }

std::string vuelca_pantalla(const Pantalla& p, bool colores) {
  std::string s;
  for (int y = 1; y <= Filas; ++y) {
    // No attribute equals -1, so each row's first cell sends its colours again after the reset
    // that ended the row above. A row all in 0x07 then needs just one sequence.
    int anterior = -1;
    for (int x = 1; x <= Columnas; ++x) {
      const Celda& c = p.celda(x, y);
      if (colores && c.atributo != anterior) {
        s += sgr(c.atributo);
        anterior = c.atributo;
      }
      s += glifo_utf8(c.caracter);
    }
    // Reset before the newline, so that the last cell's background does not run on past the row.
    if (colores) s += "\x1b[0m";
    s += '\n';
  }
  return s;
}

}  // namespace consola
