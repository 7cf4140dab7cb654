// numeros_test.cpp: how `cout` prints numbers and how `cin` takes them from a line.
#include "numeros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using consola::BitFallo;
using consola::BitFin;

float desde_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
std::uint32_t bits_de(float v) { return std::bit_cast<std::uint32_t>(v); }

// ---- Real-number format ----------------------------------------------------------------------

struct CasoFormato {
  float valor;
  const char* texto;
};

TEST(FormatoReal, TablaDeValores) {
  const float inf = std::numeric_limits<float>::infinity();
  const CasoFormato casos[] = {
      // The values that the entry and display forms are known to show.
      {2.5f, "2.5"},
      {3.0f, "3"},
      {-0.5f, "-0.5"},
      {1.0f / 3.0f, "0.333333"},
      {2.0f / 3.0f, "0.666667"},
      {0.1f, "0.1"},
      {123.456f, "123.456001"},
      {100.1f, "100.099998"},
      {1234567.0f, "1234567"},
      {10000000.0f, "10000000"},
      {16777215.0f, "16777215"},
      {16777216.0f, "1.677722e+07"},
      {20000000.0f, "2e+07"},
      {123456789.0f, "1.234567e+08"},
      {1234567890.0f, "1.234568e+09"},
      {1e20f, "1e+20"},
      {0.0001f, "1e-04"},
      {0.000123f, "0.000123"},
      {0.00001f, "1e-05"},
      {1.0f / 128.0f, "0.007813"},  // an exact tie at the seventh decimal rounds up
      {FLT_MAX, "3.402823e+38"},
      // Zeros, signs and the values that are not numbers.
      {0.0f, "0"},
      {-0.0f, "0"},
      {-FLT_MAX, "-3.402823e+38"},
      {-0.00001f, "-1e-05"},
      {inf, "+INF"},
      {-inf, "-INF"},
      {std::numeric_limits<float>::quiet_NaN(), "NAN"},
      // Subnormals: fewer significant digits, the same format.
      {1e-40f, "9.999946e-41"},
      {desde_bits(1), "1.401298e-45"},
      {FLT_MIN, "1.175494e-38"},
      // The fixed/scientific borders: decimal exponents -4 and 6 are fixed, -5 and 7
      // scientific.
      {desde_bits(0x38d1b718), "0.0001"},        // the float after 0.0001f: exponent -4
      {desde_bits(0x38d1b716), "9.999999e-05"},  // two floats below it
      {0.00011f, "0.00011"},
      {desde_bits(0x3727c5ab), "9.999999e-06"},
      {9999999.0f, "9999999"},
      {8388607.0f, "8388607"},
      {1000000.0f, "1000000"},
      {999999.9375f, "999999.9375"},
      // Rounding carries into the next digit.
      {0.9999996f, "1"},
      {desde_bits(0x3f7fffff), "1"},  // the float just below 1
      {desde_bits(0x411fffff), "9.999999"},
      {9.9999997e36f, "1e+37"},
      {99999997952.0f, "1e+11"},
      // Where the exponent taken from the binary one is one below the true one (the value
      // over 10^x is 10 or more), the half unit is added before the shift and falls on the
      // seventh decimal.
      {129999992.0f, "1.299999e+08"},
      {100000000.0f, "1e+08"},
      {134217720.0f, "1.342177e+08"},
  };
  for (const CasoFormato& c : casos) {
    EXPECT_EQ(consola::formatea_real(c.valor), c.texto) << "bits 0x" << std::hex << bits_de(c.valor);
  }
}

