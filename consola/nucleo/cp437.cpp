// cp437.cpp: the glyphs of code page 437 and the colours of the PC's text screen.
#include "cp437.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace consola {

namespace {

// The glyph the PC shows for each byte. The control codes show as their pictures (0x02 is a
// smiling face); 0x00 and 0xFF show as blanks.
constexpr std::array<char32_t, 256> Glifos = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 0x08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 0x18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 0x58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 0x78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,  // 0xF8
};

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
