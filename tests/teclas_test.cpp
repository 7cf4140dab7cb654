// The keyboard decoder: byte sequences a terminal or a pipe sends, and the keys they give; and
// the line editor on top of it: the lines the keys make and their echo.
#include "teclas.h"

#include "linea.h"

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

constexpr Tecla car(std::uint8_t b) { return Tecla{TipoTecla::Caracter, b}; }
constexpr Tecla Intro{TipoTecla::Intro, 0};
constexpr Tecla Retroceso{TipoTecla::Retroceso, 0};
constexpr Tecla Fin{TipoTecla::Fin, 0};
constexpr Tecla FinSiVacia{TipoTecla::FinSiVacia, 0};
constexpr Tecla Ninguna{TipoTecla::Ninguna, 0};

TEST(Teclas, SecuenciasDeBytesYLasTeclasQueDan) {
  struct Caso {
    const char* que;
    std::vector<int> bytes;
    std::vector<Tecla> teclas;  // then the end of the input
  };
  const std::vector<Caso> casos = {
      {"printable ASCII", de("a Z~"), {car('a'), car(' '), car('Z'), car('~')}},
      {"Enter as CR or LF", de("\n\r"), {Intro, Intro}},
      {"CR LF is one Enter", de("\r\n" "1\r\n\r\n"), {Intro, car('1'), Intro, Intro}},
      {"CR CR and LF LF are two", de("\r\rx\n\n"), {Intro, Intro, car('x'), Intro, Intro}},
      {"LF CR is two, CR LF after a CR one", de("\n\r\r\n"), {Intro, Intro, Intro}},
      {"CR then a key", de("\rx\r\x1b[A"), {Intro, car('x'), Intro, Ninguna}},
      {"CR LF pasted apart", {'\r', Pausa, '\n'}, {Intro, Intro}},
      {"Tab is a character", de("\t1\t"), {car('\t'), car('1'), car('\t')}},
      {"Backspace as DEL or BS", de("\x7f\b"), {Retroceso, Retroceso}},
      {"Ctrl-Z and Ctrl-D", de("\x1a\x04"), {Fin, FinSiVacia}},
      {"other control keys", de(std::string("\x01\x03\x0b\x1c\x00", 5)), {Ninguna, Ninguna, Ninguna, Ninguna, Ninguna}},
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

TEST(Teclas, UnCrAlFinalDeLaEntradaEsUnIntro) {
  Guion g(de("\r"));
  Decodificador d;
  EXPECT_EQ(d.lee(g), Intro);
  EXPECT_EQ(d.lee(g), Fin);
}

// An echo on a row that starts at column `columna`: writes as the plain write does (a Tab as
// blanks up to the next stop, every 8 columns) and logs every call, with the cursor's column
// at each Enter.
class EcoDeFila final : public Eco {
 public:
  explicit EcoDeFila(int columna) : columna_(columna) {}
  int escribe(std::string_view s) override {
    if (s == "\r\n") {
      registro_ += "@" + std::to_string(columna_) + "|";
      columna_ = 1;
      return 0;
    }
    int celdas = 1;
    if (s == "\t") {
      celdas = 8 - (columna_ - 1) % 8;
      registro_ += "T" + std::to_string(celdas);
    } else {
      registro_ += s;
    }
    columna_ += celdas;
    return celdas;
  }
  void borra(int celdas) override {
    registro_ += "<" + std::to_string(celdas);
    columna_ -= celdas;
  }
  void entre_teclas() override { esperas_.push_back(columna_); }
  const std::string& registro() const { return registro_; }
  // The cursor's column at every wait between two keys.
  const std::vector<int>& esperas() const { return esperas_; }

 private:
  int columna_;
  std::string registro_;
  std::vector<int> esperas_;
};

TEST(LineaTeclado, TeclasLineasYEco) {
  struct Caso {
    const char* que;
    std::vector<int> bytes;
    int columna;                      // where the echo starts
    std::vector<std::string> lineas;  // the lines read, the last one ended by the input's end
    // T<n>: a Tab's n blanks; <n: Backspace over n cells; @<column>|: Enter, and where the
    // cursor stood
    std::string eco;
  };
  const std::vector<Caso> casos = {
      {"characters and Enter", de("12\r"), 1, {"12\n", ""}, "12@3|"},
      {"Backspace", de("12\x7f" "3\r"), 5, {"13\n", ""}, "12<13@7|"},
      {"Backspace with nothing typed", de("\x7f" "1\r"), 5, {"1\n", ""}, "1@6|"},
      {"Tab between two numbers", de("1\t3\r"), 1, {"1\t3\n", ""}, "1T73@10|"},
      {"Tab on a stop goes to the next one", de("\t\t\r"), 9, {"\t\t\n", ""}, "T8T8@25|"},
      {"Backspace over a Tab puts the cursor back", de("12\t\x7f" "3\r"), 39,
       {"123\n", ""}, "12T8<83@42|"},
      {"Backspace over two Tabs and a character", de("\t5\t\x7f\x7f\x7f" "9\r"), 3,
       {"9\n", ""}, "T65T7<7<1<69@4|"},
      {"CR LF is one Enter", de("1\r\n2\r\n"), 1, {"1\n", "2\n", ""}, "1@2|2@2|"},
      {"CR LF apart are two Enters", {'1', '\r', Pausa, '\n', '2', '\n'}, 1,
       {"1\n", "\n", "2\n", ""}, "1@2|@1|2@2|"},
      {"Ctrl-Z after a Tab", de("4\t\x1a"), 1, {"4\t"}, "4T7"},
  };
  for (const Caso& c : casos) {
    Guion g(c.bytes);
    Decodificador d;
    EcoDeFila eco(c.columna);
    std::vector<std::string> lineas;
    for (int n = 0; n < 10; ++n) {
      const LineaLeida l = lee_linea(d, g, &eco);
      lineas.push_back(l.texto);
      if (l.fin) break;
    }
    EXPECT_EQ(lineas, c.lineas) << c.que;
    EXPECT_EQ(eco.registro(), c.eco) << c.que;
  }
}

// Every key is a wait of its own: after each key that leaves the line open (a character,
// Backspace, an ignored key) the line waits for the next one, with the cursor where that
// one's echo will go; Enter and the end of the input end the line without such a wait.
TEST(LineaTeclado, CadaTeclaQueDejaLaLineaAbiertaEsUnaEspera) {
  struct Caso {
    const char* que;
    std::vector<int> bytes;
    int columna;
    std::vector<int> esperas;  // the cursor's column at each wait between two keys
  };
  const std::vector<Caso> casos = {
      {"digits", de("12\r"), 35, {36, 37}},
      {"Backspace twice after two digits", de("12\x7f\x7f\r"), 35, {36, 37, 36, 35}},
      {"Backspace on an empty line", de("\x7f\x7f" "1\r"), 35, {35, 35, 36}},
      {"Backspace over a Tab's blanks", de("1\t\x7f\r"), 35, {36, 41, 36}},
      {"ignored keys between digits", de("1\x1b[A\x1bOP\x01" "2\r"), 35, {36, 36, 36, 36, 37}},
      {"Ctrl-D on a line with text is ignored", de("7\x04\x1a"), 5, {6, 6}},
  };
  for (const Caso& c : casos) {
    Guion g(c.bytes);
    Decodificador d;
    EcoDeFila eco(c.columna);
    lee_linea(d, g, &eco);
    EXPECT_EQ(eco.esperas(), c.esperas) << c.que;
  }
}

}  // namespace
}  // namespace consola
