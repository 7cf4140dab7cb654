// web.cpp: the platform of the web page. The screen is the page's terminal (xterm.js), fed
// by the renderer the real terminal uses too (render/), in 24-bit colour, one write per
// screen operation; the keyboard is what that terminal sends for the keys; waits are on the
// browser's clock; the tone is a Web Audio oscillator whose changes are scheduled on the
// audio clock.
//
// The program is one thread that blocks. Built with Asyncify, the two calls that wait (a
// deadline, a keyboard byte) unwind the program's stack and give the browser back; their
// promise resumes it. While the program waits the page runs no loop and no animation: what
// timers it has then, web.js lists. The browser's half of all this is web.js and its parts.
#include <cstdlib>

#include "altavoz_generador.h"
#include "codigos.h"
#include "plataforma.h"
#include "reloj.h"
#include "render.h"

// The browser's half (web.js).
extern "C" {
// Writes bytes on the page's terminal.
void compu1_escribe(const char* datos, int largo);
// performance.now(): milliseconds, finer than one.
double compu1_ahora_ms();
// Waits until the browser's clock reaches t_ms: 0, or 1 when Ctrl-C was typed first. Unwinds
// the program while it waits.
int compu1_espera_hasta(double t_ms);
// The next byte typed: 0..255, SinByte once espera_ms have passed (never with a negative
// espera_ms), FinDeEntrada once the program has ended, Interrumpido once Ctrl-C was typed.
// Unwinds the program while it waits.
int compu1_lee_byte(int espera_ms);
// A keyboard line is about to be read.
void compu1_espera_teclado();
// From t_ms on the browser's clock the speaker's timer divides by `divisor` (0: off), a tone
// of hz.
void compu1_altavoz(double t_ms, unsigned divisor, double hz);
// The program has ended; the page's terminal shows its last screen.
void compu1_termina();
}

namespace consola {

namespace {

// The status of a program ended by Ctrl-C, as a shell reports one ended by SIGINT.
constexpr int EstadoInterrumpido = 130;

// Ctrl-C on the page: the program ends now, through the one end of every way out, as the
// interrupt ends it on a terminal.
[[noreturn]] void interrumpido() { std::exit(EstadoInterrumpido); }

class Web final : public Plataforma {
 public:
  Web() { render_.lf_conserva_columna(true); }

  void muestra(const Pantalla& p, const Cambios& d, std::string_view plano) override {
    ultima_ = &p;
    envia(render_.muestra(p, d, plano));
  }
  void antes_de_esperar(const Pantalla& p) override {
    ultima_ = &p;
    envia(render_.actualiza(p));
  }
  // A wait after a keyboard read counts from when it starts, however soon the keys came.
  void espera_teclado(const Pantalla&) override {
    esperas_.corta();
    compu1_espera_teclado();
  }

  // The page has no standard output of its own: every plain write is on the screen.
  bool salida_es_consola() override { return true; }
  void escribe_salida(std::string_view) override {}

  bool entrada_con_eco() override { return true; }
  int lee_byte(int espera_ms) override {
    const int b = compu1_lee_byte(espera_ms);
    if (b == Interrumpido) interrumpido();
    return b;
  }

  void delay(unsigned ms) override {
    espera_hasta(esperas_.plazo(static_cast<Instante>(ms) * NsPorMs));
  }
  void sleep(unsigned s) override {
    espera_hasta(esperas_.plazo(static_cast<Instante>(s) * NsPorSegundo));
  }
  void sound(unsigned hz) override { altavoz(divisor_de(hz)); }
  void nosound() override { altavoz(0); }

  void devuelve_terminal() override;

 private:
  void altavoz(std::uint32_t divisor);
  void envia(const std::string& marco) {
    if (!marco.empty()) compu1_escribe(marco.data(), static_cast<int>(marco.size()));
  }

  // The page's xterm.js: an 80x25 xterm-compatible terminal in UTF-8 and 24-bit colour (it
  // takes all of the renderer's sequences and erases in the current background colour),
  // whose cursor starts at the top left.
  RenderTerminal render_{Columnas, Filas, /*color_directo=*/true, Posicion{1, 1}};
  // A wait that starts within 250 ms of the previous deadline continues from it, so that
  // the program keeps the PC's time however late the browser's timers fire: a millisecond or
  // two, as late as the page's longest task when it is busy (the terminal painting the whole
  // title screen takes 20-40 ms), and 100 ms or more with the machine's cores taken by other
  // work. Between two waits the program itself only draws, in well under a millisecond; a
  // longer gap is a tab held up for good, after which the program goes on from the present
  // instead of rushing through what it missed.
  CadenaEsperas esperas_{250 * NsPorMs};
  const Pantalla* ultima_ = nullptr;
  bool terminado_ = false;
};

// A change of the speaker is placed where a wait made now would start: right after a wait,
// at its deadline, so a 50 ms tick sounds 50 ms however late the timer that ended it fired.
// A wait that follows the change counts from the change's instant, not from when the browser
// has finished with it: the first tone of a run makes the audio graph and wakes the audio
// context, which takes the page some milliseconds, and the tick would grow by as much.
void Web::altavoz(std::uint32_t divisor) {
  compu1_altavoz(static_cast<double>(esperas_.marca()) / NsPorMs, divisor,
                 divisor != 0 ? frecuencia_de(divisor) : 0.0);
}

// The last screen stays on the page, with the colours reset, the cursor visible and under
// the last row written, as the real terminal is left.
void Web::devuelve_terminal() {
  if (terminado_) return;
  terminado_ = true;
  if (ultima_ != nullptr) envia(render_.actualiza(*ultima_));
  envia(render_.restauracion());
  compu1_termina();
}

}  // namespace

Instante ahora() { return static_cast<Instante>(compu1_ahora_ms() * static_cast<double>(NsPorMs)); }

bool espera_hasta(Instante t) {
  if (compu1_espera_hasta(static_cast<double>(t) / static_cast<double>(NsPorMs)) != 0) interrumpido();
  return true;
}

Plataforma& crea_plataforma() { return *new Web; }

}  // namespace consola
