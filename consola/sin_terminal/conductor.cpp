// conductor.cpp: the test driver's options. The driver is the program itself (its own main,
// compiled once for both platforms) linked with the in-memory platform and this file, which
// reads the command line before main starts, takes the keys from a file (or from standard
// input) and sets the platform up. The platform then prints every screen at each keyboard
// wait, the tones with their virtual times, and the last screen (with --pausas, a screen at
// every sleep too; with --cada-tecla, a screen after every key that leaves a line open, the
// cursor where the next key's echo goes). With --suelo ANCHOxALTO[,directo][,sin_bce] it
// also prints, at every wait, the floor of the bytes a renderer must send to such a terminal
// (suelo.h); with --render and the same terminal, what the terminal's renderer (render.h)
// sends it for the program's operations, as the terminal's platform feeds it. With --graba
// FICHERO it records the run as the real program's --graba does, in virtual time: what the
// renderer would send an 80x25 xterm of 16 colours, at each moment.
//
//   compu1_sin_terminal [--maquina] [--colores] [--pausas] [--cada-tecla] [--cursor X,Y]
//                       [--salida FICHERO] [--suelo ANCHOxALTO[,directo][,sin_bce]]
//                       [--render ANCHOxALTO[,directo][,sin_bce]] [--graba FICHERO] [TECLAS]
//
// The command line reaches this file as glibc passes it to every initialisation function of
// the program (argc, argv, envp), before main: the program's main, which does not know its
// platform, stays the program's own (consola/README.md says why this path).
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "asciicast.h"
#include "capacidades.h"
#include "render.h"
#include "sin_terminal.h"
#include "suelo.h"

namespace {

// A terminal of --suelo or --render: ANCHOxALTO[,directo][,sin_bce].
struct TerminalPedida {
  int ancho = 0;
  int alto = 0;
  bool color_directo = false;
  bool borra_con_fondo = true;
};

// What the driver follows the program with: the floor (--suelo) and the renderer (--render),
// each fed with every operation and wait.
//
// --suelo: at every wait, the floor so far (glyphs, moves, colours, erases, cells); at every
// keyboard wait, before the screen, the floor of the same screen painted again on a terminal
// that shows nothing known.
// --render: the renderer of an xterm-compatible terminal in UTF-8 (capacidades_xterm, as
// xterm-256color's terminfo entry makes it), and at every wait what it has sent so far: its
// way of showing the screen (0 teletype, 1 cells, 2 the message asking for room), the screen
// operations, the frames that were not empty (one write each on the terminal), bytes, cursor
// moves, colour changes, cells, whole repaints, and the nanoseconds it took to make the
// frames. The renderer moves with LF where it keeps the column, as in the terminal's raw mode.
// Both print where the platform prints its screens.
class Informe final : public consola::Observador {
 public:
  Informe(const std::optional<TerminalPedida>& suelo, const std::optional<TerminalPedida>& render,
          consola::Posicion cursor, std::FILE* informe)
      : informe_(informe) {
    if (suelo)
      suelo_.emplace(suelo->ancho, suelo->alto, suelo->color_directo, suelo->borra_con_fondo);
    if (render) {
      consola::Capacidades cap = consola::capacidades_xterm(render->color_directo);
      cap.borra_con_fondo = render->borra_con_fondo;
      render_.emplace(render->ancho, render->alto, cap, cursor);
      render_->lf_conserva_columna(true);
      mide([this] { render_->marco_sin_pantalla(); });
    }
  }

