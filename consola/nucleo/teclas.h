// teclas.h: the keyboard decoder. Raw bytes from a terminal or a pipe become the keys the
// line editor knows. Pure: it reads through a byte source and does no I/O of its own.
#pragma once

#include <cstdint>

namespace consola {

// What lee_byte returns besides a byte 0..255.
inline constexpr int FinDeEntrada = -1;  // the input has ended (and stays ended)
inline constexpr int SinByte = -2;       // nothing arrived within the time asked for

class FuenteBytes {
 public:
  virtual ~FuenteBytes() = default;
  // The next input byte: waits at most espera_ms milliseconds (forever when negative).
  // Returns 0..255, SinByte or FinDeEntrada.
  virtual int lee_byte(int espera_ms) = 0;
};

enum class TipoTecla {
  Caracter,    // a character of the code page, in `byte` (Tab is byte 9)
  Retroceso,   // Backspace
  Intro,       // Enter: CR, LF, or CR LF (a paste with Windows line ends)
  Fin,         // Ctrl-Z, or the end of the input: the input ends
  FinSiVacia,  // Ctrl-D: the input ends when the line is empty
  Ninguna,     // a key the line editor ignores (arrows, function keys, control keys)
};

struct Tecla {
  TipoTecla tipo = TipoTecla::Ninguna;
  std::uint8_t byte = 0;
  bool operator==(const Tecla&) const = default;
};

// How long the rest of an escape sequence or of a UTF-8 character may take to arrive after
// its first byte; a lone ESC is a key of its own.
inline constexpr int EsperaSecuenciaMs = 50;
// How long a LF may take to arrive after a CR to be part of the same Enter (a pasted CR LF
// arrives in one read, or in the next one at once).
inline constexpr int EsperaLfTrasCrMs = 5;

class Decodificador {
 public:
  // Reads the next key, waiting for it.
  Tecla lee(FuenteBytes& f);

 private:
  int siguiente(FuenteBytes& f, int espera_ms);
  Tecla secuencia_escape(FuenteBytes& f);
  Tecla utf8(FuenteBytes& f, int primero);

  int devuelto_ = SinByte;  // a byte read ahead that belongs to the next key
};

}  // namespace consola
