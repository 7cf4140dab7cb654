// entorno.cpp: what the terminal says of itself (see entorno.h).
#include "entorno.h"

#include <langinfo.h>
#include <locale.h>
// ncurses' low-level terminfo interface (libtinfo): setupterm and the tiget* functions.
#include <term.h>

#include <cstdlib>

namespace consola::terminal {

std::string codeset_del_locale() {
  // Only to read the name: the program's own locale stays the "C" it started with, so that no
  // classification of the code page's bytes changes.
  const char* antes = setlocale(LC_CTYPE, nullptr);
  const std::string guardado = antes != nullptr ? antes : "C";
  std::string codeset = "ANSI_X3.4-1968";
  if (setlocale(LC_CTYPE, "") != nullptr) codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, guardado.c_str());
  return codeset;
}

std::optional<EntradaTerminfo> lee_terminfo(const char* term, int fd) {
  int error = 0;
  if (term == nullptr || *term == '\0' || setupterm(term, fd, &error) != 0) return std::nullopt;
  auto cadena = [](const char* nombre) -> std::string {
    const char* s = tigetstr(nombre);
    return s != nullptr && s != reinterpret_cast<const char*>(-1) ? s : "";
  };
  EntradaTerminfo e;
  e.cup = cadena("cup");
  e.colores = tigetnum("colors");
  e.acsc = cadena("acsc");
  e.smacs = cadena("smacs");
  e.cnorm = cadena("cnorm");
  e.hpa = !cadena("hpa").empty();
  e.vpa = !cadena("vpa").empty();
  e.ech = !cadena("ech").empty();
  e.bce = tigetflag("bce") > 0;
  e.negrita = !cadena("bold").empty();
  e.inverso = !cadena("rev").empty();
  del_curterm(cur_term);
  cur_term = nullptr;
  return e;
}

Decision lee_entorno(int fd) {
  const char* term = std::getenv("TERM");
  return decide(codeset_del_locale(), term, std::getenv("COLORTERM"), lee_terminfo(term, fd));
}

}  // namespace consola::terminal
