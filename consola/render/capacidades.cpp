// capacidades.cpp: what the terminal can do (see capacidades.h).
#include "capacidades.h"

#include <cctype>

namespace consola {

namespace {

std::string en_minusculas(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c != '-' && c != '_') r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool empieza(std::string_view s, std::string_view prefijo) { return s.substr(0, prefijo.size()) == prefijo; }

// The renderer's cursor position is ECMA-48's CUP, ESC [ row ; column H; an entry whose cup
// is another (an ADM-3A's, a Wyse's) names a terminal that would not understand its moves.
bool cup_ansi(std::string_view cup) { return empieza(cup, "\x1b[") && cup.find('H') != std::string_view::npos; }

// The alternate set is DEC Special Graphics when acsc maps the VT100 characters the renderer
// uses (the lines, the checker-board) to themselves, and smacs switches to it.
bool alterno_es_dec(const EntradaTerminfo& e) {
  if (e.smacs.empty()) return false;
  for (char c : std::string_view("aqxlkmjtuvwn")) {
    bool propio = false;
    for (std::size_t i = 0; i + 1 < e.acsc.size(); i += 2)
      if (e.acsc[i] == c) propio = e.acsc[i + 1] == c;
    if (!propio) return false;
  }
  return true;
}

Colores colores_de(int colores, const char* colorterm) {
  if (colores < 8) return Colores::Ninguno;
  const std::string_view ct = colorterm != nullptr ? colorterm : "";
  if (ct == "truecolor" || ct == "24bit") return Colores::Directo;
  return colores >= 16 ? Colores::Dieciseis : Colores::Ocho;
}

std::string falta_cursor(std::string_view term, std::string_view por_que) {
  std::string m = "compu1: hace falta una terminal que sitúe el cursor; ";
  if (term.empty()) {
    m += "TERM no está definida";
  } else {
    m += "TERM=";
    m += term;
    m += por_que;
  }
  return m;
}

}  // namespace

Capacidades capacidades_xterm(bool color_directo) {
  Capacidades c;
  c.colores = color_directo ? Colores::Directo : Colores::Dieciseis;
  c.borra_con_fondo = true;
  return c;
}

JuegoCaracteres juego_de_codeset(std::string_view codeset) {
  const std::string c = en_minusculas(codeset);
  if (c == "utf8") return JuegoCaracteres::Utf8;
  if (c == "iso88591" || c == "latin1") return JuegoCaracteres::Latin1;
  if (c == "iso885915" || c == "latin9") return JuegoCaracteres::Latin9;
  return JuegoCaracteres::Ascii;  // ANSI_X3.4-1968, and any set whose upper half is unknown
}

bool term_como_xterm(std::string_view term) {
  for (std::string_view familia : {"xterm", "rxvt", "screen", "tmux", "vte", "gnome", "konsole",
                                   "alacritty", "kitty", "foot", "wezterm", "st-", "putty"})
    if (empieza(term, familia)) return true;
  return term == "st";
}

Decision decide(std::string_view codeset, const char* term, const char* colorterm,
                const std::optional<EntradaTerminfo>& entrada) {
  const std::string_view t = term != nullptr ? term : "";
  if (t.empty()) return {std::nullopt, falta_cursor(t, "")};
  if (!entrada.has_value()) {
    if (!term_como_xterm(t)) return {std::nullopt, falta_cursor(t, ", que terminfo no conoce")};
    Capacidades c = capacidades_xterm(colores_de(256, colorterm) == Colores::Directo);
    c.borra_con_fondo = false;  // not every member of the family erases in colour
    c.juego = juego_de_codeset(codeset);
    return {c, {}};
  }
  const EntradaTerminfo& e = *entrada;
  if (e.cup.empty()) return {std::nullopt, falta_cursor(t, ", que no lo hace")};
  if (!cup_ansi(e.cup)) return {std::nullopt, falta_cursor(t, ", que no entiende las secuencias ANSI")};
  Capacidades c;
  c.juego = juego_de_codeset(codeset);
  c.graficos_dec = alterno_es_dec(e);
  c.colores = colores_de(e.colores, colorterm);
  c.negrita = e.negrita;
  c.inverso = e.inverso;
  c.borra_con_fondo = e.bce;
  c.columna_absoluta = e.hpa;
  c.fila_absoluta = e.vpa;
  c.borra_celdas = e.ech;
  c.muestra_cursor = e.cnorm.find("\x1b[?25h") != std::string::npos;
  return {c, {}};
}

}  // namespace consola
