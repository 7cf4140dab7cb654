// render.cpp: the renderer (see render.h).
#include "render.h"

#include <algorithm>
#include <optional>

#include "cp437.h"
#include "secuencias.h"

namespace consola {

using secuencias::BajaFila;
using secuencias::BorraTodo;
using secuencias::ColorDesconocido;
using secuencias::ColoresPorDefecto;
using secuencias::ColorPorDefecto;
using secuencias::GraficosDec;
using secuencias::JuegoAscii;
using secuencias::MuestraCursor;

namespace {

// The sequences that the cursor's moves are chosen among, as strings to compare.
std::string secuencia(int n, char final) {
  std::string s;
  secuencias::csi(s, n, final);
  return s;
}

std::string posicion_absoluta(int fila, int columna) {
  std::string s;
  secuencias::posicion(s, fila, columna);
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
  color_ = ColorDesconocido;
  // The bytes that gave the terminal back left G0 in ASCII.
  en_dec_ = false;
}

const std::string& RenderTerminal::marco_sin_pantalla() {
  empieza_marco();
  if (!suficiente()) pasa_a_chica();
  return termina_marco();
}

const std::string& RenderTerminal::muestra(const Pantalla& p, const Cambios& d,
                                           std::string_view plano) {
  return marco_de(p, d, plano, false);
}

const std::string& RenderTerminal::actualiza(const Pantalla& p) {
  return marco_de(p, Cambios{}, {}, true);
}

const std::string& RenderTerminal::marco_de(const Pantalla& p, const Cambios& d,
                                            std::string_view plano, bool con_cursor) {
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
  pinta_celdas(p, d);
  if (con_cursor) situa(fila_terminal(p.cursor().y), columna_terminal(p.cursor().x));
  cursor_modelo_ = p.cursor();
  return termina_marco();
}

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
  secuencias::posicion(marco_, 1, 1);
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
        if (paso.columna < columna_teletipo_) secuencias::csi(marco_, 1, 'D');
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
  marco_ += nueva_linea ? secuencias::BajaLinea : BajaFila;
  if (fila_teletipo_ < alto_) ++fila_teletipo_;
}

// The teletype text painted again from the model, after the message asking for room or a
// suspension: in the terminal's own colours, at the rows where it stood (as far as the
// terminal's height lets them stay), the rows above it blank. The text goes on from there as
// teletype text.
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

namespace {
// The erase of the region is tried in the colours of the model's two commonest blanks: each
// trial paints the whole screen again, and on the program's screens the floor, which tries
// every colour of blank, finds no shorter erase than these (doc/cifras.md).
constexpr int ColoresDeBorradoProbados = 2;
}  // namespace

// The cells of one operation: those that differ from what the terminal shows (all of them when
// it shows nothing known); where the terminal erases in colour, the shorter of that and an
// erase in the colours of one of the model's commonest blanks followed by the cells that are
// not such a blank.
void RenderTerminal::pinta_celdas(const Pantalla& p, const Cambios& d) {
  const bool puede_borrar =
      cap_.borra_con_fondo && (origen_columna_ + Columnas == ancho_ || cap_.borra_celdas);
  std::optional<RenderTerminal> antes;
  if (puede_borrar) antes.emplace(*this);
  const std::size_t inicio = marco_.size();
  if (!frente_valido_)
    pinta_todo(p);
  else
    pinta_cambios(p, &d);
  if (!antes || marco_.size() - inicio <= static_cast<std::size_t>(secuencias::MenorBorradoDeRegion)) return;
  std::array<int, 128> blancos{};
  for (int y = 1; y <= Filas; ++y)
    for (int x = 1; x <= Columnas; ++x)
      if (p.celda(x, y).caracter == ' ') ++blancos[sin_parpadeo(p.celda(x, y).atributo)];
  for (int k = 0; k < ColoresDeBorradoProbados; ++k) {
    const auto mayor = std::max_element(blancos.begin(), blancos.end());
    if (*mayor == 0) break;
    const auto atributo = static_cast<std::uint8_t>(mayor - blancos.begin());
    *mayor = 0;
    RenderTerminal otro = *antes;
    otro.pinta_borrando(p, atributo);
    if (otro.marco_.size() < marco_.size()) *this = std::move(otro);
  }
}

// The terminal cleared in its own colours, G0 in ASCII, the cursor visible: what every whole
// repaint starts from (and nothing shows around the region).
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
  for (auto& fila : frente_) fila.fill(Ignota);
  pinta_cambios(p, nullptr);
  frente_valido_ = true;
}

