// sin_terminal.h: the in-memory platform. The screen lives only in the model, the keys come
// from a script, time is virtual (a delay or a sleep advances it at once) and every tone is
// recorded with its virtual time. The tests and the test driver run the program on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pantalla.h"

namespace consola {

// What the platform sees of the program, for a tool that follows it (the test driver's
// floor, --suelo). Called with the virtual time of each moment.
class Observador {
 public:
  // After each screen operation: the model after it, what it changed, and the bytes of a
  // plain write (empty for other operations; see Plataforma::muestra).
  virtual void operacion(const Pantalla& p, const Cambios& d, std::string_view plano) = 0;
  // Before every wait (a delay, a sleep, a keyboard line, each further key of a line).
  virtual void espera(const Pantalla& p, std::int64_t t_ms) = 0;
  // When a keyboard line is about to be read, after espera and before the screen is printed.
  virtual void espera_teclado(const Pantalla& p, std::int64_t t_ms) = 0;
  // A change of the speaker: the frequency asked for (0: it stops).
  virtual void tono(unsigned hz, std::int64_t t_ms) { (void)hz, (void)t_ms; }
  // The end of the program, where a terminal would be given back, with the last screen.
  virtual void fin(const Pantalla& p, std::int64_t t_ms) { (void)p, (void)t_ms; }

 protected:
  ~Observador() = default;
};

struct OpcionesSinTerminal {
  std::string teclas;          // the bytes typed, as a keyboard sends them
  bool maquina = false;        // screens as hex records for programs, not text for people
  bool colores = false;        // text screens with their colours (ANSI)
  bool informar = true;        // print the screens and tones at all
  bool pausas = false;         // print a screen at every sleep too
  bool cada_tecla = false;     // print a screen after every key that leaves a line open too
  Posicion cursor{1, 1};       // where the program finds the cursor
  std::uint8_t atributo = 0x07;
  std::string salida;          // when set, the standard output is this file, not the console
  std::FILE* informe = stdout; // where screens and tones are printed
  Observador* observador = nullptr;  // told of every operation and wait, when set
};

// Sets the platform up; called before the program's first console operation.
void configura_sin_terminal(const OpcionesSinTerminal& o);
// Starts over, as a new program would: these options, virtual time 0, no tones recorded, a
// fresh screen and fresh streams. For tests that run the layer in their own process.
void reinicia_sin_terminal(const OpcionesSinTerminal& o);

// What the platform recorded, for tests that run the layer in their own process.
struct EventoAltavoz {
  std::int64_t t_ms;
  double hz;  // 0 for nosound
};
std::int64_t tiempo_virtual_ms();
const std::vector<EventoAltavoz>& eventos_altavoz();

// A screen as UTF-8 text, one line per row; with colours, ANSI SGR sequences.
std::string vuelca_pantalla(const Pantalla& p, bool colores);

}  // namespace consola
