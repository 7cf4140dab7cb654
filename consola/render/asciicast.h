// asciicast.h: a run written as an asciicast (asciinema's format, version 2): one line of
// JSON for the header (the size, the title, the VGA's colours as the player's theme), then
// one line an event, [seconds, code, text]. Pure: it makes the lines; whoever writes them
// (the terminal's recording, the test driver's) owns the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reloj.h"

namespace consola {

// The header line, with its line end: width and height in cells (the terminal's), the title, the theme (the
// 16 VGA colours in the order of the ANSI colour numbers, light grey on black as the
// terminal's own colours) and, when marca_unix is not negative, the start's Unix time (a
// recording meant to stay the same from one run to the next goes without).
std::string cabecera_asciicast(int ancho, int alto, std::string_view titulo,
                               std::int64_t marca_unix = -1);
// An output event ("o") at t nanoseconds from the start: the bytes sent to the terminal.
// Bytes that are not UTF-8 (a terminal in Latin-1 or Latin-9) are taken as Latin-1, since
// the format holds text.
std::string evento_salida(Instante t, std::string_view bytes);
// A resize ("r") at t: the terminal is now ancho x alto.
std::string evento_medida(Instante t, int ancho, int alto);
// A marker ("m") at t: what the player shows of a moment that has no picture (a tone).
std::string evento_marca(Instante t, std::string_view etiqueta);
// The marker's label of a tone of hz (0: the speaker stops).
std::string etiqueta_tono(unsigned hz);

// A JSON string, quotes included, of the text in `bytes` (see evento_salida).
std::string cadena_json(std::string_view bytes);

}  // namespace consola