// The region erased in the colours of the attribute, then every cell that is not a blank of
// it. Each row's cells from the region's left edge: EL where the region reaches the
// terminal's right edge, ECH otherwise. (Not ED 2 for the whole terminal: some emulators, pyte
// among them, leave the cells never written before in their default colours.)
void RenderTerminal::pinta_borrando(const Pantalla& p, std::uint8_t atributo) {
  const bool toda = ancho_ == Columnas && alto_ == Filas;
  if (!frente_valido_) {
    if (toda) {
      juego_normal();
      if (cap_.muestra_cursor) marco_ += MuestraCursor;
      color_ = ColorDesconocido;
      fila_ = columna_ = Desconocido;
      ++contadores_.repintados;
    } else {
      borra_para_repintar();
    }
  }
  color(atributo);
  const bool hasta_el_borde = origen_columna_ + Columnas == ancho_;
  for (int y = 1; y <= Filas; ++y) {
    situa(fila_terminal(y), columna_terminal(1));
    secuencias::borra_fila_de_region(marco_, hasta_el_borde);
  }
  for (auto& fila : frente_) fila.fill(vista(Celda{' ', atributo}));
  frente_valido_ = true;
  pinta_cambios(p, nullptr);
}

// The cells that the operation wrote (all of them without d) and that differ from what the
// terminal shows.
void RenderTerminal::pinta_cambios(const Pantalla& p, const Cambios* d) {
  for (int y = 1; y <= Filas; ++y) {
    const int desde = d != nullptr ? d->filas[y - 1].desde : 0;
    const int hasta = d != nullptr ? d->filas[y - 1].hasta : Columnas;
    for (int i = desde; i < hasta; ++i) {
      const Celda& c = p.celda(i + 1, y);
      if (vista(c) == frente_[y - 1][i]) continue;
      pinta_celda(i + 1, y, c);
    }
  }
}

// The terminal's columns [desde, hasta) of row fila written again as the terminal shows them,
// in bytes: possible where they are known cells of the region in the colours last sent, whose
// glyphs need no change of character set.
bool RenderTerminal::reescritura(int fila, int desde, int hasta, std::string& bytes) const {
  const int y = fila - origen_fila_;
  if (y < 1 || y > Filas || color_ < 0 || !frente_valido_) return false;
  bytes.clear();
  for (int c = desde; c < hasta; ++c) {
    const int x = c - origen_columna_;
    if (x < 1 || x > Columnas) return false;
    const Celda& f = frente_[y - 1][x - 1];
    if (f.atributo != color_) return false;  // an unknown cell's never is
    if (cap_.juego == JuegoCaracteres::Utf8) {
      bytes += glifo_utf8(f.caracter);
    } else {
      const GlifoSinUtf8 g = glifo_sin_utf8(f.caracter, cap_.juego, cap_.graficos_dec);
      if (g.dec != en_dec_) return false;
      bytes += static_cast<char>(g.byte);
    }
  }
  return true;
}

