// plataforma.h: what the console layer needs from the machine it runs on. One implementation
// is linked into each program: the real terminal (terminal.cpp) or the in-memory platform of
// the tests (sin_terminal.cpp). The layer's own logic (the screen model, the streams, the
// line editor) never knows which.
#pragma once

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
  // Called before every wait (a delay, a sleep, a keyboard read): the visible cursor must now
  // stand where the model's does.
  virtual void antes_de_esperar(const Pantalla& p) = 0;
  // Called when a keyboard line is about to be read.
  virtual void espera_teclado(const Pantalla& p) { (void)p; }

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

  // The program is ending normally (after main returns or exit is called): give the
  // terminal back. Called once, from an atexit handler.
  virtual void termina() {}
};

// The platform linked into this program. Made on first use.
Plataforma& plataforma();

// The layer's one screen model.
Pantalla& pantalla();

}  // namespace consola
