// codigos.h: what the web platform's read returns besides a byte, as web.cpp and the
// browser's half (teclas.js, through the generated Compu1Constantes) both take it.
#pragma once

#include "teclas.h"

namespace consola {

// Ctrl-C was typed on the page. FinDeEntrada and SinByte are the console layer's own.
inline constexpr int Interrumpido = -3;
static_assert(Interrumpido != FinDeEntrada && Interrumpido != SinByte && Interrumpido < 0);

}  // namespace consola