void RenderTerminal::pinta_celda(int x, int y, const Celda& c) {
  situa(fila_terminal(y), columna_terminal(x));
  color(c.atributo);
  glifo(c.caracter);
  frente_[y - 1][x - 1] = vista(c);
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
// it stands: an absolute position (always safe), or, from a known row, a move to the row (if
// another) and then along it. Empty when it is there already.
std::string RenderTerminal::movimiento(int fila, int columna) const {
  if (fila_ == fila && columna_ == columna) return {};
  std::string mejor = posicion_absoluta(fila, columna);
  if (fila_ == Desconocido) return mejor;
  // Past the last column the terminal waits to wrap: the column is not known.
  const bool columna_conocida = columna_ != Desconocido && columna_ >= 1 && columna_ <= ancho_;
  if (fila == fila_) {
    quedate_con_la_corta(mejor, movimiento_en_la_fila(fila, columna, columna_conocida));
    return mejor;
  }
  // CUU, CUD and VPA keep the column; LF keeps it where the terminal sends bytes as they are.
  std::string v = fila > fila_ ? secuencia(fila - fila_, 'B') : secuencia(fila_ - fila, 'A');
  if (cap_.fila_absoluta) quedate_con_la_corta(v, secuencia(fila, 'd'));
  quedate_con_la_corta(mejor, v + movimiento_en_la_fila(fila, columna, columna_conocida));
  if (fila > fila_) {
    // LF never scrolls here: every row of the region is a row of the terminal.
    const std::string lf(static_cast<std::size_t>(fila - fila_), '\n');
    const std::string h = movimiento_en_la_fila(fila, columna, columna_conocida && lf_conserva_columna_);
    // CR first where the move along the row starts with it: CR LF, as a line end is written.
    quedate_con_la_corta(mejor, !h.empty() && h[0] == '\r' ? "\r" + lf + h.substr(1) : lf + h);
  }
  return mejor;
}

// Along the row, from the cursor's column when it is known: CR to column 1; the column itself
// (CHA, where the terminal has it), or CR and forward, or CR and the row's first cells written
// again; forward by a count, or over the cells in between written again; back by a count, or
// BS for up to three (never past column 1).
std::string RenderTerminal::movimiento_en_la_fila(int fila, int columna, bool columna_conocida) const {
  if (columna_conocida && columna == columna_) return {};
  if (columna == 1) return "\r";
  std::string mejor = cap_.columna_absoluta ? secuencia(columna, 'G') : "\r" + secuencia(columna - 1, 'C');
  quedate_con_la_corta(mejor, "\r" + secuencia(columna - 1, 'C'));
  std::string r;
  if (columna_conocida && columna > columna_) {
    quedate_con_la_corta(mejor, secuencia(columna - columna_, 'C'));
    if (reescritura(fila, columna_, columna, r)) quedate_con_la_corta(mejor, r);
  } else if (columna_conocida) {
    quedate_con_la_corta(mejor, secuencia(columna_ - columna, 'D'));
    if (columna_ - columna <= 3)
      quedate_con_la_corta(mejor, std::string(static_cast<std::size_t>(columna_ - columna), '\b'));
  }
  if (reescritura(fila, 1, columna, r)) quedate_con_la_corta(mejor, "\r" + r);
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

// The colours of an attribute, as the terminal shows them: the exact VGA colours in 24-bit
// colour, the 16 ANSI colours, the 8 with bold for the bright half, or (without colours)
// reverse video and bold.
void RenderTerminal::color(std::uint8_t atributo) {
  const int a = sin_parpadeo(atributo);
  if (color_ == a) return;
  if (cap_.colores == Colores::Directo || cap_.colores == Colores::Dieciseis) {
    secuencias::colores(marco_, color_, atributo, cap_.colores == Colores::Directo);
    ++contadores_.cambios_color;
  } else {
    agrega_atributos(a);
  }
  color_ = a;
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

// The luma of ITU-R BT.709 (Rec. 709), Y = 0.2126 R + 0.7152 G + 0.0722 B, in ten-thousandths:
// which of a cell's two colours looks the lighter.
constexpr int LumaRojo709 = 2126;
constexpr int LumaVerde709 = 7152;
constexpr int LumaAzul709 = 722;
static_assert(LumaRojo709 + LumaVerde709 + LumaAzul709 == 10000);

int luminancia(int color) {
  const Rgb& c = ColoresVga[color];
  return LumaRojo709 * c.r + LumaVerde709 * c.g + LumaAzul709 * c.b;
}

Aspecto aspecto_de(int a, const Capacidades& cap) {
  Aspecto r;
  const int tinta = tinta_de(a);
  const int fondo = fondo_de(a);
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
  const bool desde_cero = color_ == ColorDesconocido || (antes.negrita && !nuevo.negrita) ||
                          (antes.inverso && !nuevo.inverso);
  const Aspecto base = desde_cero ? Aspecto{} : antes;
  std::string p;
  auto agrega = [&p](int n) {
    if (!p.empty()) p += ';';
    secuencias::numero(p, n);
  };
  if (desde_cero && color_ != ColorPorDefecto) agrega(0);
  if (nuevo.negrita && !base.negrita) agrega(1);
  if (nuevo.inverso && !base.inverso) agrega(7);
  if (nuevo.tinta != base.tinta) agrega(30 + nuevo.tinta);
  if (nuevo.fondo != base.fondo) agrega(40 + nuevo.fondo);
  if (p.empty()) return;
  marco_ += secuencias::Csi;
  marco_ += p;
  marco_ += 'm';
  ++contadores_.cambios_color;
}

}  // namespace consola
