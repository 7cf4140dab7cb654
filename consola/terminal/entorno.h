// entorno.h: what the terminal says of itself, read at start: the locale's character set,
// TERM's entry in the terminfo database, COLORTERM. What they mean for the renderer is
// decided by capacidades.h's decide, which is pure.
#pragma once

#include <optional>
#include <string>

#include "capacidades.h"

namespace consola::terminal {

// Reads what the decision needs: the locale's character set (the process's own locale is
// left as it was), TERM's terminfo entry (setupterm, on fd) and the environment.
Decision lee_entorno(int fd);
// The entry of one TERM in the terminfo database, or nothing.
std::optional<EntradaTerminfo> lee_terminfo(const char* term, int fd);
// nl_langinfo(CODESET) under the locale the environment asks for.
std::string codeset_del_locale();

}  // namespace consola::terminal
