// The keyboard decoder: byte sequences a terminal or a pipe sends, and the keys they give.
#include "teclas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace consola {
namespace {

// Bytes as a script; a 0x100 entry stands for a pause longer than any sequence may take.
constexpr int Pausa = 0x100;

class Guion final : public FuenteBytes {
 public:
  explicit Guion(std::vector<int> b) : bytes_(std::move(b)) {}
  int lee_byte(int espera_ms) override {
    if (i_ >= bytes_.size()) return FinDeEntrada;
    if (bytes_[i_] == Pausa) {
      if (espera_ms >= 0) return SinByte;
      ++i_;
      return lee_byte(espera_ms);
    }
    return bytes_[i_++];
  }

 private:
  std::vector<int> bytes_;
  std::size_t i_ = 0;
};

std::vector<int> de(const std::string& s) {
  std::vector<int> v;
  for (unsigned char c : s) v.push_back(c);
  return v;
}

constexpr Tecla car(std::uint8_t b) { return Tecla{TipoTecla::caracter, b}; }
constexpr Tecla Intro{TipoTecla::intro, 0};
constexpr Tecla Retroceso{TipoTecla::retroceso, 0};
constexpr Tecla Fin{TipoTecla::fin, 0};
constexpr Tecla FinSiVacia{TipoTecla::fin_si_vacia, 0};
constexpr Tecla Ninguna{TipoTecla::ninguna, 0};

TEST(Teclas, SecuenciasDeBytesYLasTeclasQueDan) {
  struct Caso {
    const char* que;
    std::vector<int> bytes;
    std::vector<Tecla> teclas;  // then the end of the input
  };
  const std::vector<Caso> casos = {
      {"printable ASCII", de("a Z~"), {car('a'), car(' '), car('Z'), car('~')}},
      {"Enter as CR or LF", de("\r\n"), {Intro, Intro}},
      {"Backspace as DEL or BS", de("\x7f\b"), {Retroceso, Retroceso}},
      {"Ctrl-Z and Ctrl-D", de("\x1a\x04"), {Fin, FinSiVacia}},
      {"other control keys", de(std::string("\x01\x03\t\x1c\x00", 5)), {Ninguna, Ninguna, Ninguna, Ninguna, Ninguna}},
      {"arrow", de("\x1b[Ax"), {Ninguna, car('x')}},
      {"function key with parameters", de("\x1b[15;2~y"), {Ninguna, car('y')}},
      {"SS3 function key", de("\x1bOPz"), {Ninguna, car('z')}},
      {"Alt and a key", de("\x1b" "q1"), {Ninguna, car('1')}},
      {"Escape twice, then an arrow", de("\x1b\x1b[B2"), {Ninguna, Ninguna, car('2')}},
      {"a sequence cut by a control byte", de("\x1b[1\r"), {Ninguna, Intro}},
      {"accented letters in UTF-8", de("\xc3\xa1\xc3\xa9\xc3\xb1\xc2\xbf\xc3\x9c"),
       {car(0xA0), car(0x82), car(0xA4), car(0xA8), car(0x9A)}},
      {"box drawing and shade in UTF-8", de("\xe2\x94\x80\xe2\x96\x91"), {car(0xC4), car(0xB0)}},
      {"a character the code page lacks", de("\xe2\x82\xac" "e"), {Ninguna, car('e')}},
      {"an overlong encoding of A", de("\xc1\x81"), {Ninguna}},
      {"a stray continuation byte, 0xFF", de("\x80\xff" "b"), {Ninguna, Ninguna, car('b')}},
      {"a UTF-8 character cut by another key", de("\xc3" "c"), {Ninguna, car('c')}},
      {"the pictures of control codes are not typed", de("\xe2\x98\xba"), {Ninguna}},
  };
  for (const Caso& c : casos) {
    Guion g(c.bytes);
    Decodificador d;
    for (const Tecla& t : c.teclas) EXPECT_EQ(d.lee(g), t) << c.que;
    EXPECT_EQ(d.lee(g), Fin) << c.que;
  }
}

TEST(Teclas, UnEscapeSoloEsUnaTecla_YNoSeComeLaSiguiente) {
  Guion g({0x1B, Pausa, '[', 'A'});
  Decodificador d;
  EXPECT_EQ(d.lee(g), Ninguna);
  EXPECT_EQ(d.lee(g), car('['));
  EXPECT_EQ(d.lee(g), car('A'));
}

TEST(Teclas, UnaSecuenciaInacabadaNoEsperaParaSiempre) {
  Guion g({0x1B, '[', '1', Pausa, '5'});
  Decodificador d;
  EXPECT_EQ(d.lee(g), Ninguna);
  EXPECT_EQ(d.lee(g), car('5'));
}

TEST(Teclas, ElFinDeLaEntradaDentroDeUnaSecuenciaSeRespeta) {
  for (const std::string s : {"\x1b", "\x1b[", "\x1b[12", "\x1bO", "\xc3", "\xe2\x94"}) {
    Guion g(de(s));
    Decodificador d;
    EXPECT_EQ(d.lee(g), Ninguna) << s.size();
    EXPECT_EQ(d.lee(g), Fin);
    EXPECT_EQ(d.lee(g), Fin);
  }
}

}  // namespace
}  // namespace consola
