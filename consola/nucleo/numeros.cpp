// numeros.cpp: the texts of numbers in `cout` and the number extractions of `cin`.
//
// A float is printed from its exact decimal value: a float is M * 2^E exactly, and its decimal
// digits (at most about 110 significant ones, for the smallest subnormal) are expanded with a
// small multi-digit routine, so that the half unit added before the digits are cut off is
// added exactly. (The PC's library worked in 64-bit extended precision; the two can differ
// only in the last digit of a text of more than ten digits.)
#include "numeros.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace consola {

namespace {

// ---- Exact decimal values -------------------------------------------------------------------

// A non-negative decimal number: digitos[i] is the digit of weight 10^(i - escala), the least
// significant first, with no zero above the highest non-zero digit.
struct Decimal {
  std::vector<unsigned char> digitos;
  int escala = 0;
};

void multiplica(Decimal& d, unsigned factor) {
  unsigned acarreo = 0;
  for (unsigned char& digito : d.digitos) {
    const unsigned p = digito * factor + acarreo;
    digito = static_cast<unsigned char>(p % 10);
    acarreo = p / 10;
  }
  for (; acarreo != 0; acarreo /= 10) d.digitos.push_back(static_cast<unsigned char>(acarreo % 10));
}

// The exact value of a positive finite float.
Decimal valor_exacto(float v) {
  int e = 0;
  const float fraccion = std::frexp(v, &e);  // v = fraccion * 2^e, 0.5 <= fraccion < 1
  std::uint32_t mantisa = static_cast<std::uint32_t>(std::ldexp(fraccion, FLT_MANT_DIG));
  int exponente = e - FLT_MANT_DIG;
  while ((mantisa & 1u) == 0) {
    mantisa >>= 1;
    ++exponente;
  }
  Decimal d;
  for (; mantisa != 0; mantisa /= 10) d.digitos.push_back(static_cast<unsigned char>(mantisa % 10));
  if (exponente >= 0) {
    for (int i = 0; i < exponente; ++i) multiplica(d, 2);
  } else {
    // M * 2^-k = M * 5^k / 10^k.
    for (int i = 0; i < -exponente; ++i) multiplica(d, 5);
    d.escala = -exponente;
  }
  return d;
}

// The digit of weight 10^posicion.
int digito(const Decimal& d, int posicion) {
  const long indice = static_cast<long>(posicion) + d.escala;
  if (indice < 0 || indice >= static_cast<long>(d.digitos.size())) return 0;
  return d.digitos[static_cast<std::size_t>(indice)];
}

// The weight (a power of ten) of the highest non-zero digit; the value is not zero.
int posicion_mayor(const Decimal& d) { return static_cast<int>(d.digitos.size()) - 1 - d.escala; }

// Divides by 10^n, exactly.
void divide_potencia_10(Decimal& d, int n) { d.escala += n; }

// Adds 5 units of the place of weight 10^posicion.
void suma_cinco(Decimal& d, int posicion) {
  int indice = posicion + d.escala;
  if (indice < 0) {
    d.digitos.insert(d.digitos.begin(), static_cast<std::size_t>(-indice), 0);
    d.escala -= indice;
    indice = 0;
  }
  if (static_cast<std::size_t>(indice) >= d.digitos.size()) d.digitos.resize(static_cast<std::size_t>(indice) + 1, 0);
  unsigned acarreo = 5;
  for (std::size_t i = static_cast<std::size_t>(indice); acarreo != 0; ++i) {
    if (i == d.digitos.size()) d.digitos.push_back(0);
    const unsigned s = d.digitos[i] + acarreo;
    d.digitos[i] = static_cast<unsigned char>(s % 10);
    acarreo = s / 10;
  }
}

// The point and the first six decimals, cut off after the sixth, without trailing zeros; the
// point goes too when no decimal is left.
std::string seis_decimales(const Decimal& d) {
  std::string decimales;
  for (int p = -1; p >= -6; --p) decimales += static_cast<char>('0' + digito(d, p));
  const std::size_t fin = decimales.find_last_not_of('0');
  if (fin == std::string::npos) return "";
  return "." + decimales.substr(0, fin + 1);
}

// The half unit of the sixth decimal place: 0.0000005 = 5 * 10^-7.
constexpr int PosicionMediaUnidad = -7;

// Fixed notation: v rounded half up at the sixth decimal, then cut off there.
std::string notacion_fija(Decimal v) {
  suma_cinco(v, PosicionMediaUnidad);
  std::string texto;
  const int mayor = posicion_mayor(v);
  if (mayor < 0) texto = "0";
  for (int p = mayor; p >= 0; --p) texto += static_cast<char>('0' + digito(v, p));
  return texto + seis_decimales(v);
}

// Scientific notation from m = v / 10^x (1 <= m < 20).
std::string notacion_cientifica(Decimal m, int x) {
  suma_cinco(m, PosicionMediaUnidad);
  if (posicion_mayor(m) >= 1) {
    divide_potencia_10(m, 1);
    ++x;
  }
  std::string texto(1, static_cast<char>('0' + digito(m, 0)));
  texto += seis_decimales(m);
  texto += x < 0 ? "e-" : "e+";
  const int magnitud = x < 0 ? -x : x;
  if (magnitud < 10) texto += '0';
  return texto + std::to_string(magnitud);
}

// The text of a positive finite float.
std::string formatea_magnitud(float v) {
  int e = 0;
  std::frexp(v, &e);
  const int b = e - 1;  // 2^b <= v < 2^(b+1), subnormals too
  // b * log10(2), with log10(2) taken as 2466/8192, truncated toward zero.
  int x = b * 2466 / 8192;
  const Decimal exacto = valor_exacto(v);
  Decimal m = exacto;
  divide_potencia_10(m, x);
  if (posicion_mayor(m) < 0) {
    divide_potencia_10(m, -1);
    --x;
  }
  if (x < -4 || x > 6) return notacion_cientifica(m, x);
  return notacion_fija(exacto);
}

// ---- Reading characters ---------------------------------------------------------------------

bool es_digito(int c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of the base, or -1.
int valor_digito(int c, int base) {
  int valor = -1;
  if (es_digito(c)) valor = c - '0';
  else if (c >= 'a' && c <= 'f') valor = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') valor = c - 'A' + 10;
  return valor < base ? valor : -1;
}

// Takes the character c if it is one of the two given; tells whether it did.
bool toma_si(FuenteCaracteres& f, char a, char b) {
  const int c = f.mira();
  if (c != a && c != b) return false;
  f.toma();
  return true;
}

// An optional sign, taken: true when it was a minus.
bool toma_signo(FuenteCaracteres& f) {
  const bool negativo = f.mira() == '-';
  if (negativo || f.mira() == '+') f.toma();
  return negativo;
}

// The bits of a failed extraction: BitFallo, and BitFin when the input has ended.
unsigned fallo(FuenteCaracteres& f) { return f.mira() < 0 ? BitFin | BitFallo : BitFallo; }

// The bits of a successful extraction: BitFin when the number ended at the end of the input.
unsigned exito(FuenteCaracteres& f) { return f.mira() < 0 ? BitFin : 0u; }

// A bound beyond which every magnitude clamps alike, so that the sums cannot overflow.
constexpr long long TopeEntero = 1000000;

}  // namespace

// ---- Output -----------------------------------------------------------------------------------

std::string formatea_entero(int n) { return std::to_string(n); }

std::string formatea_real(float v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "+INF";
  if (v == 0) return "0";  // a negative zero too
  if (v < 0) return "-" + formatea_magnitud(-v);
  return formatea_magnitud(v);
}

// ---- Integer extraction -----------------------------------------------------------------------

unsigned extrae_entero(FuenteCaracteres& f, int& destino) {
  const bool negativo = toma_signo(f);

  int base = 10;
  long long valor = 0;
  if (f.mira() == '0') {
    f.toma();
    if (toma_si(f, 'x', 'X')) {
      base = 16;
    } else if (valor_digito(f.mira(), 8) >= 0) {
      base = 8;
    } else {
      destino = 0;  // a lone 0; what follows it stays unread
      return exito(f);
    }
  }
  // A decimal or hexadecimal number needs a digit here; an octal one has it already.
  if (valor_digito(f.mira(), base) < 0) return fallo(f);
  for (int d; (d = valor_digito(f.mira(), base)) >= 0; f.toma()) {
    valor = valor * base + d;
    if (valor > TopeEntero) valor = TopeEntero;
  }
  if (negativo) valor = -valor;
  if (valor < -32768) valor = -32768;
  if (valor > 32767) valor = 32767;
  destino = static_cast<int>(valor);
  return exito(f);
}

// ---- Real extraction ------------------------------------------------------------------------

namespace {

// Significant digits kept from the text of a real number. Whether a decimal number lies above,
// below or on the midpoint between two floats is decided within its first 113 significant
// digits (no midpoint has more); the rest only tell whether anything non-zero follows, which
// one more digit 1 records.
constexpr std::size_t DigitosGuardados = 200;

// A power of ten beyond which every float overflows or underflows whatever the digits kept.
constexpr long long TopePotencia = 100000;

// The bound of the counts of digits and of the written exponent: far beyond any input, so that
// the written exponent and the place of the digits still cancel exactly, and small enough that
// neither count nor their sum can overflow.
constexpr long long TopeCuenta = 100000000000000000LL;  // 10^17

long long acota(long long n, long long tope) { return n > tope ? tope : (n < -tope ? -tope : n); }

// The digits of a real number: value = cifras * 10^ajuste, plus something below the last
// digit kept when resto is set.
struct Mantisa {
  std::string cifras;
  long long ajuste = 0;
  bool resto = false;
  bool alguna = false;  // at least one digit was written

