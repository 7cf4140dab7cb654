// Fuzzing the number extractions: the integer and the real extraction over arbitrary bytes,
// the end of the bytes being the end of the input.
//
// Checked: neither reads past the end nor takes a character it has not looked at; each takes
// exactly the characters that the syntax of its number allows (a sign, a base prefix, digits,
// a point, an exponent), no more; the bits returned are BitFallo when there was no number and
// BitFin exactly when the characters ran out; the target keeps its value on a failure; an int
// is always within -32768..32767 and equals the clamped value of its digits; a float stored is
// never NaN or infinite and is the nearest float to the text taken (strtof of the same text,
// an overflow being the largest float with its sign).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "numeros.h"

namespace {

using namespace consola;

[[noreturn]] void falla(const char* que, const std::string& detalle = {}) {
  std::fprintf(stderr, "numeros: %s %s\n", que, detalle.c_str());
  std::abort();
}

class Fuente final : public FuenteCaracteres {
 public:
  Fuente(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  int mira() override {
    mirado_ = true;
    return i_ < n_ ? d_[i_] : -1;
  }
  void toma() override {
    if (i_ >= n_) falla("took a character past the end of the input");
    if (!mirado_) falla("took a character it had not looked at");
    mirado_ = false;
    ++i_;
  }
  std::size_t tomados() const { return i_; }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
  bool mirado_ = false;
};

// What an extraction should do with the bytes: how many it takes, whether it fails.
struct Esperado {
  std::size_t tomados = 0;
  bool fallo = false;
  long long valor = 0;  // integers only
};

class Lector {
 public:
  Lector(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  int c() const { return i_ < n_ ? d_[i_] : -1; }
  bool toma_si(char a, char b) {
    if (c() != a && c() != b) return false;
    ++i_;
    return true;
  }
  std::size_t i_ = 0;

 private:
  const std::uint8_t* d_;
  std::size_t n_;
};

int digito(int c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
  return v < base ? v : -1;
}

Esperado entero_esperado(const std::uint8_t* d, std::size_t n) {
  Lector l(d, n);
  Esperado e;
  const bool negativo = l.c() == '-';
  l.toma_si('-', '+');
  int base = 10;
  if (l.toma_si('0', '0')) {
    if (l.toma_si('x', 'X')) {
      base = 16;
    } else if (digito(l.c(), 8) >= 0) {
      base = 8;
    } else {
      e.tomados = l.i_;
      return e;  // the number 0
    }
  }
  if (digito(l.c(), base) < 0) {
    e.tomados = l.i_;
    e.fallo = true;
    return e;
  }
  long long v = 0;
  for (int g; (g = digito(l.c(), base)) >= 0; ++l.i_) v = std::min(v * base + g, 100000LL);
  if (negativo) v = -v;
  e.valor = std::max(-32768LL, std::min(v, 32767LL));
  e.tomados = l.i_;
  return e;
}

Esperado real_esperado(const std::uint8_t* d, std::size_t n) {
  Lector l(d, n);
  Esperado e;
  l.toma_si('-', '+');
  bool cifra = false;
  for (; digito(l.c(), 10) >= 0; ++l.i_) cifra = true;
  if (l.toma_si('.', '.'))
    for (; digito(l.c(), 10) >= 0; ++l.i_) cifra = true;
  if (cifra && l.toma_si('e', 'E')) {
    l.toma_si('-', '+');
    if (digito(l.c(), 10) < 0) cifra = false;
    for (; digito(l.c(), 10) >= 0; ++l.i_) {
    }
  }
  e.tomados = l.i_;
  e.fallo = !cifra;
  return e;
}

unsigned bits_esperados(const Esperado& e, std::size_t n) {
  return (e.fallo ? BitFallo : 0u) | (e.tomados == n ? BitFin : 0u);
}

void comprueba_comun(const char* que, unsigned bits, const Fuente& f, const Esperado& e, std::size_t n) {
  if ((bits & ~(BitFin | BitFallo)) != 0) falla(que, "returned unknown bits");
  if (f.tomados() != e.tomados)
    falla(que, "took " + std::to_string(f.tomados()) + " characters instead of " + std::to_string(e.tomados));
  if (bits != bits_esperados(e, n))
    falla(que, "returned bits " + std::to_string(bits) + " instead of " + std::to_string(bits_esperados(e, n)));
}

void prueba_entero(const std::uint8_t* d, std::size_t n) {
  Fuente f(d, n);
  constexpr int Testigo = 0x5A5A5A;  // no value an extraction can store
  int destino = Testigo;
  const unsigned bits = extrae_entero(f, destino);
  const Esperado e = entero_esperado(d, n);
  comprueba_comun("integer:", bits, f, e, n);
  if (e.fallo) {
    if (destino != Testigo) falla("integer: a failed extraction stored a value");
    return;
  }
  if (destino < -32768 || destino > 32767) falla("integer out of range:", std::to_string(destino));
  if (destino != e.valor) falla("integer: stored", std::to_string(destino) + " instead of " + std::to_string(e.valor));
}

void prueba_real(const std::uint8_t* d, std::size_t n) {
  Fuente f(d, n);
  const float testigo = 12345.678f;
  float destino = testigo;
  const unsigned bits = extrae_real(f, destino);
  const Esperado e = real_esperado(d, n);
  comprueba_comun("real:", bits, f, e, n);
  if (e.fallo) {
    if (std::memcmp(&destino, &testigo, sizeof destino) != 0) falla("real: a failed extraction stored a value");
    return;
  }
  if (!std::isfinite(destino)) falla("real: stored a value that is not finite");
  const std::string texto(reinterpret_cast<const char*>(d), e.tomados);
  float cercano = std::strtof(texto.c_str(), nullptr);
  if (std::isinf(cercano)) cercano = cercano < 0 ? -FLT_MAX : FLT_MAX;
  // A magnitude too small for a float is +0; a written zero keeps its sign.
  const std::string mantisa = texto.substr(0, texto.find_first_of("eE"));
  if (cercano == 0.0f && mantisa.find_first_of("123456789") != std::string::npos) cercano = 0.0f;
  if (std::memcmp(&destino, &cercano, sizeof destino) != 0) {
    char detalle[96];
    std::snprintf(detalle, sizeof detalle, "%a instead of %a", static_cast<double>(destino),
                  static_cast<double>(cercano));
    falla("real: not the nearest float:", detalle);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  prueba_entero(datos, largo);
  prueba_real(datos, largo);
  return 0;
}
