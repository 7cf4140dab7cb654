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

constexpr GlifoUtf8 codifica(char32_t c) {
  GlifoUtf8 g{};
  if (c < 0x80) {
    g.bytes[0] = static_cast<char>(c);
    g.largo = 1;
  } else if (c < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    g.largo = 2;
  } else {  // the code page's glyphs all lie below 0x10000
    g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    g.largo = 3;
  }
  return g;
}

static_assert(std::all_of(Glifos.begin(), Glifos.end(), [](char32_t c) { return c < 0x10000; }),
              "every glyph of the code page takes at most three bytes of UTF-8");

constexpr std::array<GlifoUtf8, 256> GlifosUtf8 = [] {
  std::array<GlifoUtf8, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = codifica(Glifos[b]);
  return t;
}();

}  // namespace

char32_t glifo(std::uint8_t byte) { return Glifos[byte]; }

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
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
    const auto b = static_cast<unsigned char>(texto[i]);
    const std::size_t largo = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = largo == 1 ? b : largo == 2 ? (b & 0x1F) : largo == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < largo && i + k < texto.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(texto[i + k]) & 0x3F);
    i += largo;
    const int latino = byte_latino(c, juego);
    const int pc = byte_de_glifo(c);
    if (c < 0x80)
      r += static_cast<char>(c);
    else if (latino >= 0)
      r += static_cast<char>(latino);
    else if (c == 0x00D7)  // the multiplication sign of "80×25"
      r += 'x';
    else
      r += pc >= 0 ? static_cast<char>(glifo_sin_utf8(static_cast<std::uint8_t>(pc), juego, false).byte) : '?';
  }
  return r;
}

}  // namespace consola