  void operacion(const consola::Pantalla& p, const consola::Cambios& d, std::string_view plano) override {
    if (suelo_) suelo_->operacion(p, d);
    if (render_) {
      ++operaciones_;
      mide([&] { render_->muestra(p, d, plano); });
    }
  }
  void espera(const consola::Pantalla& p, std::int64_t t_ms) override {
    if (suelo_) {
      suelo_->espera(p);
      imprime("suelo", t_ms, suelo_->cuenta(), consola::CuentaSuelo{});
    }
    if (render_) {
      mide([&] { render_->actualiza(p); });
      const consola::ContadoresRender& c = render_->contadores();
      std::fprintf(informe_,
                   "render %" PRId64 " %d %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64
                   " %" PRIu64 " %" PRIu64 " %lld\n",
                   t_ms, static_cast<int>(render_->modo()), operaciones_, c.escrituras, c.bytes,
                   c.movimientos, c.cambios_color, c.celdas, c.repintados,
                   static_cast<long long>(tiempo_.count()));
    }
  }
  void espera_teclado(const consola::Pantalla& p, std::int64_t t_ms) override {
    if (!suelo_) return;
    consola::Suelo otro = *suelo_;
    otro.invalida();
    const consola::CuentaSuelo antes = otro.cuenta();
    otro.operacion(p, consola::Cambios{});
    otro.espera(p);
    imprime("repintado", t_ms, otro.cuenta(), antes);
  }

 private:
  template <typename F>
  void mide(F haz) {
    const auto t0 = std::chrono::steady_clock::now();
    haz();
    tiempo_ += std::chrono::steady_clock::now() - t0;
  }
  void imprime(const char* nombre, std::int64_t t_ms, const consola::CuentaSuelo& c,
               const consola::CuentaSuelo& desde) const {
    std::fprintf(informe_, "%s %" PRId64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
                 nombre, t_ms, c.glifos - desde.glifos, c.movimientos - desde.movimientos,
                 c.colores - desde.colores, c.borrados - desde.borrados, c.celdas - desde.celdas);
  }

  std::optional<consola::Suelo> suelo_;
  std::optional<consola::RenderTerminal> render_;
  std::uint64_t operaciones_ = 0;
  std::chrono::nanoseconds tiempo_{0};
  std::FILE* informe_;
};

// --graba: the run as an asciicast in virtual time, with no Unix time in its header, so that
// the same keys give the same file. The renderer is the real terminal's, on an 80x25 xterm
// of 16 colours (which the player shows in the header's VGA colours); the events are what it
// would be sent at each operation and each wait, and the speaker's changes as markers. Keys
// take no virtual time, so each keyboard line is given a second, as a person would take:
// a player shows the question before its answer. The frames of one instant, which virtual
// time cannot tell apart, are one event. The file is written at the end. Whatever else
// follows the run (--suelo, --render) is told after it.
class Grabadora final : public consola::Observador {
 public:
  Grabadora(const char* ruta, consola::Posicion cursor, consola::Observador* siguiente)
      : ruta_(ruta), render_(consola::Columnas, consola::Filas, false, cursor), siguiente_(siguiente) {
    texto_ = consola::cabecera_asciicast(consola::Columnas, consola::Filas, "compu1");
    salida(render_.marco_sin_pantalla(), 0);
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
             "[--salida FICHERO] [--suelo ANCHOxALTO[,directo][,sin_bce]] "
             "[--render ANCHOxALTO[,directo][,sin_bce]] [--graba FICHERO] [TECLAS]\n",
             stderr);
  std::_Exit(2);
}

// A terminal of --suelo or --render, or the usage message and status 2.
TerminalPedida terminal_pedida(const char* v) {
  TerminalPedida t;
  if (std::sscanf(v, "%dx%d", &t.ancho, &t.alto) != 2 || t.ancho < 80 || t.alto < 25) uso();
  t.color_directo = std::strstr(v, ",directo") != nullptr;
  t.borra_con_fondo = std::strstr(v, ",sin_bce") == nullptr;
  return t;
}

// The options, or the usage message and status 2. `fichero` is the keys' file, if any.
consola::OpcionesSinTerminal lee_opciones(int argc, char** argv, const char*& fichero) {
  consola::OpcionesSinTerminal op;
  fichero = nullptr;
  std::optional<TerminalPedida> suelo;
  std::optional<TerminalPedida> render;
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
      suelo = terminal_pedida(argv[++i]);
    } else if (std::strcmp(a, "--render") == 0 && i + 1 < argc) {
      render = terminal_pedida(argv[++i]);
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
  // Never destroyed: the program's end still prints its last screen.
  if (suelo || render) op.observador = new Informe(suelo, render, op.cursor, op.informe);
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
