// interno.h: what the parts of the console layer share among themselves.
#pragma once

#include <string_view>

namespace consola {

// Has the platform show what the last operation changed; `plano` holds the bytes of a plain
// write, if the operation was one.
void muestra_cambios(std::string_view plano);
// Before any wait: the visible cursor goes where the model's is.
void antes_de_esperar();
// Forgets the streams' state: the input buffer, its end and error state, pending output.
void reinicia_flujos();

}  // namespace consola
