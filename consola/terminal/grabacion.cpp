// grabacion.cpp: the run recorded as an asciicast (see grabacion.h).
#include "grabacion.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "asciicast.h"
#include "pantalla.h"
#include "senales.h"

namespace consola::terminal {

namespace {

// The recording's state. No object with a destructor: the end runs from atexit, while
// static objects are being destroyed.
int fd_grabacion = -1;
int fallo_grabacion = 0;        // the errno of the write that failed, 0 while none did
const char* ruta_grabacion = nullptr;  // argv's own string, alive for the whole run
Instante comienzo = 0;
Instante ultimo = 0;            // the time of the last event, from the start
std::int64_t marca_unix = 0;    // the start's Unix time, for the header
int ancho_grabado = 0;          // the size the player has now; 0 before the header
int alto_grabado = 0;

void escribe(const std::string& linea) {
  if (fd_grabacion < 0) return;
  if (escribe_todo(fd_grabacion, linea)) return;
  fallo_grabacion = errno != 0 ? errno : EIO;
  ::close(fd_grabacion);
  fd_grabacion = -1;
}

// The time of an event at t, from the start: never before the event before it, as a
// player expects them in order.
Instante momento(Instante t) {
  ultimo = std::max(ultimo, t - comienzo);
  return ultimo;
}

// The terminal's size at t: the header at the first event, a resize event when it changed.
void medida(int ancho, int alto, Instante t) {
  if (ancho_grabado == 0)
    escribe(cabecera_asciicast(ancho, alto, "compu1", marca_unix));
  else if (ancho != ancho_grabado || alto != alto_grabado)
    escribe(evento_medida(momento(t), ancho, alto));
  ancho_grabado = ancho;
  alto_grabado = alto;
}

}  // namespace

bool abre_grabacion(const char* ruta) {
  const int fd = ::open(ruta, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  fd_grabacion = fd;
  ruta_grabacion = ruta;
  comienzo = ahora();
  marca_unix = static_cast<std::int64_t>(std::time(nullptr));
  return true;
}

bool grabando() { return fd_grabacion >= 0; }

void graba_salida(std::string_view bytes, Instante t, int ancho, int alto) {
  if (fd_grabacion < 0 || bytes.empty()) return;
  medida(ancho, alto, t);
  escribe(evento_salida(momento(t), bytes));
}

void graba_tono(unsigned hz, Instante t) {
  if (fd_grabacion < 0) return;
  // Before any frame (none has been sent yet): the program's own size.
  if (ancho_grabado == 0) medida(Columnas, Filas, t);
  escribe(evento_marca(momento(t), etiqueta_tono(hz)));
}

void termina_grabacion(std::string_view ultimos, int ancho, int alto) {
  graba_salida(ultimos, ahora(), ancho, alto);
  // A run that never drew (no terminal) still leaves a recording a player takes.
  if (fd_grabacion >= 0 && ancho_grabado == 0) medida(Columnas, Filas, 0);
  if (fd_grabacion >= 0) {
    ::close(fd_grabacion);
    fd_grabacion = -1;
  }
  if (fallo_grabacion == 0) return;
  // As the program's other messages: in Spanish, the reason in the user's language.
  const locale_t idioma = newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(0));
  std::string linea = program_invocation_short_name;
  linea += ": la grabación en ";
  linea += ruta_grabacion;
  linea += " se detuvo: ";
  linea += idioma != static_cast<locale_t>(0) ? strerror_l(fallo_grabacion, idioma)
                                              : std::strerror(fallo_grabacion);
  linea += '\n';
  if (idioma != static_cast<locale_t>(0)) freelocale(idioma);
  escribe_todo(2, linea);
  fallo_grabacion = 0;
}

}  // namespace consola::terminal
