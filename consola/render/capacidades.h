// capacidades.h: what the terminal can do, learnt once at start from the conventions every
// terminal program follows: the locale's character set, TERM and its terminfo entry, and
// COLORTERM. The renderer sends its own sequences (ECMA-48, as xterm and the Linux console
// read them); this record says which of them a terminal gets, how its glyphs go out and how
// many colours it shows.
//
// The decision itself (decide) is pure: it takes what the locale, the environment and the
// terminfo entry said, so that a table of cases tests it. The terminal's platform reads them
// (entorno.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cp437.h"

namespace consola {

enum class Colores {
  Ninguno,    // no colours: the characters, with reverse video and bold where it helps
  Ocho,       // SGR 30-37 and 40-47, bold for the bright foregrounds
  Dieciseis,  // the eight and the bright eight (SGR 90-97)
  Directo,    // the VGA's own colours, in 24-bit colour
};

struct Capacidades {
  // The character set the terminal shows: UTF-8, or bytes of Latin-1, Latin-9 or ASCII.
  JuegoCaracteres juego = JuegoCaracteres::Utf8;
  // DEC Special Graphics in G0 (ESC ( 0 ... ESC ( B): lines and the checker-board, for a
  // terminal without UTF-8 whose alternate set (terminfo's acsc) is that one.
  bool graficos_dec = true;
  Colores colores = Colores::Dieciseis;
  bool negrita = true;   // SGR 1 (bold)
  bool inverso = true;   // SGR 7 (reverse video)
  // Erasing fills with the current background colour (terminfo's bce).
  bool borra_con_fondo = false;
  // CHA, ESC [ n G: the column on the same row (terminfo's hpa).
  bool columna_absoluta = true;
  // VPA, ESC [ n d: the row in the same column (terminfo's vpa).
  bool fila_absoluta = true;
  // ECH, ESC [ n X: n cells erased from the cursor on (terminfo's ech).
  bool borra_celdas = true;
  // DECTCEM, ESC [ ? 25 h: the cursor made visible (part of terminfo's cnorm).
  bool muestra_cursor = true;
};

// An xterm-compatible terminal in UTF-8: what the renderer assumed before it read anything,
// and what a TERM of the xterm family gets when terminfo has no entry for it.
Capacidades capacidades_xterm(bool color_directo);

// What the terminfo database says of one TERM: only what the decision needs.
struct EntradaTerminfo {
  std::string cup;     // cursor_address, as written in the entry ("" when absent)
  int colores = -1;    // max_colors (-1 when absent)
  std::string acsc;    // acs_chars: pairs of (VT100 character, the terminal's character)
  std::string smacs;   // enter_alt_charset_mode
  std::string cnorm;   // cursor_normal
  bool hpa = false;    // column_address is present
  bool vpa = false;    // row_address is present
  bool ech = false;    // erase_chars is present
  bool bce = false;    // back_color_erase
  bool negrita = false;
  bool inverso = false;
};

// The decision: the capabilities, or why the program cannot draw on this terminal.
struct Decision {
  std::optional<Capacidades> capacidades;
  std::string motivo;  // one Spanish line for standard error, when refused (UTF-8)
};

// codeset: nl_langinfo(CODESET) under the user's locale. term: TERM (nullptr when unset).
// colorterm: COLORTERM (nullptr when unset). entrada: TERM's terminfo entry, or nothing when
// the database has none.
Decision decide(std::string_view codeset, const char* term, const char* colorterm,
                const std::optional<EntradaTerminfo>& entrada);

// The character set of a codeset's name.
JuegoCaracteres juego_de_codeset(std::string_view codeset);
// Whether a TERM without a terminfo entry names an xterm-like terminal.
bool term_como_xterm(std::string_view term);

}  // namespace consola
