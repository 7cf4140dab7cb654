// The lines of a recording in asciinema's format: text that any JSON reader takes, from
// whatever bytes the renderer sends any terminal.
#include <gtest/gtest.h>

#include <string>

#include "asciicast.h"

namespace consola {
namespace {

TEST(CadenaJson, LosBytesDeCualquierTerminalComoTexto) {
  struct Caso {
    const char* nombre;
    std::string bytes;
    std::string json;
  };
  const Caso casos[] = {
      {"ascii", "Dame el elemento [1][2]:", "\"Dame el elemento [1][2]:\""},
      {"comillas y barra", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"controles", "\x1b[0m\r\n\t\b", "\"\\u001b[0m\\u000d\\u000a\\u0009\\u0008\""},
      {"DEL", "\x7f", "\"\\u007f\""},
      {"UTF-8 de 2, 3 y 4 bytes", "\xc3\xb1\xe2\x95\x94\xf0\x9f\x98\x80", "\"\xc3\xb1\xe2\x95\x94\xf0\x9f\x98\x80\""},
      // A terminal in Latin-1: each byte of the upper half is its Latin-1 character.
      {"Latin-1", "\xe1\xf1", "\"\\u00e1\\u00f1\""},
      {"continuacion suelta", "\x80", "\"\\u0080\""},
      {"forma larga", "\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"suplente", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"mas alla de U+10FFFF", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
      {"cortada al final", "a\xe2\x95", "\"a\\u00e2\\u0095\""},
      {"vacia", "", "\"\""},
  };
  for (const Caso& c : casos) EXPECT_EQ(cadena_json(c.bytes), c.json) << c.nombre;
}

TEST(Asciicast, EventosConSuTiempoEnSegundos) {
  EXPECT_EQ(evento_salida(0, "x"), "[0.000000, \"o\", \"x\"]\n");
  EXPECT_EQ(evento_salida(17'500'000'000, "\xe2\x98\xbb"), "[17.500000, \"o\", \"\xe2\x98\xbb\"]\n");
  // Microseconds: what is below them is dropped, not rounded into the next.
  EXPECT_EQ(evento_marca(1'234'567'999, etiqueta_tono(800)), "[1.234567, \"m\", \"tono 800 Hz\"]\n");
  EXPECT_EQ(evento_marca(2 * NsPorSegundo, etiqueta_tono(0)), "[2.000000, \"m\", \"silencio\"]\n");
  EXPECT_EQ(evento_medida(3 * NsPorSegundo, 100, 30), "[3.000000, \"r\", \"100x30\"]\n");
}

TEST(Asciicast, CabeceraConLosColoresDelVga) {
  const std::string tema =
      "\"theme\": {\"fg\": \"#aaaaaa\", \"bg\": \"#000000\", \"palette\": \"#000000:#aa0000:"
      "#00aa00:#aa5500:#0000aa:#aa00aa:#00aaaa:#aaaaaa:#555555:#ff5555:#55ff55:#ffff55:"
      "#5555ff:#ff55ff:#55ffff:#ffffff\"}}\n";
  EXPECT_EQ(cabecera_asciicast(80, 25, "compu1"),
            "{\"version\": 2, \"width\": 80, \"height\": 25, \"title\": \"compu1\", " + tema);
  EXPECT_EQ(cabecera_asciicast(80, 25, "a\"b", 1798761600),
            "{\"version\": 2, \"width\": 80, \"height\": 25, \"timestamp\": 1798761600, "
            "\"title\": \"a\\\"b\", " + tema);
}

}  // namespace
}  // namespace consola
