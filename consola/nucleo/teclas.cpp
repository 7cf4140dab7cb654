// teclas.cpp: the keyboard decoder (see teclas.h).
#include "teclas.h"

#include "cp437.h"

namespace consola {

namespace {
constexpr int Esc = 0x1B;
constexpr int CtrlD = 0x04;
constexpr int CtrlZ = 0x1A;
// The longest escape sequence taken apart; anything longer is swallowed up to this point.
constexpr int LargoMaximoSecuencia = 32;

Tecla de_tipo(TipoTecla t) { return Tecla{t, 0}; }
}  // namespace

int Decodificador::siguiente(FuenteBytes& f, int espera_ms) {
  if (devuelto_ != SinByte) {
    const int b = devuelto_;
    devuelto_ = SinByte;
    return b;
  }
  return f.lee_byte(espera_ms);
}

Tecla Decodificador::lee(FuenteBytes& f) {
  const int b = siguiente(f, -1);
  if (b == FinDeEntrada) return de_tipo(TipoTecla::Fin);
  if (b == SinByte) return de_tipo(TipoTecla::Ninguna);
  switch (b) {
    case '\r': {
      const int c = siguiente(f, EsperaLfTrasCrMs);
      if (c != '\n' && c != SinByte) devuelto_ = c;  // the next key, or the end
      return de_tipo(TipoTecla::Intro);
    }
    case '\n': return de_tipo(TipoTecla::Intro);
    case '\t': return Tecla{TipoTecla::Caracter, '\t'};
    case 0x7F:
    case 0x08: return de_tipo(TipoTecla::Retroceso);
    case CtrlZ: return de_tipo(TipoTecla::Fin);
    case CtrlD: return de_tipo(TipoTecla::FinSiVacia);
    case Esc: return secuencia_escape(f);
    default: break;
  }
  if (b >= 0x20 && b < 0x7F) return Tecla{TipoTecla::Caracter, static_cast<std::uint8_t>(b)};
  if (b >= 0x80) return utf8(f, b);
  return de_tipo(TipoTecla::Ninguna);  // the other control keys
}

// After ESC: a CSI sequence (ESC [ parameters final), an SS3 sequence (ESC O x), or Alt and a
// key (ESC x) are swallowed whole. ESC with nothing after it in time is the Escape key.
Tecla Decodificador::secuencia_escape(FuenteBytes& f) {
  const int b = siguiente(f, EsperaSecuenciaMs);
  if (b == SinByte || b == FinDeEntrada) {
    devuelto_ = b == FinDeEntrada ? FinDeEntrada : SinByte;
    return de_tipo(TipoTecla::Ninguna);
  }
  if (b == Esc) {
    devuelto_ = b;  // Escape pressed twice, or Escape before a sequence
    return de_tipo(TipoTecla::Ninguna);
  }
  if (b == 'O') {
    const int c = siguiente(f, EsperaSecuenciaMs);
    if (c == FinDeEntrada) devuelto_ = c;
    return de_tipo(TipoTecla::Ninguna);
  }
  if (b != '[') return de_tipo(TipoTecla::Ninguna);
  for (int n = 0; n < LargoMaximoSecuencia; ++n) {
    const int c = siguiente(f, EsperaSecuenciaMs);
    if (c == FinDeEntrada) {
      devuelto_ = c;
      break;
    }
    if (c == SinByte) break;
    if (c >= 0x40 && c <= 0x7E) break;  // the final byte
    if (c < 0x20 || c > 0x3F) {
      // Not part of a sequence: it is the next key.
      devuelto_ = c;
      break;
    }
  }
  return de_tipo(TipoTecla::Ninguna);
}

// A UTF-8 character whose glyph the code page has becomes its byte; anything else is ignored.
Tecla Decodificador::utf8(FuenteBytes& f, int primero) {
  const InicioUtf8 inicio = inicio_utf8(static_cast<std::uint8_t>(primero));
  // A stray continuation byte, or one that never starts a character.
  if (inicio.continuaciones <= 0) return de_tipo(TipoTecla::Ninguna);
  char32_t c = inicio.bits;
  for (int i = 0; i < inicio.continuaciones; ++i) {
    const int b = siguiente(f, EsperaSecuenciaMs);
    if (b < 0 || !es_continuacion_utf8(static_cast<std::uint8_t>(b))) {
      if (b != SinByte) devuelto_ = b;  // the start of the next key, or the end
      return de_tipo(TipoTecla::Ninguna);
    }
    c = continua_utf8(c, static_cast<std::uint8_t>(b));
  }
  const int byte = byte_de_glifo(c);
  if (byte < 0x80) return de_tipo(TipoTecla::Ninguna);  // overlong ASCII, or no glyph
  return Tecla{TipoTecla::Caracter, static_cast<std::uint8_t>(byte)};
}

}  // namespace consola
