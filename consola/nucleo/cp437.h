// cp437.h: the glyphs of code page 437, and the colours of the PC's text screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace consola {

// The Unicode character the PC shows for a byte of the screen.
char32_t glifo(std::uint8_t byte);
// The same glyph in UTF-8 (a view of a constant table).
std::string_view glifo_utf8(std::uint8_t byte);
// The byte of a character typed on a keyboard: printable ASCII, or a glyph of the upper half
// of the code page (á, ñ, ¿ ...). -1 when the code page has no byte for it.
int byte_de_glifo(char32_t c);
// A character in UTF-8.
std::string utf8(char32_t c);
// The first byte of a character in UTF-8: how many continuation bytes follow it (-1 for a
// byte that cannot start a character), and its own bits of the character.
struct InicioUtf8 {
  int continuaciones;
  char32_t bits;
};
InicioUtf8 inicio_utf8(std::uint8_t b);
// Whether b continues a character, and the character so far with its six bits added.
constexpr bool es_continuacion_utf8(std::uint8_t b) { return (b & 0xC0) == 0x80; }
constexpr char32_t continua_utf8(char32_t c, std::uint8_t b) { return (c << 6) | (b & 0x3F); }

// The character sets a terminal may show: UTF-8, or one byte a character in ISO-8859-1
// (Latin-1), ISO-8859-15 (Latin-9) or plain ASCII.
enum class JuegoCaracteres { Utf8, Latin1, Latin9, Ascii };

// What a terminal without UTF-8 is sent for a byte of the screen: one printable byte, shown
// from ASCII's set or, with dec, from DEC Special Graphics (the lines, the checker-board).
// Never a control byte, never 0x80-0x9F (which an 8-bit terminal takes as control codes).
struct GlifoSinUtf8 {
  std::uint8_t byte;
  bool dec;
  bool operator==(const GlifoSinUtf8&) const = default;
};
// In order: the character itself where the set has it (ASCII, or Latin-1/Latin-9 for the
// accented letters and signs), then the DEC glyph where graficos_dec, then a readable ASCII
// substitute (the base letter of an accented one, + - | for lines, o O for the faces).
GlifoSinUtf8 glifo_sin_utf8(std::uint8_t caracter, JuegoCaracteres juego, bool graficos_dec);
// The byte of a Unicode character in Latin-1 or Latin-9, or -1 (only 0xA0-0xFF: the other
// half is ASCII's).
int byte_latino(char32_t c, JuegoCaracteres juego);
// The character of a byte of Latin-1 or Latin-9 (ASCII's upper half taken as Latin-1's).
char32_t caracter_latino(std::uint8_t b, JuegoCaracteres juego);
// A text in UTF-8 (the program's own messages) in a terminal's character set.
std::string en_juego(std::string_view utf8, JuegoCaracteres juego);
// One character in a terminal's character set: itself, its Latin byte, or the substitute
// that the screen's glyph gets (× is x, and '?' for a character the code page lacks).
char caracter_en_juego(char32_t c, JuegoCaracteres juego);
// Bytes typed in a terminal's character set, in UTF-8 for the keyboard decoder (which reads
// UTF-8): a Latin-1 á (0xE1) becomes C3 A1. In UTF-8 they are returned as they are.
std::string teclado_a_utf8(std::string_view bytes, JuegoCaracteres juego);

struct Rgb {
  std::uint8_t r, g, b;
};

// The 16 colours of the text screen, by colour number (0 black, 1 blue ... 14 yellow,
// 15 white), as the VGA shows them.
inline constexpr std::array<Rgb, 16> ColoresVga = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// The ANSI colour (0..7, the offset from SGR 30 or 40) of each PC colour number's low three
// bits: the PC numbers blue as 1 and red as 4, ANSI the other way round.
inline constexpr std::array<int, 8> AnsiDePc = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR numbers of a PC colour on an ANSI terminal: a foreground of 30 to 37, or 90 to 97
// for the bright half (8 to 15); a background of 40 to 47.
constexpr int sgr_tinta(int color) { return ((color & 8) != 0 ? 90 : 30) + AnsiDePc[color & 7]; }
constexpr int sgr_fondo(int color) { return 40 + AnsiDePc[color & 7]; }

}  // namespace consola
