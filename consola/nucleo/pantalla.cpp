// pantalla.cpp: the screen model (see pantalla.h).
#include "pantalla.h"

namespace consola {

namespace {
constexpr std::uint8_t Bel = 7;
constexpr std::uint8_t Bs = 8;
constexpr std::uint8_t Tab = 9;
constexpr std::uint8_t Lf = 10;
constexpr std::uint8_t Cr = 13;
constexpr int TabuladorCada = 8;
}  // namespace

Pantalla::Pantalla() { marca_todo(); }

void Pantalla::situa_inicio(Posicion cursor, std::uint8_t atributo) {
  // A position outside the screen leaves the cursor as it was, since cells are indexed with
  // cursor_ unchecked. The attribute is taken over either way.
  if (cursor.x >= 1 && cursor.x <= Columnas && cursor.y >= 1 && cursor.y <= Filas) cursor_ = cursor;
  // The blink bit of the cell under the cursor is not taken over.
  atributo_ = sin_parpadeo(atributo);
  for (auto& fila : celdas_)
    for (Celda& c : fila) c.atributo = atributo_;
  cambios_.cursor_movido = true;
}

void Pantalla::clrscr() {
  for (auto& fila : celdas_)
    for (Celda& c : fila) c = Celda{' ', atributo_};
  cursor_ = Posicion{};
  teletipo_ = false;
  marca_todo();
}

void Pantalla::gotoxy(int x, int y) {
  // The text window is the whole screen; a position outside it is ignored.
  if (x < 1 || x > Columnas || y < 1 || y > Filas) return;
  cursor_ = Posicion{x, y};
  teletipo_ = false;
  cambios_.cursor_movido = true;
}

void Pantalla::textcolor(int c) {
  // The mask 0x8F lets c set the blink bit along with the foreground, and a c below 128 clears it.
  // With 0x17, textcolor(142) gives 0x10 | 0x8E = 0x9E.
  atributo_ = static_cast<std::uint8_t>((atributo_ & 0x70) | (c & 0x8F));
}

void Pantalla::textbackground(int c) {
  // Just the low three bits of c survive, so 9 acts as 1: 9 * 16 = 0x90, and 0x90 & 0x70 = 0x10.
  // Foreground and blink stay.
  atributo_ = static_cast<std::uint8_t>((atributo_ & 0x8F) | ((c * 16) & 0x70));
}

void Pantalla::escribe_atributo(std::string_view texto) {
  teletipo_ = false;
  for (char ch : texto) {
    const auto byte = static_cast<std::uint8_t>(ch);
    switch (byte) {
      case Bel: ++cambios_.campanas; break;
      case Bs:
        if (cursor_.x > 1) --cursor_.x;
        break;
      case Lf:
        ++cursor_.y;
        if (cursor_.y > Filas) {
          desplaza();
          cursor_.y = Filas;
        }
        break;
      case Cr: cursor_.x = 1; break;
      // TAB has no case here, so it lands in a cell as a glyph, unlike in the plain write.
      default: escribe_celda(byte, true); break;
    }
  }
  cambios_.cursor_movido = true;
}

void Pantalla::escribe_plano(std::string_view texto) {
  for (char ch : texto) escribe_plano(static_cast<std::uint8_t>(ch));
}

PasoPlano paso_plano(int x, std::uint8_t byte) {
  using A = PasoPlano::Accion;
  switch (byte) {
    case Cr: return {A::Retorno, 0, 1};
    case Lf: return {A::Baja, 0, x};
    case Tab: {
      // Tab stops every 8 columns, counted from the start of the row.
      const int blancos = TabuladorCada - (x - 1) % TabuladorCada;
      return {A::Blancos, blancos, x + blancos};
    }
    case Bel: return {A::Campana, 0, x};
    case Bs: return {A::Atras, 0, x > 1 ? x - 1 : 1};
    default: return {A::Caracter, 1, x + 1};
  }
}

void Pantalla::escribe_plano(std::uint8_t byte) {
  const PasoPlano paso = paso_plano(cursor_.x, byte);
  switch (paso.accion) {
    case PasoPlano::Accion::Retorno:
    case PasoPlano::Accion::Atras: cursor_.x = paso.columna; break;
    case PasoPlano::Accion::Baja: baja_linea(); break;
    case PasoPlano::Accion::Campana: ++cambios_.campanas; break;
    case PasoPlano::Accion::Blancos:
      // escribe_celda moves the cursor and wraps by itself, so paso.columna is not applied here or
      // for an ordinary character.
      for (int i = 0; i < paso.celdas; ++i) escribe_celda(' ', false);
      break;
    case PasoPlano::Accion::Caracter: escribe_celda(byte, false); break;
  }
  cambios_.cursor_movido = true;
}

// Steps back before blanking, as the cursor stands one past the last echo. From column 1 it goes
// to column 80 of the row above; at the top left corner it stops early.
void Pantalla::borra_eco(int celdas) {
  for (int i = 0; i < celdas; ++i) {
    if (cursor_.x > 1) {
      --cursor_.x;
    } else if (cursor_.y > 1) {
      cursor_ = Posicion{Columnas, cursor_.y - 1};
    } else {
      return;
    }
    celdas_[cursor_.y - 1][cursor_.x - 1].caracter = ' ';
    marca_cambio(cursor_.x, cursor_.y);
    cambios_.cursor_movido = true;
  }
}

void Pantalla::escribe_celda(std::uint8_t byte, bool con_atributo) {
  Celda& c = celdas_[cursor_.y - 1][cursor_.x - 1];
  c.caracter = byte;
  if (con_atributo) c.atributo = atributo_;
  marca_cambio(cursor_.x, cursor_.y);
  // The wrap happens at once, not at the next character: a write at column 80 of row 25 scrolls
  // immediately. The cursor thus stays a valid cell index between writes.
  if (++cursor_.x > Columnas) {
    cursor_.x = 1;
    baja_linea();
  }
}

void Pantalla::baja_linea() {
  if (++cursor_.y > Filas) {
    // Both kinds of write bring in the new bottom row in the current text attribute (the
    // colour of a plain write's new row is not fixed by the PC; this is the natural choice).
    desplaza();
    cursor_.y = Filas;
  }
}

void Pantalla::desplaza() {
  // Runs from the top down, so each row is copied before it is overwritten.
  for (int f = 0; f + 1 < Filas; ++f) celdas_[f] = celdas_[f + 1];
  for (Celda& c : celdas_[Filas - 1]) c = Celda{' ', atributo_};
  marca_todo();
}

// Widens the row's one span to take in x, turning 1-based columns into a half-open range. Writes
// at columns 3 and 70 give [2, 70), untouched cells between them included.
void Pantalla::marca_cambio(int x, int y) {
  Cambios::Tramo& t = cambios_.filas[y - 1];
  if (x - 1 < t.desde) t.desde = x - 1;
  if (x > t.hasta) t.hasta = x;
}

void Pantalla::marca_todo() {
  for (Cambios::Tramo& t : cambios_.filas) t = Cambios::Tramo{0, Columnas};
  cambios_.cursor_movido = true;
}

Cambios Pantalla::toma_cambios() {
  Cambios d = cambios_;
  // The fresh Cambios has empty spans (80 to 0) and no bells, so a caller that drops the result
  // loses those changes.
  cambios_ = Cambios{};
  return d;
}

}  // namespace consola
