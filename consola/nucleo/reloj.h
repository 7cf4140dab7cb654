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

// The waits below are kept by the real platform (terminal/reloj.cpp); the in-memory platform
// runs on virtual time and never calls them.

Instante ahora();
// Waits until t. Returns true when t has come, false when a signal interrupted the wait
// first (the caller then does what the signal asked and calls again with the same t).
bool espera_hasta(Instante t);
// The same, and also returns false as soon as the file descriptor `aviso` can be read (a
// signal handler's self-pipe): a signal that lands just before the wait starts still cuts
// it short. With a negative `aviso`, plain espera_hasta.
bool espera_hasta(Instante t, int aviso);

}  // namespace consola
