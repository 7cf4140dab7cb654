// pantalla.h: the screen model. 80x25 cells, the cursor, the current text attribute and the
// two ways of writing, exactly as the PC text screen behaves. Pure: no I/O. A renderer asks it
// what changed since it last looked (toma_cambios) and shows exactly that.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace consola {

inline constexpr int Columnas = 80;
inline constexpr int Filas = 25;

struct Celda {
  std::uint8_t caracter = ' ';
  std::uint8_t atributo = 0x07;
  bool operator==(const Celda&) const = default;
};

// A text attribute's parts, as the PC's text screen reads the byte: the foreground colour
// (0-15) in bits 0-3, the background (0-7) in bits 4-6, and in bit 7 the blink, which a
// terminal here shows as nothing.
constexpr int tinta_de(int atributo) { return atributo & 0x0F; }
constexpr int fondo_de(int atributo) { return (atributo >> 4) & 0x07; }
// The attribute without its blink bit: the colours a cell shows.
constexpr std::uint8_t sin_parpadeo(int atributo) { return static_cast<std::uint8_t>(atributo & 0x7F); }
// A cell as a terminal shows it: its character in its colours. What a renderer's front buffer
// holds for each cell the terminal is known to show.
constexpr Celda vista(const Celda& c) { return Celda{c.caracter, sin_parpadeo(c.atributo)}; }
// What a front buffer holds where the terminal's cell is not known: a cell no terminal shows
// (its blink bit set), so that it equals the view of no model cell.
inline constexpr Celda Ignota{0, 0xFF};
static_assert(vista(Ignota) != Ignota);

struct Posicion {
  int x = 1;  // column, 1..80
  int y = 1;  // row, 1..25
  bool operator==(const Posicion&) const = default;
};

// The plain write of one byte with the cursor in column x, as the PC's console does it: what
// the byte does, how many cells it writes and the column it leaves the cursor in. The model
// follows it, and so does a terminal's teletype output of the same bytes.
struct PasoPlano {
  enum class Accion {
    Retorno,   // CR: to column 1
    Baja,      // LF: one row down, the same column
    Blancos,   // TAB: blanks up to the next stop (columns 9, 17 ... 73), or to the row's end
    Atras,     // BS: one column left, not past column 1; nothing erased
    Campana,   // BEL: the bell; the cursor stays
    Caracter,  // any other byte: its glyph in the cell, the cursor one column right
  };
  Accion accion;
  int celdas = 0;   // cells written
  int columna = 1;  // the column after it; 81 means past the last: on to the next row's first
  bool pasa_de_linea() const { return columna > Columnas; }
};
PasoPlano paso_plano(int x, std::uint8_t byte);

// What changed since the renderer last looked: for each row, the span of columns written
// (0-based, [desde, hasta)), empty when desde >= hasta.
struct Cambios {
  struct Tramo {
    int desde = Columnas;
    int hasta = 0;
    bool vacio() const { return desde >= hasta; }
  };
  std::array<Tramo, Filas> filas{};
  bool cursor_movido = false;
  int campanas = 0;  // BEL bytes written since the last look
};

class Pantalla {
 public:
  Pantalla();

  // The screen operations of the console.
  void clrscr();
  void gotoxy(int x, int y);
  void textcolor(int c);
  void textbackground(int c);
  // Attribute write (cprintf): BEL, BS, LF and CR act; every other byte takes a cell with the
  // current text attribute; wrap at column 80 and scroll at row 25 in the current attribute.
  void escribe_atributo(std::string_view texto);
  // Plain write (cout, echo): CR, LF, TAB, BEL and BS act; every other byte changes only the
  // cell's character; wrap at column 80 and scroll at row 25.
  void escribe_plano(std::string_view texto);
  void escribe_plano(std::uint8_t byte);
  // The echo of Backspace: the cursor moves back onto the last character typed and blanks it
  // (keeping its colours), to the end of the row above when the typing had wrapped there.
  // Over a Tab's echo it goes back over all its blanks (celdas of them).
  void borra_eco(int celdas = 1);

  // Start-up state: the cursor where the program found it and the attribute under it.
  void situa_inicio(Posicion cursor, std::uint8_t atributo);

  const Celda& celda(int x, int y) const { return celdas_[y - 1][x - 1]; }
  Posicion cursor() const { return cursor_; }
  std::uint8_t atributo() const { return atributo_; }
  // True until the first clrscr, gotoxy or attribute write: only plain text has been written
  // at the cursor the program found, so a terminal may show it as ordinary teletype output.
  bool teletipo() const { return teletipo_; }

  // Returns what changed since the last call, and forgets it.
  Cambios toma_cambios();

 private:
  void marca_todo();
  void escribe_celda(std::uint8_t byte, bool con_atributo);
  void baja_linea();
  // Up one row; the new bottom row is blanks in the current text attribute.
  void desplaza();
  void marca_cambio(int x, int y);

  std::array<std::array<Celda, Columnas>, Filas> celdas_{};
  Posicion cursor_{};
  std::uint8_t atributo_ = 0x07;
  bool teletipo_ = true;
  Cambios cambios_{};
};

}  // namespace consola
