// conductor.cpp: the test driver's options. The driver is the program itself (its own main,
// compiled once for both platforms) linked with the in-memory platform and this file, which
// reads the command line before main starts, takes the keys from a file (or from standard
// input) and sets the platform up. The platform then prints every screen at each keyboard
// wait, the tones with their virtual times, and the last screen (with --pausas, a screen at
// every sleep too; with --cada-tecla, a screen after every key that leaves a line open, the
// cursor where the next key's echo goes). With --suelo ANCHOxALTO[,directo][,sin_bce] it
// also prints, at every wait, the floor of the bytes a renderer must send to such a terminal
// (suelo.h). With --graba FICHERO it records the run as the real program's --graba does, in
// virtual time: what the renderer would send an 80x25 xterm of 16 colours, at each moment.
//
//   compu1_sin_terminal [--maquina] [--colores] [--pausas] [--cada-tecla] [--cursor X,Y]
//                       [--salida FICHERO] [--suelo ANCHOxALTO[,directo][,sin_bce]]
//                       [--graba FICHERO] [TECLAS]
//
// The command line reaches this file as glibc passes it to every initialisation function of
// the program (argc, argv, envp), before main: the program's main, which does not know its
// platform, stays the program's own (consola/README.md says why this path).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asciicast.h"
#include "render.h"
#include "sin_terminal.h"
#include "suelo.h"

namespace {

// --suelo: the floor of a renderer on a terminal of that size, fed with every operation.
// At every wait it prints the floor so far (glyphs, moves, colours, erases, cells); at every
// keyboard wait, before the screen, the floor of the same screen painted again on a
// terminal that shows nothing known. It prints where the platform prints its screens.
class InformeSuelo final : public consola::Observador {
 public:
  InformeSuelo(int ancho, int alto, bool color_directo, bool borra_con_fondo, std::FILE* informe)
      : suelo_(ancho, alto, color_directo, borra_con_fondo), informe_(informe) {}

  void operacion(const consola::Pantalla& p, const consola::Cambios& d, std::string_view) override {
    suelo_.operacion(p, d);
  }
  void espera(const consola::Pantalla& p, std::int64_t t_ms) override {
    suelo_.espera(p);
    imprime("suelo", t_ms, suelo_.cuenta(), consola::CuentaSuelo{});
  }
  void espera_teclado(const consola::Pantalla& p, std::int64_t t_ms) override {
    consola::Suelo otro = suelo_;
    otro.invalida();
    const consola::CuentaSuelo antes = otro.cuenta();
    otro.operacion(p, consola::Cambios{});
    otro.espera(p);
    imprime("repintado", t_ms, otro.cuenta(), antes);
  }

 private:
  void imprime(const char* nombre, std::int64_t t_ms, const consola::CuentaSuelo& c,
               const consola::CuentaSuelo& desde) const {
    std::fprintf(informe_, "%s %" PRId64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
                 nombre, t_ms, c.glifos - desde.glifos, c.movimientos - desde.movimientos,
                 c.colores - desde.colores, c.borrados - desde.borrados, c.celdas - desde.celdas);
  }

  consola::Suelo suelo_;
  std::FILE* informe_;
};

// --graba: the run as an asciicast in virtual time, with no Unix time in its header, so that
// the same keys give the same file. The renderer is the real terminal's, on an 80x25 xterm
// of 16 colours (which the player shows in the header's VGA colours); the events are what it
// would be sent at each operation and each wait, and the speaker's changes as markers. Keys
// take no virtual time, so each keyboard line is given a second, as a person would take:
// a player shows the question before its answer. The frames of one instant, which virtual
// time cannot tell apart, are one event. The file is written at the end. Whatever else
// follows the run (--suelo) is told after it.
class Grabadora final : public consola::Observador {
 public:
  Grabadora(const char* ruta, consola::Posicion cursor, consola::Observador* siguiente)
      : ruta_(ruta), render_(consola::Columnas, consola::Filas, false, cursor), siguiente_(siguiente) {
    texto_ = consola::cabecera_asciicast(consola::Columnas, consola::Filas, "compu1");
    salida(render_.arranca(), 0);
  }

  static constexpr std::int64_t RespuestaMs = 1000;  // a keyboard line's time

  void operacion(const consola::Pantalla& p, const consola::Cambios& d, std::string_view plano) override {
    salida(render_.muestra(p, d, plano), consola::tiempo_virtual_ms());
    if (siguiente_ != nullptr) siguiente_->operacion(p, d, plano);
  }
  void espera(const consola::Pantalla& p, std::int64_t t_ms) override {
    salida(render_.actualiza(p), t_ms);
    if (siguiente_ != nullptr) siguiente_->espera(p, t_ms);
  }
  void espera_teclado(const consola::Pantalla& p, std::int64_t t_ms) override {
    desfase_ms_ += RespuestaMs;
    if (siguiente_ != nullptr) siguiente_->espera_teclado(p, t_ms);
  }
  void tono(unsigned hz, std::int64_t t_ms) override {
    vacia();
    texto_ += consola::evento_marca((t_ms + desfase_ms_) * consola::NsPorMs, consola::etiqueta_tono(hz));
    if (siguiente_ != nullptr) siguiente_->tono(hz, t_ms);
  }
  // The last frame and the bytes that give the terminal back, as the real program's end.
  void fin(const consola::Pantalla& p, std::int64_t t_ms) override {
    salida(render_.actualiza(p), t_ms);
    salida(render_.restauracion(), t_ms);
    vacia();
    std::FILE* f = std::fopen(ruta_, "wb");
    if (f == nullptr || std::fwrite(texto_.data(), 1, texto_.size(), f) != texto_.size() ||
        std::fclose(f) != 0) {
      std::perror(ruta_);
      std::_Exit(2);
    }
    if (siguiente_ != nullptr) siguiente_->fin(p, t_ms);
  }

