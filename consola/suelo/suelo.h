// suelo.h: the floor of a terminal renderer that never defers a write. Fed with the program's
// own operations as the screen model sees them (the model after each one and what it
// changed), it counts the fewest bytes any renderer must send to show each operation before
// the operation returns:
// - the glyphs (UTF-8) of the cells whose glyph or colours the operation changed on the
//   terminal;
// - before each of them, the cheapest cursor move from where the terminal's cursor stands:
//   an absolute position (CUP), a column (CHA, HPA) or a row (VPA), a relative move with its
//   count (CUF, CUB, CUU, CUD), BS, CR, LF, a row move followed by a column move, or the
//   unchanged cells in between written again when they already have the colours last sent;
// - the cheapest colour change (SGR) where the cell's colours differ from the last sent;
// - the cursor where the model's stands at every wait (a delay, a sleep, a keyboard read);
// - where the terminal erases with the current background (bce), the cheapest of that and,
//   for every colour of blank the model holds, the colours of that blank, an erase of each
//   row of the region (EL where the region reaches the terminal's right edge, ECH otherwise),
//   then the cells that are not that blank. Not ED 2: some emulators (pyte among them) leave
//   the cells never written before in their default colours, so no renderer may count on it.
// Each sequence costs the bytes the renderer's own spelling of it has (secuencias.h); which
// sequences to send, the floor decides for itself.
// Cells go in the order the model holds them (row by row, left to right), each move the
// cheapest from the cursor the previous cell left. The terminal's cursor after writing into
// its last column waits to wrap: its column then counts as unknown.
// Pure: no I/O. The benchmark of the real program prints these figures beside the bytes that
// the renderer sent.
#pragma once

#include <array>
#include <cstdint>

#include "pantalla.h"

namespace consola {

struct CuentaSuelo {
  std::uint64_t glifos = 0;       // bytes of glyphs
  std::uint64_t movimientos = 0;  // bytes of cursor moves
  std::uint64_t colores = 0;      // bytes of SGR
  std::uint64_t borrados = 0;     // bytes of erases (and the clearing of a larger terminal)
  std::uint64_t celdas = 0;       // cells sent
  std::uint64_t total() const { return glifos + movimientos + colores + borrados; }
};

class Suelo {
 public:
  // A terminal of ancho x alto (at least 80x25) with the model's region centred in it, as the
  // renderer places it; colours in 24 bits or the 16 ANSI ones; whether it erases in colour.
  Suelo(int ancho, int alto, bool color_directo, bool borra_con_fondo);

  // One console operation: the model after it and what it changed. Until the model leaves its
  // teletype state nothing is counted (the banner is console text, not cells).
  void operacion(const Pantalla& p, const Cambios& d);
  // A wait: the terminal's cursor must stand where the model's does.
  void espera(const Pantalla& p);
  // The terminal no longer shows what it showed (a resize, a resume): the next operation
  // paints every cell of the region again.
  void invalida();

  const CuentaSuelo& cuenta() const { return cuenta_; }

  // The costs themselves, for the tests. Terminal rows and columns from 1; a row or column
  // of Desconocido is unknown.
  static constexpr int Desconocido = -1;
  static constexpr int ColorPorDefecto = -2;  // after SGR 0
  int bytes_movimiento(int fila, int columna) const;
  int bytes_color(int atributo) const;
  void situa_cursor(int fila, int columna, int color) {
    fila_ = fila;
    columna_ = columna;
    color_ = color;
  }

 private:
  struct Estado {
    int fila, columna, color;
  };
  int fila_terminal(int y) const { return origen_fila_ + y; }
  int columna_terminal(int x) const { return origen_columna_ + x; }
  int reescritura(int fila, int desde, int hasta) const;
  // Sends the cells of the model that differ from the front buffer, among those of d (or all
  // of them); returns the bytes and leaves the state after it.
  CuentaSuelo envia(const Pantalla& p, const Cambios* d);
  CuentaSuelo borra_y_envia(const Pantalla& p, std::uint8_t atributo);

  int ancho_, alto_;
  bool color_directo_;
  bool borra_con_fondo_;
  int origen_fila_, origen_columna_;
  std::array<std::array<Celda, Columnas>, Filas> frente_{};
  bool valido_ = false;
  int fila_ = Desconocido;
  int columna_ = Desconocido;
  int color_ = Desconocido;
  CuentaSuelo cuenta_{};
};

}  // namespace consola