// The C library's own digits (exact, rounded to nearest with ties to even) give the same texts
// once the tie and the place of the half unit are taken as the console takes them: the text of
// v by printf with the given conversion ('f' or 'e') and number of decimals, an exact tie at
// the last place rounded up.
std::string con_printf(double v, char conversion, int decimales) {
  char exacto[512];
  std::snprintf(exacto, sizeof exacto, conversion == 'f' ? "%.200f" : "%.200e", v);
  const std::string s = exacto;
  const std::size_t corte = s.find('.') + 1 + static_cast<std::size_t>(decimales);
  const std::size_t fin = std::min(s.find('e'), s.size());
  if (s[corte] == '5' && s.find_first_not_of('0', corte + 1) >= fin) v = std::nextafter(v, INFINITY);
  const std::string formato = "%." + std::to_string(decimales) + conversion;
  char texto[512];
  std::snprintf(texto, sizeof texto, formato.c_str(), v);
  return texto;
}

std::string sin_ceros(std::string mantisa) {
  mantisa.erase(mantisa.find_last_not_of('0') + 1);
  if (mantisa.back() == '.') mantisa.pop_back();
  return mantisa;
}

std::string referencia(float v) {
  int e = 0;
  std::frexp(v, &e);
  const int b = e - 1;
  int x = b * 2466 / 8192;
  char exacto[512];
  std::snprintf(exacto, sizeof exacto, "%.200e", static_cast<double>(v));
  const int exponente_decimal = std::atoi(std::strchr(exacto, 'e') + 1);
  if (x > exponente_decimal) x = exponente_decimal;  // m below 1: one place lower
  EXPECT_TRUE(x == exponente_decimal || x == exponente_decimal - 1) << exacto;
  if (x < -4 || x > 6) {
    std::string s;
    if (x == exponente_decimal) {
      s = con_printf(v, 'e', 6);
    } else {
      // m from 10 to 20: round at the eighth significant digit, then cut the last one off.
      s = con_printf(v, 'e', 7);
      s.erase(s.find('e') - 1, 1);
    }
    const std::size_t pos_e = s.find('e');
    return sin_ceros(s.substr(0, pos_e)) + s.substr(pos_e);
  }
  return sin_ceros(con_printf(v, 'f', 6));
}

TEST(FormatoReal, CoincideConLosDigitosDeLaBibliotecaDeC) {
  std::vector<float> valores;
  // The first and last floats of every binade, subnormals included.
  for (std::uint32_t exponente = 0; exponente < 255; ++exponente) {
    for (std::uint32_t m : {0u, 1u, 2u, 0x7ffffdu, 0x7ffffeu, 0x7fffffu}) {
      valores.push_back(desde_bits(exponente << 23 | m));
    }
  }
  // The floats around every power of ten, and around the points where the sixth decimal or
  // the seventh digit of the mantissa changes.
  for (int p = -45; p <= 38; ++p) {
    const float potencia = std::pow(10.0f, static_cast<float>(p));
    for (float k : {1.0f, 1.5f, 9.9999995f, 9.999999f}) {
      const std::uint32_t centro = bits_de(potencia * k);
      for (std::uint32_t d = 0; d < 7; ++d) valores.push_back(desde_bits(centro - 3 + d));
    }
  }
  std::mt19937 azar(12345);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7fffffu);
  for (int i = 0; i < 100000; ++i) valores.push_back(desde_bits(bits(azar)));
  std::uniform_real_distribution<float> pequenos(0.0f, 1000.0f);
  for (int i = 0; i < 20000; ++i) valores.push_back(pequenos(azar));

  int fallos = 0;
  for (float v : valores) {
    if (v == 0 || !std::isfinite(v)) continue;
    const std::string esperado = referencia(v);
    EXPECT_EQ(consola::formatea_real(v), esperado) << "bits 0x" << std::hex << bits_de(v);
    EXPECT_EQ(consola::formatea_real(-v), "-" + esperado);
    if (::testing::Test::HasFailure() && ++fallos > 10) return;
  }
}

TEST(FormatoEntero, Decimal) {
  EXPECT_EQ(consola::formatea_entero(0), "0");
  EXPECT_EQ(consola::formatea_entero(7), "7");
  EXPECT_EQ(consola::formatea_entero(-1), "-1");
  EXPECT_EQ(consola::formatea_entero(32767), "32767");
  EXPECT_EQ(consola::formatea_entero(-32768), "-32768");
}