 private:
  void salida(const std::string& bytes, std::int64_t t_ms) {
    if (bytes.empty()) return;
    const std::int64_t t = t_ms + desfase_ms_;
    if (t != t_pendiente_) vacia();
    t_pendiente_ = t;
    pendiente_ += bytes;
  }
  // The output of the last instant, as one event.
  void vacia() {
    if (!pendiente_.empty()) texto_ += consola::evento_salida(t_pendiente_ * consola::NsPorMs, pendiente_);
    pendiente_.clear();
  }

  const char* ruta_;
  consola::RenderTerminal render_;
  consola::Observador* siguiente_;
  std::string texto_;
  std::int64_t desfase_ms_ = 0;  // the keyboard lines' time so far
  std::string pendiente_;        // the output of the instant t_pendiente_, not yet an event
  std::int64_t t_pendiente_ = 0;
};

bool lee_fichero(std::FILE* f, std::string& destino) {
  char trozo[4096];
  std::size_t n;
  while ((n = std::fread(trozo, 1, sizeof trozo, f)) > 0) destino.append(trozo, n);
  return !std::ferror(f);
}

[[noreturn]] void uso() {
  std::fputs("uso: compu1_sin_terminal [--maquina] [--colores] [--pausas] [--cada-tecla] [--cursor X,Y] "
             "[--salida FICHERO] [--suelo ANCHOxALTO[,directo][,sin_bce]] [--graba FICHERO] [TECLAS]\n",
             stderr);
  std::_Exit(2);
}

// The options, or the usage message and status 2. `fichero` is the keys' file, if any.
consola::OpcionesSinTerminal lee_opciones(int argc, char** argv, const char*& fichero) {
  consola::OpcionesSinTerminal op;
  fichero = nullptr;
  const char* grabacion = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--maquina") == 0) {
      op.maquina = true;
    } else if (std::strcmp(a, "--colores") == 0) {
      op.colores = true;
    } else if (std::strcmp(a, "--pausas") == 0) {
      op.pausas = true;
    } else if (std::strcmp(a, "--cada-tecla") == 0) {
      op.cada_tecla = true;
    } else if (std::strcmp(a, "--cursor") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &op.cursor.x, &op.cursor.y) != 2) uso();
    } else if (std::strcmp(a, "--suelo") == 0 && i + 1 < argc) {
      const char* v = argv[++i];
      int ancho = 0;
      int alto = 0;
      if (std::sscanf(v, "%dx%d", &ancho, &alto) != 2 || ancho < 80 || alto < 25) uso();
      // Never destroyed: the program's end still prints its last screen.
      op.observador = new InformeSuelo(ancho, alto, std::strstr(v, ",directo") != nullptr,
                                       std::strstr(v, ",sin_bce") == nullptr, op.informe);
    } else if (std::strcmp(a, "--graba") == 0 && i + 1 < argc) {
      grabacion = argv[++i];
    } else if (std::strcmp(a, "--salida") == 0 && i + 1 < argc) {
      op.salida = argv[++i];
    } else if ((a[0] == '-' && a[1] != '\0') || fichero != nullptr) {
      uso();
    } else {
      fichero = a;
    }
  }
  // Never destroyed either: it writes its file at the program's end.
  if (grabacion != nullptr) op.observador = new Grabadora(grabacion, op.cursor, op.observador);
  return op;
}

void lee_teclas(const char* fichero, std::string& teclas) {
  std::FILE* f = stdin;
  if (fichero != nullptr && std::strcmp(fichero, "-") != 0) {
    f = std::fopen(fichero, "rb");
    if (f == nullptr) {
      std::perror(fichero);
      std::_Exit(2);
    }
  }
  if (!lee_fichero(f, teclas)) {
    std::perror(fichero != nullptr ? fichero : "stdin");
    std::_Exit(2);
  }
  if (f != stdin) std::fclose(f);
}

void configura(int argc, char** argv, char**) {
  const char* fichero;
  consola::OpcionesSinTerminal op = lee_opciones(argc, argv, fichero);
  lee_teclas(fichero, op.teclas);
  consola::configura_sin_terminal(op);
}

// Run by the C library with the program's arguments, before main.
[[gnu::used, gnu::section(".init_array")]] void (*const configura_al_empezar)(int, char**, char**) = configura;

}  // namespace
