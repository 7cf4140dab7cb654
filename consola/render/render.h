// render.h: the renderer, of the real terminal and of the web page's xterm.js. From the
// screen model and what changed in it, the bytes that make a terminal show exactly the
// model's cells and cursor. Pure: it keeps a front buffer (what the terminal shows) and
// counters, and does no I/O; the platform writes each frame with one write.
//
// Three ways of showing the screen:
// - teletype: while the model has only seen plain text at the cursor the program found, that
//   text goes out as ordinary console output at the terminal's cursor, in the terminal's own
//   colours, and scrolls the shell's lines as the PC's console does; painted again (after the
//   message of a terminal made too small, or a suspension) it comes back at the rows where it
//   stood, in the same colours (a resize to another size of at least 80x25 leaves it as the
//   terminal keeps it);
// - cells: after that, the 80x25 cells in a region centred in the terminal, sending only the
//   cells that differ from the front buffer, the cheapest cursor move only where the next
//   cell is not where the cursor stands, colours only when they change, and the cursor where
//   the model's stands at every wait; where the terminal erases in colour, a frame that
//   leaves many blanks of one colour (a clrscr, a repaint) erases them instead, when that is
//   shorter;
// - small: while the terminal is smaller than 80x25, a short message asking for more room.
//
// What the terminal gets depends on its capabilities (capacidades.h): UTF-8 glyphs or one
// byte a cell in its character set, 24-bit, 16, 8 or no colours, the moves it has.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "capacidades.h"
#include "pantalla.h"
#include "secuencias.h"

namespace consola {

// What the renderer has sent, for a benchmark to print.
struct ContadoresRender {
  std::uint64_t bytes = 0;          // bytes of every frame
  std::uint64_t escrituras = 0;     // frames that were not empty: one write each
  std::uint64_t movimientos = 0;    // cursor moves sent
  std::uint64_t cambios_color = 0;  // colour changes (SGR sequences) sent
  std::uint64_t celdas = 0;         // cells sent
  std::uint64_t repintados = 0;     // whole-screen repaints
};

// The text shown while the terminal is too small.
inline constexpr std::string_view MensajeChica =
    "Agrande la terminal: se necesitan al menos 80×25.";

class RenderTerminal {
 public:
  enum class Modo { Teletipo, Celdas, Chica };

  // A terminal of ancho x alto with the capabilities cap; the model's cursor starts at
  // `inicio`, where the terminal's cursor stands while the teletype text starts, on the
  // terminal's row fila_inicio (0: unknown, taken as inicio.y).
  RenderTerminal(int ancho, int alto, const Capacidades& cap, Posicion inicio = Posicion{},
                 int fila_inicio = 0);
  // An xterm-compatible terminal in UTF-8: with color_directo the exact VGA colours are sent
  // as 24-bit colours, otherwise the 16 ANSI colours.
  RenderTerminal(int ancho, int alto, bool color_directo, Posicion inicio = Posicion{})
      : RenderTerminal(ancho, alto, capacidades_xterm(color_directo), inicio) {}

  // The terminal's size is now ancho x alto. A change of size moves the centred region, so
  // the next frame paints the whole screen again (or the message, when it became small).
  void redimensiona(int ancho, int alto);
  // The terminal no longer shows what the front buffer says (after a suspension): the next
  // frame clears it and paints the whole screen, or the teletype text where it stood.
  void invalida();

  // The frame while the program has no screen yet (at start, or a resize before its first
  // operation): the message when the terminal is too small, otherwise nothing.
  const std::string& marco_sin_pantalla();
  // The frame of one screen operation: what it changed (d) and the bytes of a plain write
  // (plano), which the teletype way sends as console text. The cells are on the terminal when
  // it has been written; the cursor is left where the last cell sent left it.
  const std::string& muestra(const Pantalla& p, const Cambios& d, std::string_view plano);
  // The frame before a wait: the cursor where the model's is, and whatever repaint a resize
  // or a suspension left pending.
  const std::string& actualiza(const Pantalla& p);

