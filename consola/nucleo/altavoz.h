// altavoz.h: the speaker. The PC drives it from a timer whose 1193181 Hz clock is divided by
// a whole number, so a tone of f Hz sounds at 1193181 / (1193181 / f) Hz.
//
// The real speaker plays a square wave through ALSA from its own thread; these calls only
// change a shared tone state and never block. Without a sound device, silence.
#pragma once

#include <cstdint>

#include "reloj.h"

namespace consola {

inline constexpr unsigned RelojTemporizadorHz = 1193181;

// Starts or re-pitches the tone; hz is 19 or more. The first tone starts the audio thread,
// which opens the device. Called from the program's one thread, like altavoz_calla.
// `cuando` is the instant on the monotonic clock that the change stands for: the program's
// time, which is the deadline of the wait it follows at once, even when the thread woke from
// that wait late. Never after now; by default, now.
void altavoz_suena(unsigned hz, Instante cuando);
inline void altavoz_suena(unsigned hz) { altavoz_suena(hz, ahora()); }
// Silences it.
void altavoz_calla(Instante cuando);
inline void altavoz_calla() { altavoz_calla(ahora()); }
// Starts the audio thread ahead of the first tone, which then sounds as soon as any later
// one: the thread opens the device once and closes it, then sleeps until a tone. Called
// by the terminal platform's start once the end is registered (plataforma.h, step 5);
// nothing when the speaker has started already.
void altavoz_prepara();
// Stops the audio thread and closes the device, once what was commanded has been heard (the
// third step of the program's end, termina_programa, to which the thread gives it when it
// starts). Safe when nothing was opened and when called again; the speaker stays silent
// after it.
void altavoz_cierra();

// ---- For the benchmarks and tests ---------------------------------------------------------

// The ALSA device that the speaker opens at its first tone: "default", unless this names
// another one before that tone. The program itself never calls it.
void altavoz_usa_dispositivo(const char* nombre);

// What the audio thread has found and measured so far.
struct MedidaAltavoz {
  bool con_alsa = false;  // this build plays through ALSA (false: the silent speaker)
  bool abierto = false;  // a device was opened and set up (it may have failed since)
  bool activo = false;   // the audio thread is running and taking the speaker's changes
  unsigned periodo_muestras = 0;
  unsigned bufer_muestras = 0;
  // A change is rendered into the stream at its instant plus this.
  std::int64_t latencia_ns = 0;
  // For the last tone started from silence: from the call to its first sample reaching the
  // device's output, as the device reports it (-1 before any).
  std::int64_t retardo_ns = -1;
  std::int64_t muestras_escritas = 0;
  unsigned recuperaciones = 0;  // underruns and suspends recovered from
  unsigned paradas = 0;    // times the stream was stopped in a silence
  unsigned aperturas = 0;  // times the device was opened (again after a long silence)
  unsigned cierres = 0;    // times it was closed in a long silence
  unsigned perdidas = 0;   // times it failed (a server gone, a stall) and was closed
  bool tiempo_real = false;  // the audio thread runs with real-time scheduling
};
MedidaAltavoz altavoz_medida();

}  // namespace consola
