// render.cpp: the renderer of the real terminal (see render.h).
#include "render.h"

#include "cp437.h"

namespace consola {

namespace {

constexpr int TabuladorCada = 8;
// The last column from which a TAB stops on the same row: the stop after it is column 73.
constexpr int UltimaColumnaTab = Columnas - TabuladorCada;

// SGR 0: back to the terminal's own colours. ED 2: clear the whole terminal.
constexpr std::string_view ColoresPorDefecto = "\x1b[0m";
constexpr std::string_view BorraTodo = "\x1b[2J";
constexpr std::string_view MuestraCursor = "\x1b[?25h";
// IND: down one row in the same column, scrolling at the bottom (what the model's lone LF
// does, whether or not the terminal turns LF into CR LF).
constexpr std::string_view BajaFila = "\033D";
constexpr std::string_view IzquierdaUna = "\x1b[D";

void agrega_numero(std::string& s, int n) {
  char cifras[12];
  int i = 0;
  do {
    cifras[i++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (i > 0) s += cifras[--i];
}

// CSI n <final>, leaving out n when it is 1 (the default of every move used here).
std::string secuencia(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) agrega_numero(s, n);
  s += final;
  return s;
}

std::string posicion_absoluta(int fila, int columna) {
  std::string s = "\x1b[";
  if (fila != 1 || columna != 1) {
    agrega_numero(s, fila);
    if (columna != 1) {
      s += ';';
      agrega_numero(s, columna);
    }
  }
  s += 'H';
  return s;
}

}  // namespace

RenderTerminal::RenderTerminal(int ancho, int alto, bool color_directo, Posicion inicio)
    : ancho_(0), alto_(0), color_directo_(color_directo) {
  redimensiona(ancho, alto);
  columna_teletipo_ = (inicio.x >= 1 && inicio.x <= Columnas) ? inicio.x : 1;
  cursor_modelo_ = inicio;
}

void RenderTerminal::redimensiona(int ancho, int alto) {
  if (ancho == ancho_ && alto == alto_) return;
  ancho_ = ancho;
  alto_ = alto;
  origen_columna_ = suficiente() ? (ancho_ - Columnas) / 2 : 0;
  origen_fila_ = suficiente() ? (alto_ - Filas) / 2 : 0;
  frente_valido_ = false;
  mensaje_mostrado_ = false;
  fila_ = columna_ = Desconocido;
}

void RenderTerminal::invalida() {
  if (modo_ == Modo::Teletipo) modo_ = Modo::Celdas;
  frente_valido_ = false;
  mensaje_mostrado_ = false;
  fila_ = columna_ = Desconocido;
  color_ = Desconocido;
}

const std::string& RenderTerminal::arranca() {
  empieza_marco();
  if (!suficiente()) pasa_a_chica();
  return termina_marco();
}

const std::string& RenderTerminal::muestra(const Pantalla& p, const Cambios& d,
                                           std::string_view plano) {
  empieza_marco();
  if (!suficiente()) {
    pasa_a_chica();
    return termina_marco();
  }
  if (modo_ == Modo::Teletipo && p.teletipo()) {
    teletipo(plano);
    cursor_modelo_ = p.cursor();
    return termina_marco();
  }
  if (modo_ != Modo::Celdas) pasa_a_celdas();
  if (!frente_valido_)
    pinta_todo(p);
  else
    pinta_cambios(p, d);
  situa(fila_terminal(p.cursor().y), columna_terminal(p.cursor().x));
  cursor_modelo_ = p.cursor();
  return termina_marco();
}

const std::string& RenderTerminal::actualiza(const Pantalla& p) { return muestra(p, Cambios{}, {}); }

std::string RenderTerminal::restauracion() const {
  std::string r(ColoresPorDefecto);
  switch (modo_) {
    case Modo::Teletipo:
      if (teletipo_escrito_) r += "\r\n";
      break;
    case Modo::Chica: r += "\r\n"; break;
    case Modo::Celdas: {
      const int debajo = fila_terminal(cursor_modelo_.y) + 1;
      if (debajo <= alto_) {
        r += posicion_absoluta(debajo, 1);
      } else {
        r += posicion_absoluta(alto_, 1);
        r += "\r\n";
      }
      break;
    }
  }
  r += MuestraCursor;
  return r;
}

void RenderTerminal::empieza_marco() { marco_.clear(); }

const std::string& RenderTerminal::termina_marco() {
  contadores_.bytes += marco_.size();
  if (!marco_.empty()) ++contadores_.escrituras;
  return marco_;
}

void RenderTerminal::pasa_a_celdas() {
  modo_ = Modo::Celdas;
  frente_valido_ = false;
}

void RenderTerminal::pasa_a_chica() {
  if (modo_ == Modo::Chica && mensaje_mostrado_) return;
  modo_ = Modo::Chica;
  marco_ += ColoresPorDefecto;
  marco_ += BorraTodo;
  marco_ += "\x1b[H";
  marco_ += MensajeChica;
  mensaje_mostrado_ = true;
  frente_valido_ = false;
  color_ = ColorPorDefecto;
  fila_ = columna_ = Desconocido;
}

// Plain text at the terminal's own cursor, as console output: CR, LF, TAB and BS act as on
// the PC, every other byte shows as its glyph. The model wraps at column 80 whatever the
// terminal's width, so the text does too.
void RenderTerminal::teletipo(std::string_view plano) {
  for (char ch : plano) {
    const auto byte = static_cast<std::uint8_t>(ch);
    switch (byte) {
      case '\r':
        marco_ += '\r';
        columna_teletipo_ = 1;
        break;
      case '\n':
        if (columna_teletipo_ == 1)
          marco_ += '\n';
        else
          marco_ += BajaFila;
        break;
      case '\t': {
        // Blanks up to the next stop, as the plain write writes them: they cover whatever the
        // terminal showed there. From column 73 on they reach column 80 and wrap.
        const int parada = columna_teletipo_ <= UltimaColumnaTab
                               ? (columna_teletipo_ - 1) / TabuladorCada * TabuladorCada +
                                     TabuladorCada + 1
                               : Columnas + 1;
        const auto blancos = static_cast<std::size_t>(parada - columna_teletipo_);
        marco_.append(blancos, ' ');
        contadores_.celdas += blancos;
        columna_teletipo_ = parada;
        if (columna_teletipo_ > Columnas) {
          marco_ += "\r\n";
          columna_teletipo_ = 1;
        }
        break;
      }
      case '\b':
        if (columna_teletipo_ > 1) {
          marco_ += IzquierdaUna;
          --columna_teletipo_;
        }
        break;
      case '\a': break;  // the bell rings on the PC's speaker, not on the terminal
      default:
        marco_ += glifo_utf8(byte);
        ++contadores_.celdas;
        if (++columna_teletipo_ > Columnas) {
          marco_ += "\r\n";
          columna_teletipo_ = 1;
        }
        break;
    }
  }
  if (!plano.empty()) teletipo_escrito_ = true;
}

void RenderTerminal::pinta_todo(const Pantalla& p) {
  marco_ += ColoresPorDefecto;
  marco_ += BorraTodo;
  marco_ += MuestraCursor;
  color_ = ColorPorDefecto;
  fila_ = columna_ = Desconocido;
  ++contadores_.repintados;
  for (int y = 1; y <= Filas; ++y)
    for (int x = 1; x <= Columnas; ++x) pinta_celda(x, y, p.celda(x, y));
  frente_valido_ = true;
}

// The cells that the operation wrote and that differ from what the terminal shows.
void RenderTerminal::pinta_cambios(const Pantalla& p, const Cambios& d) {
  for (int y = 1; y <= Filas; ++y) {
    const Cambios::Tramo& t = d.filas[y - 1];
    for (int i = t.desde; i < t.hasta; ++i) {
      const Celda& c = p.celda(i + 1, y);
      const Celda& visto = frente_[y - 1][i];
      // Bit 7 (blink) is never set by the program, and shows as nothing.
      if (c.caracter == visto.caracter && ((c.atributo ^ visto.atributo) & 0x7F) == 0) continue;
      salva_hueco(p, y, t.desde, i + 1);
      pinta_celda(i + 1, y, c);
    }
  }
}

// When the cursor stands a few cells before the next changed cell x of row y, on cells that
// the same operation wrote unchanged, sending those cells again is shorter than a cursor move
// (one blank against ESC [ C): then they are sent, as they are.
bool RenderTerminal::salva_hueco(const Pantalla& p, int y, int desde, int x) {
  if (fila_ != fila_terminal(y) || columna_ == Desconocido) return false;
  const int primero = columna_ - origen_columna_;  // the model's column under the cursor
  if (primero <= desde || primero >= x) return false;
  std::size_t bytes = 0;
  for (int k = primero; k < x; ++k) {
    const Celda& c = p.celda(k, y);
    if ((c.atributo & 0x7F) != color_) return false;
    bytes += glifo_utf8(c.caracter).size();
  }
  if (bytes >= movimiento(fila_terminal(y), columna_terminal(x)).size()) return false;
  for (int k = primero; k < x; ++k) pinta_celda(k, y, p.celda(k, y));
  return true;
}

void RenderTerminal::pinta_celda(int x, int y, const Celda& c) {
  situa(fila_terminal(y), columna_terminal(x));
  color(c.atributo);
  marco_ += glifo_utf8(c.caracter);
  frente_[y - 1][x - 1] = c;
  ++contadores_.celdas;
  // Past the last column the terminal waits to wrap: the row is known, the column is not.
  ++columna_;
}

// The shortest sequence that moves the terminal's cursor to (fila, columna) safely from where
// it stands: CR, CR LF and BS, relative moves on the same row or column, or an absolute
// position (always safe). Empty when it is there already.
std::string RenderTerminal::movimiento(int fila, int columna) const {
  if (fila_ == fila && columna_ == columna) return {};
  std::string mejor = posicion_absoluta(fila, columna);
  auto prueba = [&mejor](std::string s) {
    if (s.size() < mejor.size()) mejor = std::move(s);
  };
  const bool columna_conocida = columna_ != Desconocido && columna_ <= ancho_;
  if (fila_ == fila) {
    if (columna == 1) {
      prueba("\r");
    } else {
      prueba(secuencia(columna, 'G'));
      prueba("\r" + secuencia(columna - 1, 'C'));
      if (columna_conocida) {
        prueba(columna > columna_ ? secuencia(columna - columna_, 'C')
                                  : secuencia(columna_ - columna, 'D'));
        // A column or two to the left: BS, one byte each (never past column 1).
        if (columna < columna_ && columna_ - columna <= 2)
          prueba(std::string(static_cast<std::size_t>(columna_ - columna), '\b'));
      }
    }
  } else if (fila_ != Desconocido) {
    // CR LF never scrolls here: the row below is a row of the terminal.
    if (fila == fila_ + 1)
      prueba(columna == 1 ? std::string("\r\n") : "\r\n" + secuencia(columna - 1, 'C'));
    if (columna_conocida && columna == columna_)
      prueba(fila > fila_ ? secuencia(fila - fila_, 'B') : secuencia(fila_ - fila, 'A'));
  }
  return mejor;
}

void RenderTerminal::situa(int fila, int columna) {
  const std::string m = movimiento(fila, columna);
  if (m.empty()) return;
  marco_ += m;
  ++contadores_.movimientos;
  fila_ = fila;
  columna_ = columna;
}

// The colours of an attribute: the PC's colour numbers put blue at 1 and red at 4, ANSI the
// other way round; the bright half of the foreground is SGR 90-97.
void RenderTerminal::color(std::uint8_t atributo) {
  const int a = atributo & 0x7F;
  if (color_ == a) return;
  const int tinta = a & 0x0F;
  const int fondo = (a >> 4) & 0x07;
  const bool todo = color_ < 0;
  const bool cambia_tinta = todo || (color_ & 0x0F) != tinta;
  const bool cambia_fondo = todo || ((color_ >> 4) & 0x07) != fondo;
  marco_ += "\x1b[";
  if (color_ == Desconocido) marco_ += "0;";
  auto rgb = [this](int prefijo, const Rgb& c) {
    agrega_numero(marco_, prefijo);
    marco_ += ";2;";
    agrega_numero(marco_, c.r);
    marco_ += ';';
    agrega_numero(marco_, c.g);
    marco_ += ';';
    agrega_numero(marco_, c.b);
  };
  if (cambia_tinta) {
    if (color_directo_)
      rgb(38, ColoresVga[tinta]);
    else
      agrega_numero(marco_, sgr_tinta(tinta));
  }
  if (cambia_fondo) {
    if (cambia_tinta) marco_ += ';';
    if (color_directo_)
      rgb(48, ColoresVga[fondo]);
    else
      agrega_numero(marco_, sgr_fondo(fondo));
  }
  marco_ += 'm';
  ++contadores_.cambios_color;
  color_ = a;
}

}  // namespace consola
