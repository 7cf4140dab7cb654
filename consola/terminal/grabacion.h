// grabacion.h: the run recorded as it goes, as an asciicast (asciicast.h), when the command
// line asks for it (compu1 --graba FICHERO, opciones.cpp). Every frame the terminal is sent
// is written as an output event at its time, with the same bytes, and every change of the
// speaker as a marker; the header has the terminal's size at the first frame (80x25 on a
// terminal of that size; a larger one shows the screen centred, as the terminal did), a
// later size a resize event. The terminal gets the same bytes as without it. The file is
// written with one write an event, so that a run cut short (a signal, a crash) leaves every
// event before the cut.
//
// A write that fails (a full disk) ends the recording, not the program: nothing more is
// written to it, and the end of the program says so on standard error once the terminal is
// given back.
#pragma once

#include <string_view>

#include "reloj.h"

namespace consola::terminal {

// Opens ruta for the recording (created, or emptied, as a shell's > would); the run's time
// counts from now. False with errno set when the file cannot be opened: nothing else has
// happened then.
bool abre_grabacion(const char* ruta);
// Whether a recording is being made (and has not failed).
bool grabando();
// The bytes of a frame, as written from t on to the terminal, of ancho x alto.
void graba_salida(std::string_view bytes, Instante t, int ancho, int alto);
// A change of the speaker at t (0 Hz: it stops); placed no earlier than the last event.
void graba_tono(unsigned hz, Instante t);
// The end: the bytes that gave the terminal back, as the last event; the file closed. After
// a failed write, one line on standard error with the file and the reason.
void termina_grabacion(std::string_view ultimos, int ancho, int alto);

}  // namespace consola::terminal
