// cp437.cpp: the glyphs of code page 437 and the colours of the PC's text screen.
#include "cp437.h"
#include "cp437_glifos.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace consola {

namespace {

// What a terminal without UTF-8 shows for each byte, when its character set lacks the glyph:
// the character of DEC Special Graphics (' ' where that set has none), and a readable ASCII
// substitute. Double lines become the DEC set's single ones; the three shades its
// checker-board.
struct SinUtf8 {
  char dec;
  char ascii;
};

constexpr std::array<SinUtf8, 256> tabla_sin_utf8() {
  constexpr std::string_view Dec =
      "    `  ~        "  // 0x00: the diamond, the bullet
      "                "  // 0x10
      "                "  // 0x20
      "                "  // 0x30
      "                "  // 0x40
      "                "  // 0x50
      "                "  // 0x60
      "                "  // 0x70
      "                "  // 0x80
      "            }   "  // 0x90: the pound sign
      "                "  // 0xA0
      "aaaxuuukkuxkjjjk"  // 0xB0: shades and lines
      "mvwtqnttmlvwtqnv"  // 0xC0
      "vwwmmllnnjl     "  // 0xD0
      "   {            "  // 0xE0: pi
      " gzy    f~~     "; // 0xF0: plus-minus, greater and less or equal, degree, dots
  constexpr std::string_view Ascii =
      " oOv*+^*#o0mfdd*"  // 0x00: faces, suits, bullets, notes, the sun
      "><|!PS_|^v><L-^v"  // 0x10: triangles, arrows
      " !\"#$%&'()*+,-./0123456789:;<=>?"
      "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
      "`abcdefghijklmnopqrstuvwxyz{|}~^"  // 0x7F: the house
      "CueaaaaceeeiiiAA"  // 0x80: accented letters, by their base letter
      "EaAooouuyOUcLYPf"  // 0x90
      "aiounNao?--%%!<>"  // 0xA0
      ":%#|++++++|+++++"  // 0xB0: shades and lines
      "++++-++++++++=++"  // 0xC0
      "+++++++++++#_||-"  // 0xD0: lines and blocks
      "aBGpSsutFOOd8fen"  // 0xE0: Greek letters and signs
      "=+><()/~o..vn2# "; // 0xF0
  static_assert(Dec.size() == 256 && Ascii.size() == 256);
  std::array<SinUtf8, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) t[b] = {Dec[b], Ascii[b]};
  return t;
}

constexpr std::array<SinUtf8, 256> SinUtf8Tabla = tabla_sin_utf8();

// Latin-9 differs from Latin-1 in eight places: the euro sign and seven letters.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 8> SoloLatin9 = {{
    {0x20AC, 0xA4}, {0x0160, 0xA6}, {0x0161, 0xA8}, {0x017D, 0xB4},
    {0x017E, 0xB8}, {0x0152, 0xBC}, {0x0153, 0xBD}, {0x0178, 0xBE},
}};

// The glyphs that a keyboard can send as UTF-8, sorted for lookup, with their bytes. Only
// the bytes 0x80 to 0xFE: the pictures of the control codes are never typed.
std::array<std::pair<char32_t, std::uint8_t>, 127> ordena_inversa() {
  std::array<std::pair<char32_t, std::uint8_t>, 127> t{};
  for (int b = 0x80; b <= 0xFE; ++b) t[b - 0x80] = {Glifos[b], static_cast<std::uint8_t>(b)};
  std::sort(t.begin(), t.end());
  return t;
}

// Each glyph in UTF-8, worked out when the program is compiled: a table without a destructor,
// which the end of the program may still read (the in-memory platform's last screen).
struct GlifoUtf8 {
  char bytes[4];
  std::uint8_t largo;
};

// The one UTF-8 encoder: a character in one to four bytes.
constexpr GlifoUtf8 codifica(char32_t c) {
  GlifoUtf8 g{};
  if (c < 0x80) {
    g.bytes[0] = static_cast<char>(c);
    g.largo = 1;
    return g;
  }
  g.largo = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  // The lead byte's marks: 110xxxxx, 1110xxxx, 11110xxx.
  constexpr std::uint8_t Marca[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (int i = g.largo - 1; i > 0; --i, c >>= 6) g.bytes[i] = static_cast<char>(0x80 | (c & 0x3F));
  g.bytes[0] = static_cast<char>(Marca[g.largo] | c);
  return g;
}


constexpr std::array<GlifoUtf8, 256> GlifosUtf8 = [] {
  std::array<GlifoUtf8, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = codifica(Glifos[b]);
  return t;
}();

}  // namespace

