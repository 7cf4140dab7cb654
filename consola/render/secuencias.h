// secuencias.h: the escape sequences that show the screen model on a terminal (ECMA-48, as
// xterm and the Linux console read them), each spelt out once. A sequence is written into a
// destination: a frame's bytes (std::string), or a Medida, which only counts them. The
// renderer (render.h) sends them; the floor (suelo.h) prices its own choice of moves, colours
// and erases with the same sequences, so that the two never disagree on what one costs while
// each decides for itself which to use. Pure, header only.
#pragma once

#include <cstddef>
#include <string_view>

#include "cp437.h"
#include "pantalla.h"

namespace consola::secuencias {

// A destination that keeps only the number of bytes written to it.
struct Medida {
  std::size_t bytes = 0;
  Medida& operator+=(char) {
    ++bytes;
    return *this;
  }
  Medida& operator+=(std::string_view s) {
    bytes += s.size();
    return *this;
  }
};

// The bytes that sequence `escribe` writes (a callable taking a destination).
template <typename Escribe>
int bytes_de(Escribe escribe) {
  Medida m;
  escribe(m);
  return static_cast<int>(m.bytes);
}

// ---- Sequences without parameters ----------------------------------------------------------
inline constexpr std::string_view Csi = "\x1b[";
// CR, LF and BS, the moves of one byte: LF keeps the column only where the terminal sends
// bytes as they are (it does not turn LF into CR LF).
inline constexpr std::string_view Retorno = "\r";
inline constexpr std::string_view BajaLinea = "\n";
inline constexpr std::string_view Retroceso = "\b";
// IND: down one row in the same column, scrolling at the bottom, whatever the terminal does
// with LF.
inline constexpr std::string_view BajaFila = "\x1b" "D";
// SGR 0: back to the terminal's own colours. ED 2: the whole terminal cleared.
inline constexpr std::string_view ColoresPorDefecto = "\x1b[0m";
inline constexpr std::string_view BorraTodo = "\x1b[2J";
// EL: the cursor's row erased from the cursor to the terminal's right edge.
inline constexpr std::string_view BorraHastaElFinal = "\x1b[K";
// DECTCEM: the cursor made visible.
inline constexpr std::string_view MuestraCursor = "\x1b[?25h";
// G0 designated as DEC Special Graphics, and back to ASCII (without UTF-8 only).
inline constexpr std::string_view GraficosDec = "\x1b(0";
inline constexpr std::string_view JuegoAscii = "\x1b(B";

// ---- Sequences with numbers ----------------------------------------------------------------

// n in decimal, n >= 0.
template <typename Destino>
void numero(Destino& d, int n) {
  char cifras[12];
  int i = 0;
  do {
    cifras[i++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (i > 0) d += cifras[--i];
}

// CSI n <final>, n left out when it is 1 (the default of every sequence used with it): CUU
// (A), CUD (B), CUF (C), CUB (D), CHA (G), VPA (d), ECH (X).
template <typename Destino>
void csi(Destino& d, int n, char final) {
  d += Csi;
  if (n != 1) numero(d, n);
  d += final;
}

// CUP: the cursor at the terminal's row and column (from 1), the defaults left out.
template <typename Destino>
void posicion(Destino& d, int fila, int columna) {
  d += Csi;
  if (fila != 1 || columna != 1) {
    numero(d, fila);
    if (columna != 1) {
      d += ';';
      numero(d, columna);
    }
  }
  d += 'H';
}

// One row of the region erased from its left edge: EL where the region reaches the
// terminal's right edge, otherwise ECH of the region's width.
template <typename Destino>
void borra_fila_de_region(Destino& d, bool hasta_el_borde) {
  if (hasta_el_borde)
    d += BorraHastaElFinal;
  else
    csi(d, Columnas, 'X');
}

// No erase of the region costs less than this: an EL for each of its rows (ECH is longer).
// A frame of no more bytes is never bettered by an erase.
inline constexpr int MenorBorradoDeRegion = Filas * static_cast<int>(BorraHastaElFinal.size());

// ---- Colours -------------------------------------------------------------------------------
// The colours last sent, when they are not an attribute's: unknown (whatever the terminal had
// set), or the terminal's own after SGR 0.
inline constexpr int ColorDesconocido = -1;
inline constexpr int ColorPorDefecto = -2;

// The SGR of an attribute's colours, in 24-bit colour (directo: the VGA's own) or the 16 ANSI
// colours, after the colours `antes` (an attribute, ColorDesconocido or ColorPorDefecto):
// only the foreground or the background when the other one stays; both, after SGR 0 where the
// terminal's state is unknown, when no attribute's colours stand. Nothing when they are the
// same. The blink bit shows as nothing.
template <typename Destino>
void colores(Destino& d, int antes, std::uint8_t atributo, bool directo) {
  const int a = sin_parpadeo(atributo);
  if (antes == a) return;
  const bool todo = antes < 0;
  const bool cambia_tinta = todo || tinta_de(antes) != tinta_de(a);
  const bool cambia_fondo = todo || fondo_de(antes) != fondo_de(a);
  auto rgb = [&d](int prefijo, const Rgb& c) {
    numero(d, prefijo);
    d += ";2;";
    numero(d, c.r);
    d += ';';
    numero(d, c.g);
    d += ';';
    numero(d, c.b);
  };
  d += Csi;
  if (antes == ColorDesconocido) d += "0;";
  if (cambia_tinta) {
    if (directo)
      rgb(38, ColoresVga[tinta_de(a)]);
    else
      numero(d, sgr_tinta(tinta_de(a)));
  }
  if (cambia_fondo) {
    if (cambia_tinta) d += ';';
    if (directo)
      rgb(48, ColoresVga[fondo_de(a)]);
    else
      numero(d, sgr_fondo(fondo_de(a)));
  }
  d += 'm';
}

}  // namespace consola::secuencias