  void agrega(int c, bool decimal) {
    alguna = true;
    if (cifras.empty() && c == '0') {
      if (decimal) ajuste = acota(ajuste - 1, TopeCuenta);
      return;
    }
    if (cifras.size() < DigitosGuardados) {
      cifras += static_cast<char>(c);
      if (decimal) ajuste = acota(ajuste - 1, TopeCuenta);
    } else {
      if (!decimal) ajuste = acota(ajuste + 1, TopeCuenta);
      if (c != '0') resto = true;
    }
  }
};

// The exponent after e or E: optional sign and at least one digit. False when no digit.
bool lee_exponente(FuenteCaracteres& f, long long& exponente) {
  const bool negativo = toma_signo(f);
  if (!es_digito(f.mira())) return false;
  long long valor = 0;
  for (; es_digito(f.mira()); f.toma()) valor = acota(valor * 10 + (f.mira() - '0'), TopeCuenta);
  exponente = negativo ? -valor : valor;
  return true;
}

// The float nearest to the number, or the largest float with its sign beyond it, or +0 below
// the smallest.
float valor_real(bool negativo, Mantisa m, long long exponente) {
  if (m.cifras.empty()) return negativo ? -0.0f : 0.0f;
  if (m.resto) {
    m.cifras += '1';
    m.ajuste -= 1;
  }
  const long long potencia = acota(m.ajuste + exponente, TopePotencia);
  // Digits and an exponent only, no point: the text means the same in every locale.
  const std::string texto = (negativo ? "-" : "") + m.cifras + "e" + std::to_string(potencia);
  const int errno_antes = errno;
  const float v = std::strtof(texto.c_str(), nullptr);
  errno = errno_antes;
  if (std::isinf(v)) return v < 0 ? -FLT_MAX : FLT_MAX;
  // A magnitude too small for a float is 0, whatever its sign (a written zero keeps its sign).
  if (v == 0.0f) return 0.0f;
  return v;
}

}  // namespace

unsigned extrae_real(FuenteCaracteres& f, float& destino) {
  const bool negativo = toma_signo(f);

  Mantisa m;
  for (; es_digito(f.mira()); f.toma()) m.agrega(f.mira(), false);
  if (toma_si(f, '.', '.')) {
    for (; es_digito(f.mira()); f.toma()) m.agrega(f.mira(), true);
  }
  if (!m.alguna) return fallo(f);

  long long exponente = 0;
  if (toma_si(f, 'e', 'E') && !lee_exponente(f, exponente)) return fallo(f);
  destino = valor_real(negativo, m, exponente);
  return exito(f);
}

}  // namespace consola