// ---- Extractions -----------------------------------------------------------------------------

// The characters of a text, the end of the text being the end of the input.
class FuenteTexto : public consola::FuenteCaracteres {
 public:
  explicit FuenteTexto(std::string texto) : texto_(std::move(texto)) {}
  int mira() override { return pos_ < texto_.size() ? static_cast<unsigned char>(texto_[pos_]) : -1; }
  void toma() override {
    if (pos_ < texto_.size()) ++pos_;
    else ++tomas_tras_el_fin_;
  }
  std::string resto() const { return texto_.substr(pos_); }
  int tomas_tras_el_fin() const { return tomas_tras_el_fin_; }

 private:
  std::string texto_;
  std::size_t pos_ = 0;
  int tomas_tras_el_fin_ = 0;
};

struct CasoEntero {
  std::string entrada;
  unsigned bits;
  int valor;  // what is stored, when the extraction does not fail
  std::string resto;
};

TEST(ExtraeEntero, TablaDeEntradas) {
  constexpr int Previo = -1234;
  const CasoEntero casos[] = {
      {"010\n", 0, 8, "\n"},
      {"012\n", 0, 10, "\n"},
      {"0x1F\n", 0, 31, "\n"},
      {"0X1f ", 0, 31, " "},
      {"0x0A\n", 0, 10, "\n"},
      {"08\n", 0, 0, "8\n"},
      {"09", 0, 0, "9"},
      {"0.5", 0, 0, ".5"},
      {"0\n", 0, 0, "\n"},
      {"00\n", 0, 0, "\n"},
      {"3abc", 0, 3, "abc"},
      {"0x1g", 0, 1, "g"},
      {"0178", 0, 15, "8"},
      {"12 34\n", 0, 12, " 34\n"},
      {"-0\n", 0, 0, "\n"},
      {"+7\n", 0, 7, "\n"},
      {"-08\n", 0, 0, "8\n"},
      {"-0x10\n", 0, -16, "\n"},
      // Clamped to the range of a 16-bit int, however many digits.
      {"32767\n", 0, 32767, "\n"},
      {"32768\n", 0, 32767, "\n"},
      {"65537\n", 0, 32767, "\n"},
      {"-32768\n", 0, -32768, "\n"},
      {"-32769\n", 0, -32768, "\n"},
      {"-65537\n", 0, -32768, "\n"},
      {"077777\n", 0, 32767, "\n"},
      {"0100000\n", 0, 32767, "\n"},
      {"-0x8000\n", 0, -32768, "\n"},
      {"0xFFFF\n", 0, 32767, "\n"},
      {std::string(500, '9') + "\n", 0, 32767, "\n"},
      {"-0x" + std::string(500, 'f') + "\n", 0, -32768, "\n"},
      // No number: nothing stored, the character that is not a digit stays unread.
      {"abc", BitFallo, Previo, "abc"},
      {"-\n", BitFallo, Previo, "\n"},
      {"- 5", BitFallo, Previo, " 5"},
      {"+-5", BitFallo, Previo, "-5"},
      {".5", BitFallo, Previo, ".5"},
      {"\xff", BitFallo, Previo, "\xff"},
      // A hexadecimal number needs a digit after its 0x: the 0x is gone.
      {"0xg", BitFallo, Previo, "g"},
      {"0x\n", BitFallo, Previo, "\n"},
      // The end of the input.
      {"12", BitFin, 12, ""},
      {"0", BitFin, 0, ""},
      {"017", BitFin, 15, ""},
      {"0x1f", BitFin, 31, ""},
      {"", BitFin | BitFallo, Previo, ""},
      {"-", BitFin | BitFallo, Previo, ""},
      {"0x", BitFin | BitFallo, Previo, ""},
  };
  for (const CasoEntero& c : casos) {
    FuenteTexto f(c.entrada);
    int destino = Previo;
    EXPECT_EQ(consola::extrae_entero(f, destino), c.bits) << c.entrada;
    EXPECT_EQ(destino, c.valor) << c.entrada;
    EXPECT_EQ(f.resto(), c.resto) << c.entrada;
    EXPECT_EQ(f.tomas_tras_el_fin(), 0) << c.entrada;
  }
}

