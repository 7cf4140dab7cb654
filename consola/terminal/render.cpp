// render.cpp: the renderer of the real terminal (see render.h).
#include "render.h"

#include <algorithm>

#include "cp437.h"

namespace consola {

namespace {

// SGR 0: back to the terminal's own colours. ED 2: clear the whole terminal.
constexpr std::string_view ColoresPorDefecto = "\x1b[0m";
constexpr std::string_view BorraTodo = "\x1b[2J";
constexpr std::string_view MuestraCursor = "\x1b[?25h";
// IND: down one row in the same column, scrolling at the bottom (what the model's lone LF
// does, whether or not the terminal turns LF into CR LF).
constexpr std::string_view BajaFila = "\033D";
constexpr std::string_view IzquierdaUna = "\x1b[D";
// G0 designated as DEC Special Graphics, and back to ASCII (without UTF-8 only).
constexpr std::string_view GraficosDec = "\x1b(0";
constexpr std::string_view JuegoAscii = "\x1b(B";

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

RenderTerminal::RenderTerminal(int ancho, int alto, const Capacidades& cap, Posicion inicio,
                               int fila_inicio)
    : ancho_(0), alto_(0), cap_(cap), mensaje_chica_(en_juego(MensajeChica, cap.juego)) {
  redimensiona(ancho, alto);
  columna_teletipo_ = (inicio.x >= 1 && inicio.x <= Columnas) ? inicio.x : 1;
  const int y = (inicio.y >= 1 && inicio.y <= Filas) ? inicio.y : 1;
  fila_teletipo_ = fila_inicio >= 1 ? fila_inicio : y;
  desfase_teletipo_ = std::max(0, fila_teletipo_ - y);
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
  teletipo_valido_ = false;
  frente_valido_ = false;
  mensaje_mostrado_ = false;
  fila_ = columna_ = Desconocido;
  color_ = Desconocido;
  // The bytes that gave the terminal back left G0 in ASCII.
  en_dec_ = false;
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
  if (modo_ != Modo::Celdas && p.teletipo()) {
    // Teletype text still, or again after the message asking for room.
    modo_ = Modo::Teletipo;
    if (teletipo_valido_)
      teletipo(plano);
    else
      repinta_teletipo(p);
    desfase_teletipo_ = std::clamp(fila_teletipo_ - p.cursor().y, 0, std::max(0, alto_ - Filas));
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
  if (en_dec_) r += JuegoAscii;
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
  if (cap_.muestra_cursor) r += MuestraCursor;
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
  juego_normal();
  marco_ += BorraTodo;
  marco_ += "\x1b[H";
  marco_ += mensaje_chica_;
  mensaje_mostrado_ = true;
  teletipo_valido_ = false;
  frente_valido_ = false;
  color_ = ColorPorDefecto;
  fila_ = columna_ = Desconocido;
}

// Plain text at the terminal's own cursor, as console output: each byte does what the model's
// plain write does with it (paso_plano), shown with the terminal's own CR, LF and BS; every
// other byte shows as its glyph. The model wraps at column 80 whatever the terminal's width,
// so the text does too.
void RenderTerminal::teletipo(std::string_view plano) {
  for (char ch : plano) {
    const auto byte = static_cast<std::uint8_t>(ch);
    const PasoPlano paso = paso_plano(columna_teletipo_, byte);
    switch (paso.accion) {
      case PasoPlano::Accion::Retorno: marco_ += '\r'; break;
      case PasoPlano::Accion::Baja: baja_teletipo(columna_teletipo_ == 1); break;
      case PasoPlano::Accion::Atras:
        if (paso.columna < columna_teletipo_) marco_ += IzquierdaUna;
        break;
      case PasoPlano::Accion::Campana: break;  // the bell rings on the PC's speaker
      case PasoPlano::Accion::Blancos:
        // The blanks cover whatever the terminal showed there.
        marco_.append(static_cast<std::size_t>(paso.celdas), ' ');
        break;
      case PasoPlano::Accion::Caracter: glifo(byte); break;
    }
    contadores_.celdas += static_cast<std::uint64_t>(paso.celdas);
    columna_teletipo_ = paso.columna;
    if (paso.pasa_de_linea()) {
      marco_ += '\r';
      baja_teletipo(true);
      columna_teletipo_ = 1;
    }
  }
  if (!plano.empty()) teletipo_escrito_ = true;
}

// One row down in the teletype text: LF at column 1 (after CR), otherwise IND, which keeps
// the column whether or not the terminal turns LF into CR LF. At its last row the terminal
// scrolls.
void RenderTerminal::baja_teletipo(bool nueva_linea) {
  marco_ += nueva_linea ? std::string_view("\n") : BajaFila;
  if (fila_teletipo_ < alto_) ++fila_teletipo_;
}

// The teletype text painted again from the model, after a resize or a suspension: in the
// terminal's own colours, at the rows where it stood (as far as the terminal's height lets
// them stay), the rows above it blank. The text goes on from there as teletype text.
void RenderTerminal::repinta_teletipo(const Pantalla& p) {
  borra_para_repintar();
  const int desfase = std::clamp(desfase_teletipo_, 0, std::max(0, alto_ - Filas));
  for (int y = 1; y <= Filas; ++y) {
    int ultima = Columnas;
    while (ultima > 0 && consola::glifo(p.celda(ultima, y).caracter) == U' ') --ultima;
    if (ultima > 0) situa(desfase + y, 1);
    for (int x = 1; x <= ultima; ++x) {
      glifo(p.celda(x, y).caracter);
      ++contadores_.celdas;
      ++columna_;
    }
  }
  situa(desfase + p.cursor().y, p.cursor().x);
  fila_ = columna_ = Desconocido;
  fila_teletipo_ = desfase + p.cursor().y;
  columna_teletipo_ = p.cursor().x;
  teletipo_valido_ = true;
  teletipo_escrito_ = true;
}

// The terminal cleared in its own colours, G0 in ASCII, the cursor visible: what every whole
// repaint starts from.
void RenderTerminal::borra_para_repintar() {
  marco_ += ColoresPorDefecto;
  juego_normal();
  marco_ += BorraTodo;
  if (cap_.muestra_cursor) marco_ += MuestraCursor;
  color_ = ColorPorDefecto;
  fila_ = columna_ = Desconocido;
  ++contadores_.repintados;
}

void RenderTerminal::pinta_todo(const Pantalla& p) {
  borra_para_repintar();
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
    bytes += largo_glifo(c.caracter);
  }
  if (bytes >= movimiento(fila_terminal(y), columna_terminal(x)).size()) return false;
  for (int k = primero; k < x; ++k) pinta_celda(k, y, p.celda(k, y));
  return true;
}

void RenderTerminal::pinta_celda(int x, int y, const Celda& c) {
  situa(fila_terminal(y), columna_terminal(x));
  color(c.atributo);
  glifo(c.caracter);
  frente_[y - 1][x - 1] = c;
  ++contadores_.celdas;
  // Past the last column the terminal waits to wrap: the row is known, the column is not.
  ++columna_;
}

// The glyph of a cell: UTF-8, or one byte of the terminal's character set, switching G0
// between ASCII and DEC Special Graphics as the glyphs need.
void RenderTerminal::glifo(std::uint8_t caracter) {
  if (cap_.juego == JuegoCaracteres::Utf8) {
    marco_ += glifo_utf8(caracter);
    return;
  }
  const GlifoSinUtf8 g = glifo_sin_utf8(caracter, cap_.juego, cap_.graficos_dec);
  if (g.dec != en_dec_) {
    marco_ += g.dec ? GraficosDec : JuegoAscii;
    en_dec_ = g.dec;
  }
  marco_ += static_cast<char>(g.byte);
}

// The bytes glifo would send for a cell now.
std::size_t RenderTerminal::largo_glifo(std::uint8_t caracter) const {
  if (cap_.juego == JuegoCaracteres::Utf8) return glifo_utf8(caracter).size();
  const bool dec = glifo_sin_utf8(caracter, cap_.juego, cap_.graficos_dec).dec;
  return dec == en_dec_ ? 1 : 1 + GraficosDec.size();
}

// G0 back to ASCII, for text that is not the screen's (the message, the shell's).
void RenderTerminal::juego_normal() {
  if (!en_dec_) return;
  marco_ += JuegoAscii;
  en_dec_ = false;
}

namespace {
void quedate_con_la_corta(std::string& mejor, std::string otra) {
  if (otra.size() < mejor.size()) mejor = std::move(otra);
}
}  // namespace

// The shortest sequence that moves the terminal's cursor to (fila, columna) safely from where
// it stands: an absolute position (always safe), or, from a known place, a move along its row
// or to another row. Empty when it is there already.
std::string RenderTerminal::movimiento(int fila, int columna) const {
  if (fila_ == fila && columna_ == columna) return {};
  std::string mejor = posicion_absoluta(fila, columna);
  if (fila_ == fila)
    movimiento_en_la_fila(columna, mejor);
  else if (fila_ != Desconocido)
    movimiento_entre_filas(fila, columna, mejor);
  return mejor;
}

// On the cursor's row: CR to column 1; the column itself (CHA, where the terminal has it), or
// CR and forward; forward or back by a count from a known column; BS for one or two to the
// left (never past column 1).
void RenderTerminal::movimiento_en_la_fila(int columna, std::string& mejor) const {
  if (columna == 1) {
    quedate_con_la_corta(mejor, "\r");
    return;
  }
  if (cap_.columna_absoluta) quedate_con_la_corta(mejor, secuencia(columna, 'G'));
  quedate_con_la_corta(mejor, "\r" + secuencia(columna - 1, 'C'));
  // Past the last column the terminal waits to wrap: the column is not known.
  if (columna_ == Desconocido || columna_ > ancho_) return;
  if (columna > columna_) {
    quedate_con_la_corta(mejor, secuencia(columna - columna_, 'C'));
    return;
  }
  quedate_con_la_corta(mejor, secuencia(columna_ - columna, 'D'));
  if (columna_ - columna <= 2)
    quedate_con_la_corta(mejor, std::string(static_cast<std::size_t>(columna_ - columna), '\b'));
}

// To another row: CR LF to the row below (it never scrolls here: that row is the
// terminal's), up or down by a count in the same known column.
void RenderTerminal::movimiento_entre_filas(int fila, int columna, std::string& mejor) const {
  if (fila == fila_ + 1)
    quedate_con_la_corta(mejor, columna == 1 ? std::string("\r\n") : "\r\n" + secuencia(columna - 1, 'C'));
  const bool columna_conocida = columna_ != Desconocido && columna_ <= ancho_;
  if (columna_conocida && columna == columna_)
    quedate_con_la_corta(mejor, fila > fila_ ? secuencia(fila - fila_, 'B') : secuencia(fila_ - fila, 'A'));
}

void RenderTerminal::situa(int fila, int columna) {
  const std::string m = movimiento(fila, columna);
  if (m.empty()) return;
  marco_ += m;
  ++contadores_.movimientos;
  fila_ = fila;
  columna_ = columna;
}

// The colours of an attribute, as the terminal shows them: the exact VGA colours in 24-bit
// colour, the 16 ANSI colours, the 8 with bold for the bright half, or (without colours)
// reverse video and bold.
void RenderTerminal::color(std::uint8_t atributo) {
  const int a = atributo & 0x7F;
  if (color_ == a) return;
  if (cap_.colores == Colores::Directo || cap_.colores == Colores::Dieciseis) {
    const bool todo = color_ < 0;
    const bool cambia_tinta = todo || (color_ & 0x0F) != (a & 0x0F);
    const bool cambia_fondo = todo || ((color_ >> 4) & 0x07) != ((a >> 4) & 0x07);
    marco_ += "\x1b[";
    if (color_ == Desconocido) marco_ += "0;";
    agrega_colores(a & 0x0F, (a >> 4) & 0x07, cambia_tinta, cambia_fondo);
    marco_ += 'm';
    ++contadores_.cambios_color;
  } else {
    agrega_atributos(a);
  }
  color_ = a;
}

// The PC's colour numbers put blue at 1 and red at 4, ANSI the other way round; the bright
// half of the foreground is SGR 90-97.
void RenderTerminal::agrega_colores(int tinta, int fondo, bool cambia_tinta, bool cambia_fondo) {
  const bool directo = cap_.colores == Colores::Directo;
  if (cambia_tinta) {
    if (directo)
      agrega_rgb(38, ColoresVga[tinta]);
    else
      agrega_numero(marco_, sgr_tinta(tinta));
  }
  if (cambia_fondo) {
    if (cambia_tinta) marco_ += ';';
    if (directo)
      agrega_rgb(48, ColoresVga[fondo]);
    else
      agrega_numero(marco_, sgr_fondo(fondo));
  }
}

void RenderTerminal::agrega_rgb(int prefijo, const Rgb& c) {
  agrega_numero(marco_, prefijo);
  marco_ += ";2;";
  agrega_numero(marco_, c.r);
  marco_ += ';';
  agrega_numero(marco_, c.g);
  marco_ += ';';
  agrega_numero(marco_, c.b);
}

namespace {

// How an attribute shows on a terminal of 8 colours or none: the ANSI colours (8 only), bold
// for the bright foregrounds, and (no colours) reverse video where the background is the
// lighter of the two, as a light grey bar would be on a monochrome screen.
struct Aspecto {
  int tinta = -1;  // ANSI 0-7, or -1: the terminal's own
  int fondo = -1;
  bool negrita = false;
  bool inverso = false;
};

int luminancia(int color) {
  const Rgb& c = ColoresVga[color];
  return 2126 * c.r + 7152 * c.g + 722 * c.b;
}

Aspecto aspecto_de(int a, const Capacidades& cap) {
  Aspecto r;
  const int tinta = a & 0x0F;
  const int fondo = (a >> 4) & 0x07;
  r.negrita = cap.negrita && tinta >= 8;
  if (cap.colores == Colores::Ocho) {
    r.tinta = AnsiDePc[tinta & 7];
    r.fondo = AnsiDePc[fondo];
  } else {
    r.inverso = cap.inverso && luminancia(fondo) > luminancia(tinta);
  }
  return r;
}

}  // namespace

// SGR for 8 colours or none. Bold and reverse are turned off by SGR 0 (which every terminal
// of these kinds knows), after which everything the new attribute needs is sent again.
void RenderTerminal::agrega_atributos(int a) {
  const Aspecto nuevo = aspecto_de(a, cap_);
  const Aspecto antes = color_ >= 0 ? aspecto_de(color_, cap_) : Aspecto{};
  const bool desde_cero = color_ == Desconocido || (antes.negrita && !nuevo.negrita) ||
                          (antes.inverso && !nuevo.inverso);
  const Aspecto base = desde_cero ? Aspecto{} : antes;
  std::string p;
  auto agrega = [&p](int n) {
    if (!p.empty()) p += ';';
    agrega_numero(p, n);
  };
  if (desde_cero && color_ != ColorPorDefecto) agrega(0);
  if (nuevo.negrita && !base.negrita) agrega(1);
  if (nuevo.inverso && !base.inverso) agrega(7);
  if (nuevo.tinta != base.tinta) agrega(30 + nuevo.tinta);
  if (nuevo.fondo != base.fondo) agrega(40 + nuevo.fondo);
  if (p.empty()) return;
  marco_ += "\x1b[";
  marco_ += p;
  marco_ += 'm';
  ++contadores_.cambios_color;
}

}  // namespace consola
