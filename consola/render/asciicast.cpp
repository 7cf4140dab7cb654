// asciicast.cpp: the lines of an asciicast v2 recording (see asciicast.h).
#include "asciicast.h"

#include <cinttypes>
#include <cstdio>

#include "cp437.h"

namespace consola {

namespace {

// The length of the UTF-8 sequence that starts at s[i], or 0 when it is not a valid one.
std::size_t largo_utf8(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
                 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // No overlong forms, no surrogates, nothing above U+10FFFF.
  if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0))) return 0;
  if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90))) return 0;
  return n;
}

std::string segundos(Instante t) {
  char b[32];
  if (t < 0) t = 0;
  std::snprintf(b, sizeof b, "%" PRId64 ".%06" PRId64, t / NsPorSegundo, t % NsPorSegundo / 1000);
  return b;
}

std::string evento(Instante t, char codigo, std::string_view texto) {
  std::string l = "[" + segundos(t) + ", \"";
  l += codigo;
  l += "\", ";
  l += cadena_json(texto);
  l += "]\n";
  return l;
}

std::string color_html(const Rgb& c) {
  char b[8];
  std::snprintf(b, sizeof b, "#%02x%02x%02x", c.r, c.g, c.b);
  return b;
}

}  // namespace

std::string cadena_json(std::string_view bytes) {
  std::string j = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = largo_utf8(bytes, i);
    if (n > 1) {
      j.append(bytes, i, n);
      i += n;
      continue;
    }
    ++i;
    if (c == '"' || c == '\\') {
      j += '\\';
      j += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      j += static_cast<char>(c);
    } else if (c < 0x80 || n == 0) {
      // A control byte, DEL, or a byte of a Latin-1 terminal: as the character of that number.
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      j += b;
    }
  }
  j += '"';
  return j;
}

std::string cabecera_asciicast(int ancho, int alto, std::string_view titulo,
                               std::int64_t marca_unix) {
  std::string paleta;
  for (int i = 0; i < 16; ++i) {
    // The player's palette is numbered as the ANSI colours are (red 1, blue 4), the VGA's
    // as the PC's (blue 1, red 4); the bright half likewise.
    const int pc = (i & 8) | AnsiDePc[i & 7];
    if (i > 0) paleta += ':';
    paleta += color_html(ColoresVga[pc]);
  }
  std::string c = "{\"version\": 2, \"width\": " + std::to_string(ancho) +
                  ", \"height\": " + std::to_string(alto);
  if (marca_unix >= 0) c += ", \"timestamp\": " + std::to_string(marca_unix);
  c += ", \"title\": " + cadena_json(titulo);
  c += ", \"theme\": {\"fg\": \"" + color_html(ColoresVga[7]) + "\", \"bg\": \"" +
       color_html(ColoresVga[0]) + "\", \"palette\": \"" + paleta + "\"}}\n";
  return c;
}

std::string evento_salida(Instante t, std::string_view bytes) { return evento(t, 'o', bytes); }

std::string evento_marca(Instante t, std::string_view etiqueta) { return evento(t, 'm', etiqueta); }

std::string evento_medida(Instante t, int ancho, int alto) {
  return evento(t, 'r', std::to_string(ancho) + "x" + std::to_string(alto));
}

std::string etiqueta_tono(unsigned hz) {
  return hz == 0 ? std::string("silencio") : "tono " + std::to_string(hz) + " Hz";
}

}  // namespace consola