struct CasoReal {
  std::string entrada;
  unsigned bits;
  float valor;  // what is stored, compared bit for bit; the previous value when it fails
  std::string resto;
};

TEST(ExtraeReal, TablaDeEntradas) {
  constexpr float Previo = 42.5f;
  const std::string ceros(1000, '0');
  const CasoReal casos[] = {
      {"1,5", 0, 1.0f, ",5"},
      {"2e3\n", 0, 2000.0f, "\n"},
      {"2E-2\n", 0, 0.02f, "\n"},
      {"1e+5x", 0, 100000.0f, "x"},
      {"1e-0\n", 0, 1.0f, "\n"},
      {"5.\n", 0, 5.0f, "\n"},
      {".5\n", 0, 0.5f, "\n"},
      {"-.5\n", 0, -0.5f, "\n"},
      {"+7\n", 0, 7.0f, "\n"},
      {"-0\n", 0, -0.0f, "\n"},
      {"1.2.3", 0, 1.2f, ".3"},
      {"0x10", 0, 0.0f, "x10"},
      {"123.456\n", 0, 123.456f, "\n"},
      {"3abc", 0, 3.0f, "abc"},
      // Beyond the largest float: the largest float with the number's sign; too small: 0.
      {"1e39\n", 0, FLT_MAX, "\n"},
      {"-1e39\n", 0, -FLT_MAX, "\n"},
      {"3.4028235e38\n", 0, FLT_MAX, "\n"},
      {"3.4028236e38\n", 0, FLT_MAX, "\n"},
      {"1e-50\n", 0, 0.0f, "\n"},
      {"-1e-50\n", 0, 0.0f, "\n"},  // +0, not -0
      {"-7e-46\n", 0, 0.0f, "\n"},
      {"-1e-999999999999\n", 0, 0.0f, "\n"},
      {"-1.4e-45\n", 0, -desde_bits(1), "\n"},
      {"-0e-50\n", 0, -0.0f, "\n"},  // a written zero keeps its sign
      {"1e-40\n", 0, 1e-40f, "\n"},
      {"1.4e-45\n", 0, desde_bits(1), "\n"},
      {"7e-46\n", 0, 0.0f, "\n"},  // below half the smallest subnormal
      {"1e999999999999\n", 0, FLT_MAX, "\n"},
      {"-1e999999999999\n", 0, -FLT_MAX, "\n"},
      {"1e-999999999999\n", 0, 0.0f, "\n"},
      {"0e999999999999\n", 0, 0.0f, "\n"},
      {"1e" + std::string(60, '9') + "\n", 0, FLT_MAX, "\n"},
      {"1e-" + std::string(60, '9') + "\n", 0, 0.0f, "\n"},
      // Rounded to the nearest float: halfway cases go to the even one.
      {"16777217\n", 0, 16777216.0f, "\n"},
      {"16777219\n", 0, 16777220.0f, "\n"},
      {"16777217.000000000000000000000000000001\n", 0, 16777218.0f, "\n"},
      {"16777218.999999999999999999999999999999\n", 0, 16777218.0f, "\n"},
      // Long texts: digits far beyond the ones that decide still count.
      {"16777217." + ceros + "1\n", 0, 16777218.0f, "\n"},
      {"16777217" + ceros + "1e-1001\n", 0, 16777218.0f, "\n"},
      {"16777217" + ceros + "e-1000\n", 0, 16777216.0f, "\n"},
      {"1" + ceros + "e-1000\n", 0, 1.0f, "\n"},
      {"0." + ceros + "1e1001\n", 0, 1.0f, "\n"},
      {"0." + ceros + "1e+999999999999\n", 0, FLT_MAX, "\n"},
      {"0." + std::string(500, '3') + "\n", 0, 1.0f / 3.0f, "\n"},
      {ceros + "\n", 0, 0.0f, "\n"},
      // No number, or an exponent without digits: nothing stored, what was taken is gone.
      {"2e\n", BitFallo, Previo, "\n"},
      {"2e+\n", BitFallo, Previo, "\n"},
      {"2e-x", BitFallo, Previo, "x"},
      {"1.5E z", BitFallo, Previo, " z"},
      {".\n", BitFallo, Previo, "\n"},
      {"-x", BitFallo, Previo, "x"},
      {"+.e5", BitFallo, Previo, "e5"},
      {"e5", BitFallo, Previo, "e5"},
      {"--5", BitFallo, Previo, "-5"},
      {",5", BitFallo, Previo, ",5"},
      {"inf\n", BitFallo, Previo, "inf\n"},
      {"nan\n", BitFallo, Previo, "nan\n"},
      // The end of the input.
      {"12", BitFin, 12.0f, ""},
      {"5.", BitFin, 5.0f, ""},
      {"2e3", BitFin, 2000.0f, ""},
      {"", BitFin | BitFallo, Previo, ""},
      {"-", BitFin | BitFallo, Previo, ""},
      {".", BitFin | BitFallo, Previo, ""},
      {"2e", BitFin | BitFallo, Previo, ""},
      {"2e-", BitFin | BitFallo, Previo, ""},
  };
  for (const CasoReal& c : casos) {
    const std::string nombre = c.entrada.substr(0, 60);
    FuenteTexto f(c.entrada);
    float destino = Previo;
    EXPECT_EQ(consola::extrae_real(f, destino), c.bits) << nombre;
    EXPECT_EQ(bits_de(destino), bits_de(c.valor)) << nombre << " gave " << destino;
    EXPECT_EQ(f.resto(), c.resto) << nombre;
    EXPECT_EQ(f.tomas_tras_el_fin(), 0) << nombre;
  }
}

