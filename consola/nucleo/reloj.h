// reloj.h: the monotonic clock behind delay and sleep. Waits block the thread (no busy
// waiting) until an absolute deadline, so an interrupted wait resumes without drift.
#pragma once

#include <cstdint>

namespace consola {

// Nanoseconds on the monotonic clock.
using Instante = std::int64_t;

// The units of time the layer counts in.
inline constexpr Instante NsPorMs = 1'000'000;
inline constexpr Instante NsPorSegundo = 1'000 * NsPorMs;

// Where a wait that starts at `ya` counts from. A wait that follows the previous one at once
// (within `encadena` of its deadline `plazo_anterior`, 0 when there was none) starts at that
// deadline, so that the lateness of each wake-up does not add up: 800 delays of 5 ms stay 4 s,
// as with the PC's timer. After any longer pause it starts at `ya`.
inline Instante comienzo_de_espera(Instante ya, Instante plazo_anterior, Instante encadena) {
  if (plazo_anterior > 0 && ya >= plazo_anterior && ya - plazo_anterior < encadena)
    return plazo_anterior;
  return ya;
}

// Now, on the monotonic clock.
Instante ahora();

// The waits of one program, one after another: where each starts counting, by
// comienzo_de_espera, from the deadline of the one before.
class CadenaEsperas {
 public:
  // encadena: how soon after the previous deadline a wait still continues from it.
  explicit constexpr CadenaEsperas(Instante encadena) : encadena_(encadena) {}
  // Where a wait, or a change of the speaker, made at `ya` counts from.
  Instante desde_cuando(Instante ya) const { return comienzo_de_espera(ya, plazo_, encadena_); }
  // The deadline of a wait of `duracion` made at `ya`; the next wait continues from it.
  Instante plazo(Instante duracion, Instante ya) {
    plazo_ = desde_cuando(ya) + duracion;
    return plazo_;
  }
  // Where something done at `ya` (a change of the speaker) is placed; the next wait
  // continues from it.
  Instante marca(Instante ya) {
    plazo_ = desde_cuando(ya);
    return plazo_;
  }
  // The same, made now.
  Instante plazo(Instante duracion) { return plazo(duracion, ahora()); }
  Instante marca() { return marca(ahora()); }
  // The next wait counts from when it starts (after a keyboard read, however soon it came).
  void corta() { plazo_ = 0; }

 private:
  Instante encadena_;
  Instante plazo_ = 0;
};

// The waits below are kept by the real platform (terminal/reloj.cpp) and the web platform
// (web/web.cpp, on the browser's clock, without `aviso`); the in-memory platform runs on
// virtual time and never calls them (nor ahora, above).

// Waits until t. Returns true when t has come, false when a signal interrupted the wait
// first (the caller then does what the signal asked and calls again with the same t).
bool espera_hasta(Instante t);
// The same, and also returns false as soon as the file descriptor `aviso` can be read (a
// signal handler's self-pipe): a signal that lands just before the wait starts still cuts
// it short. With a negative `aviso`, plain espera_hasta.
bool espera_hasta(Instante t, int aviso);


}  // namespace consola