char32_t glifo(std::uint8_t byte) { return Glifos[byte]; }

std::string utf8(char32_t c) {
  const GlifoUtf8 g = codifica(c);
  return std::string(g.bytes, g.largo);
}

InicioUtf8 inicio_utf8(std::uint8_t b) {
  if (b < 0x80) return {0, b};
  if ((b & 0xE0) == 0xC0) return {1, static_cast<char32_t>(b & 0x1F)};
  if ((b & 0xF0) == 0xE0) return {2, static_cast<char32_t>(b & 0x0F)};
  if ((b & 0xF8) == 0xF0) return {3, static_cast<char32_t>(b & 0x07)};
  return {-1, 0};  // a continuation byte, or a byte that never starts a character
}

std::string_view glifo_utf8(std::uint8_t byte) {
  const GlifoUtf8& g = GlifosUtf8[byte];
  return std::string_view(g.bytes, g.largo);
}

int byte_de_glifo(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  static const auto inversa = ordena_inversa();
  auto it = std::lower_bound(inversa.begin(), inversa.end(), std::pair<char32_t, std::uint8_t>{c, 0});
  if (it != inversa.end() && it->first == c) return it->second;
  return -1;
}

int byte_latino(char32_t c, JuegoCaracteres juego) {
  if (juego == JuegoCaracteres::Latin9) {
    for (const auto& [caracter, byte] : SoloLatin9) {
      if (caracter == c) return byte;
      if (byte == c) return -1;  // the place Latin-1 gives it is another character's here
    }
  } else if (juego != JuegoCaracteres::Latin1) {
    return -1;
  }
  return c >= 0xA0 && c <= 0xFF ? static_cast<int>(c) : -1;
}

char32_t caracter_latino(std::uint8_t b, JuegoCaracteres juego) {
  if (juego == JuegoCaracteres::Latin9)
    for (const auto& [caracter, byte] : SoloLatin9)
      if (byte == b) return caracter;
  return b;
}

GlifoSinUtf8 glifo_sin_utf8(std::uint8_t caracter, JuegoCaracteres juego, bool graficos_dec) {
  const char32_t g = Glifos[caracter];
  if (g >= 0x20 && g < 0x7F) return {static_cast<std::uint8_t>(g), false};
  const int latino = byte_latino(g, juego);
  if (latino >= 0) return {static_cast<std::uint8_t>(latino), false};
  const SinUtf8& s = SinUtf8Tabla[caracter];
  if (graficos_dec && s.dec != ' ') return {static_cast<std::uint8_t>(s.dec), true};
  return {static_cast<std::uint8_t>(s.ascii), false};
}

std::string en_juego(std::string_view texto, JuegoCaracteres juego) {
  if (juego == JuegoCaracteres::Utf8) return std::string(texto);
  std::string r;
  for (std::size_t i = 0; i < texto.size();) {
    const InicioUtf8 inicio = inicio_utf8(static_cast<unsigned char>(texto[i++]));
    char32_t c = inicio.bits;
    for (int k = 0; k < inicio.continuaciones && i < texto.size(); ++k)
      c = continua_utf8(c, static_cast<unsigned char>(texto[i++]));
    r += caracter_en_juego(inicio.continuaciones < 0 ? U'?' : c, juego);
  }
  return r;
}

char caracter_en_juego(char32_t c, JuegoCaracteres juego) {
  if (c < 0x80) return static_cast<char>(c);
  const int latino = byte_latino(c, juego);
  if (latino >= 0) return static_cast<char>(latino);
  if (c == 0x00D7) return 'x';  // the multiplication sign of "80×25"
  const int pc = byte_de_glifo(c);
  if (pc < 0) return '?';
  return static_cast<char>(glifo_sin_utf8(static_cast<std::uint8_t>(pc), juego, false).byte);
}

std::string teclado_a_utf8(std::string_view bytes, JuegoCaracteres juego) {
  if (juego == JuegoCaracteres::Utf8) return std::string(bytes);
  std::string r;
  // An 8-bit terminal sends its character set's byte; ASCII's upper half is taken as
  // Latin-1's, which is what such a terminal most likely sends.
  for (char ch : bytes) r += utf8(caracter_latino(static_cast<unsigned char>(ch), juego));
  return r;
}

}  // namespace consola