float lee(const std::string& texto) {
  FuenteTexto f(texto);
  float v = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(consola::extrae_real(f, v), BitFin) << texto.substr(0, 60);
  return v;
}

// Every printed float reads back as itself.
TEST(ExtraeReal, LeeLosFloatsEscritosConNueveCifras) {
  std::mt19937 azar(54321);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7fffffu);
  for (int i = 0; i < 20000; ++i) {
    const float v = desde_bits(bits(azar));
    char texto[64];
    std::snprintf(texto, sizeof texto, "%.9g", static_cast<double>(v));
    ASSERT_EQ(bits_de(lee(texto)), bits_de(v)) << texto;
  }
}

// The exact midpoint between two neighbouring floats goes to the even one; anything above it,
// however far down the difference lies, to the upper one, and anything below to the lower.
TEST(ExtraeReal, RedondeaLosPuntosMediosEntreFloats) {
  std::mt19937 azar(777);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7ffffeu);
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t abajo = bits(azar);
    const float menor = desde_bits(abajo);
    const float mayor = desde_bits(abajo + 1);
    const double medio = (static_cast<double>(menor) + static_cast<double>(mayor)) / 2;  // exact
    const float par = (abajo & 1u) == 0 ? menor : mayor;
    char texto[512];
    std::snprintf(texto, sizeof texto, "%.200e", medio);
    std::string exacto = texto;
    const std::size_t e = exacto.find('e');
    const std::string mantisa = exacto.substr(0, e);
    const std::string exponente = exacto.substr(e);
    ASSERT_EQ(bits_de(lee(exacto)), bits_de(par)) << exacto;
    ASSERT_EQ(bits_de(lee(mantisa + std::string(300, '0') + "1" + exponente)), bits_de(mayor)) << exacto;
    std::snprintf(texto, sizeof texto, "%.200e", std::nextafter(medio, 0.0));
    ASSERT_EQ(bits_de(lee(texto)), bits_de(menor)) << texto;
  }
}

}  // namespace
