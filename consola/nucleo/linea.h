// linea.h: reading one keyboard line. Each character key is echoed by a plain write at the
// cursor (a Tab as the blanks up to the next tab stop, kept in the line as byte 9);
// Backspace removes the last character and blanks the cells its echo took, the cursor back
// where it stood before it; Enter echoes CR LF and ends the line; Ctrl-Z (or Ctrl-D on an
// empty line, or the end of the input) ends the input, the characters typed before it still
// delivered; other keys are ignored. After every key that leaves the line open the echo is
// told that the line waits for the next one. Pure: keys come from a decoder, the echo goes
// to a callback.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "teclas.h"

namespace consola {

// The input buffer holds 512 bytes: a line of up to 511 characters and its line end.
inline constexpr std::size_t CapacidadBuferEntrada = 512;
inline constexpr std::size_t LargoMaximoLinea = CapacidadBuferEntrada - 1;

struct LineaLeida {
  std::string texto;  // the characters, followed by '\n' unless the input ended
  bool fin = false;   // the input has ended (nothing more will ever be read)
};

// Where the typing is echoed.
class Eco {
 public:
  virtual ~Eco() = default;
  // A typed character, or the CR LF of Enter, written at the cursor by plain write. Returns
  // the cells the cursor went on by: 1 for a character, the blanks written for a Tab.
  virtual int escribe(std::string_view bytes) = 0;
  // Backspace over the last character typed, whose echo took `celdas` cells: the cursor moves
  // back over them (to the row above where the typing had wrapped) and blanks them.
  virtual void borra(int celdas) = 0;
  // Between two keys of the line: the one just read has been echoed (or ignored), and the
  // line waits for the next. Each key is a keyboard wait of its own, so the screen must show
  // now where the next key will be echoed.
  virtual void entre_teclas() = 0;
};

// Reads one line from the keyboard. Without an echo (input that is not a keyboard) nothing
// is written. Characters beyond the buffer's limit are not taken.
LineaLeida lee_linea(Decodificador& d, FuenteBytes& f, Eco* eco);

}  // namespace consola