  // The bytes that give the terminal back: colours reset, G0 in ASCII, cursor visible (where
  // the terminal has the sequence), and the cursor at column 1 of the row below the model's
  // cursor (scrolling once when that row is below the terminal), so that the shell's prompt
  // comes under the last text. Leaves the renderer's own state alone; after sending them
  // call invalida() if the program goes on.
  std::string restauracion() const;

  // Whether a LF the renderer sends moves down in the same column (the terminal sends the
  // bytes as they are, without turning LF into CR LF): true once the platform has set it so.
  void lf_conserva_columna(bool si) { lf_conserva_columna_ = si; }

  Modo modo() const { return modo_; }
  int ancho() const { return ancho_; }
  int alto() const { return alto_; }
  // The terminal's row and column (from 1) of the model's cell (x, y).
  int fila_terminal(int y) const { return origen_fila_ + y; }
  int columna_terminal(int x) const { return origen_columna_ + x; }
  const ContadoresRender& contadores() const { return contadores_; }

 private:
  // A row or column of the terminal's cursor that is not known.
  static constexpr int Desconocido = -1;

  bool suficiente() const { return ancho_ >= Columnas && alto_ >= Filas; }
  void empieza_marco();
  const std::string& termina_marco();
  void pasa_a_celdas();
  void pasa_a_chica();
  void teletipo(std::string_view plano);
  void baja_teletipo(bool nueva_linea);
  void repinta_teletipo(const Pantalla& p);
  const std::string& marco_de(const Pantalla& p, const Cambios& d, std::string_view plano,
                              bool con_cursor);
  void pinta_celdas(const Pantalla& p, const Cambios& d);
  void borra_para_repintar();
  void pinta_todo(const Pantalla& p);
  void pinta_borrando(const Pantalla& p, std::uint8_t atributo);
  void pinta_cambios(const Pantalla& p, const Cambios* d);
  bool reescritura(int fila, int desde, int hasta, std::string& bytes) const;
  void pinta_celda(int x, int y, const Celda& c);
  void glifo(std::uint8_t caracter);
  void juego_normal();
  std::string movimiento(int fila, int columna) const;
  std::string movimiento_en_la_fila(int fila, int columna, bool columna_conocida) const;
  void situa(int fila, int columna);
  void color(std::uint8_t atributo);
  void agrega_atributos(int a);

  int ancho_;
  int alto_;
  Capacidades cap_;
  bool lf_conserva_columna_ = false;
  Modo modo_ = Modo::Teletipo;
  int origen_fila_ = 0;
  int origen_columna_ = 0;

  // The front buffer: what the terminal shows in the region, valid or not.
  std::array<std::array<Celda, Columnas>, Filas> frente_{};
  bool frente_valido_ = false;
  bool mensaje_mostrado_ = false;
  // Where the terminal's cursor stands (terminal row and column), or Desconocido. A column
  // one past the terminal's last is the pending wrap after writing into the last column.
  int fila_ = Desconocido;
  int columna_ = Desconocido;
  // The attribute of the last colours sent (without its blink bit), or
  // secuencias::ColorDesconocido or ColorPorDefecto.
  int color_ = secuencias::ColorDesconocido;
  // The teletype text's column, 1..80, as the model counts it; the terminal's row it stands
  // on; and whether any was sent.
  int columna_teletipo_ = 1;
  int fila_teletipo_ = 1;
  bool teletipo_escrito_ = false;
  // The terminal shows the teletype text as sent (false after the message asking for room
  // or a suspension: the next frame paints it again from the model).
  bool teletipo_valido_ = true;
  // The terminal's row of the model's row 0 while the teletype text stands: 0 to alto - 25.
  int desfase_teletipo_ = 0;
  // DEC Special Graphics is in G0 (without UTF-8), rather than ASCII.
  bool en_dec_ = false;
  // The message asking for room, in the terminal's character set.
  std::string mensaje_chica_;
  // The model's cursor as the last frame left it.
  Posicion cursor_modelo_{};

  std::string marco_;
  ContadoresRender contadores_{};
};

}  // namespace consola
