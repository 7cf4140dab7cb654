// numeros.h: how `cout` prints numbers and how `cin` reads them. Pure: texts in, texts out,
// and the extractions read through a character source that the stream supplies.
#pragma once

#include <string>

namespace consola {

// An integer in decimal: a minus sign when negative, the digits, nothing else.
std::string formatea_entero(int n);

// A real number in the console's format, from its exact value. Its decimal exponent x is
// taken from the binary one (2^b <= |v| < 2^(b+1): x is b times log10 2, truncated toward
// zero, and one less where that leaves |v| below 10^x), so it can be one below the true one:
// 1e7 has x = 6. Fixed notation for x from -4 to 6: the value rounded half up at the sixth
// decimal and cut there (123.456f prints 123.456001, 1e7 prints 10000000). Scientific
// outside: one digit, the decimals the same way, e, a sign and at least two digits
// (1.234568e+09, 9e-05). Trailing zeros of the decimals go, and the point with them. A zero
// prints as 0 (a negative one too), infinities as +INF and -INF, NaN as NAN.
std::string formatea_real(float v);

// Where an extraction takes its characters from: the input buffer, which reads another line
// when it runs dry (only while white space is skipped can that wait for the keyboard; a
// number always ends at the line end that closes its line).
class FuenteCaracteres {
 public:
  virtual ~FuenteCaracteres() = default;
  // The next character (0..255), without taking it; -1 when the input has ended.
  virtual int mira() = 0;
  // Takes the character that mira() returned.
  virtual void toma() = 0;
};

// The error bits an extraction sets: the stream's own eofbit and failbit (flujos.cpp holds
// the two sets together).
inline constexpr unsigned BitFin = 1;
inline constexpr unsigned BitFallo = 2;

// Integer extraction after the white space has been skipped: optional sign; 0x or 0X starts
// hexadecimal, 0 and an octal digit octal, any other 0 is the number 0; digits of the base
// as long as they come; the value clamped to -32768..32767. Returns the bits to set (BitFin
// when the input ended while digits were taken, BitFallo when there was no number); destino
// is stored only when BitFallo is not returned.
unsigned extrae_entero(FuenteCaracteres& f, int& destino);

// Real extraction after the white space has been skipped: optional sign, digits with an
// optional point (at least one digit in all), then optionally e or E with an optional sign
// and at least one digit. The value is the nearest float; beyond the largest float, the
// largest float with its sign; too small, 0. Returns the bits to set as extrae_entero does;
// destino is stored only on success.
unsigned extrae_real(FuenteCaracteres& f, float& destino);

}  // namespace consola
