// plataforma.h: what the console layer needs from the machine it runs on. One implementation
// is linked into each program: the real terminal (terminal.cpp), the in-memory platform of
// the tests (sin_terminal.cpp) or the web page (web.cpp). The layer's own logic (the screen
// model, the streams, the line editor) never knows which.
#pragma once

#include <string>
#include <string_view>

#include "pantalla.h"
#include "teclas.h"

namespace consola {

class Plataforma : public FuenteBytes {
 public:
  virtual ~Plataforma() = default;

  // Start-up state of the screen: where the cursor is and the attribute under it.
  virtual Posicion cursor_inicial() { return Posicion{1, 1}; }
  virtual std::uint8_t atributo_inicial() { return 0x07; }

  // Shows what the last screen operation changed. `plano` holds the bytes of a plain write
  // (empty for other operations), for a platform that shows them as teletype text while the
  // model is still in its teletype state.
  virtual void muestra(const Pantalla& p, const Cambios& d, std::string_view plano) = 0;
  // Called before every wait (a delay, a sleep, a keyboard line, each key of the line): the
  // visible cursor must now stand where the model's does.
  virtual void antes_de_esperar(const Pantalla& p) = 0;
  // Called when a keyboard line is about to be read.
  virtual void espera_teclado(const Pantalla& p) { (void)p; }
  // Called between two keys of a keyboard line, once the first is echoed: a wait for the
  // next key like any other (after a Backspace the cursor stands one cell back from where
  // the echo's last cell left it).
  virtual void entre_teclas(const Pantalla& p) { antes_de_esperar(p); }

  // Whether the standard output is the console; when it is not, the plain writes go to
  // escribe_salida instead of the screen.
  virtual bool salida_es_consola() = 0;
  virtual void escribe_salida(std::string_view bloque) = 0;

  // Whether the input is a keyboard whose lines are echoed.
  virtual bool entrada_con_eco() = 0;
  // lee_byte (from FuenteBytes): the next raw input byte.

  virtual void delay(unsigned ms) = 0;
  virtual void sleep(unsigned s) = 0;
  // hz is already known to be 19 or more.
  virtual void sound(unsigned hz) = 0;
  virtual void nosound() = 0;

  // ---- The steps of the start (see inicia_capa), each called once ----
  // Step 3: takes the terminal: whatever changes it (signal handlers, modes, the first bytes)
  // and what is learnt from it (its size, where its cursor stands). Called once the end is
  // registered, so that every way out from here on gives back what it took.
  virtual void toma_terminal() {}
  // Step 5: prepares what sounds later (the terminal's speaker meets the sound device on its
  // own thread, which the end's step 3 stops).
  virtual void prepara_altavoz() {}

  // ---- The steps of the end (see termina_programa), each called once ----
  // Gives the terminal back: the last frame, the modes (the keys not read discarded), the
  // cursor visible under the last screen.
  virtual void devuelve_terminal() {}
  // When a write to a redirected standard output failed: says so on the standard error in
  // one line and ends the program with status 2 (the end of the input is 1).
  virtual void informa_fallo_de_salida() {}
};

// ---- The start of the layer ---------------------------------------------------------------
// The layer's first operation (a write, a read, a wait or a tone, whichever the program makes
// first) starts it, once, in this order (inicia_capa, in consola.cpp):
//   1. the platform linked into this program is made (crea_plataforma), changing nothing of
//      the terminal: the terminal's opens the standard streams the program was started
//      without and learns what the terminal can do (one that cannot position the cursor ends
//      the program there, status 1);
//   2. the end is registered (termina_programa): from here on every way out gives the
//      terminal back;
//   3. the platform takes the terminal (Plataforma::toma_terminal): the terminal's installs
//      its signal handlers, enters raw mode, asks the terminal's size and where its cursor
//      stands, and sends the renderer's first bytes;
//   4. the screen model starts at the cursor the platform found, in the attribute under it;
//      the terminal already shows that screen, so nothing is sent;
//   5. the platform prepares its speaker (Plataforma::prepara_altavoz): the terminal's starts
//      the audio thread, which meets the sound device during the banner, and gives the end
//      its step 3. Where the speaker is used without the layer (its benchmark, its helper
//      for the sound servers' test), the thread starts at the first tone, or at
//      altavoz_prepara, and registers the end itself.
// A step that fails (out of memory) after step 2 has the end run at once, which gives back
// what steps 3 to 5 took, and the failure goes on to the program.
// Nothing of the layer runs before main: a program linked with it that never uses it (a test
// helper, a benchmark) leaves the terminal alone. (The command lines of the test driver and
// of the real program are read before main, by a file linked into each of them alone,
// conductor.cpp and opciones.cpp; consola/README.md says why.)
void inicia_capa();
// Step 1: the platform linked into this program, made by each platform's own code. Never
// destroyed: the end of the program still needs it while static objects are destroyed.
Plataforma& crea_plataforma();
// The platform, once the layer has started (the first call starts it).
Plataforma& plataforma();

// ---- The end of the program -------------------------------------------------------------
// Every way out that is not a signal (main's return, exit, the end of the input) runs one
// sequence, once, in this order:
//   1. cout flushed, so that a redirected standard output gets what cout still holds;
//   2. the terminal given back (Plataforma::devuelve_terminal);
//   3. the speaker's thread stopped, once what was commanded has been heard;
//   4. a failed write to a redirected standard output reported (status 2).
// It is the program's one atexit handler, registered by the start (its step 2), or by the
// speaker where it starts without the platform (a benchmark of it). The tables it reads have
// no destructor, so the order in which exit destroys static objects cannot touch it. A
// signal that ends the program gives the terminal back in its handler instead (senales.h).
void termina_programa();
// The speaker's thread has started: the end stops it with para (step 3).
void fin_con_altavoz(void (*para)());
// Step 4's line: the program, what the standard output was (may be empty) and the reason of
// the error, in the user's language when the system has its messages; ends with a line end.
std::string mensaje_fallo_de_salida(std::string_view salida, int error);

// The layer's one screen model, once the layer has started (the first call starts it).
Pantalla& pantalla();

}  // namespace consola
