// reloj.cpp: the monotonic clock (see reloj.h).
//
// Every wait sleeps in the kernel until an absolute instant of CLOCK_MONOTONIC: no busy
// waiting, and a wait that a signal cuts short can be resumed with the same deadline, so
// that the interruption adds nothing to its length.
#include "reloj.h"

#include <poll.h>
#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

namespace consola {

namespace {

// The end of a wait that is slept without watching the signal pipe.
constexpr Instante UltimoTramoNs = NsPorMs;

// The kernel lets a sleeping thread wake up to its "timer slack" late (50 us by default) so
// that it can batch wake-ups. A 5 ms delay repeated 800 times would add that slack 800
// times over, so the waiting thread asks for the smallest slack once.
void afina_holgura() {
  thread_local bool afinada = false;
  if (afinada) return;
  afinada = true;
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace

Instante ahora() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Instante>(ts.tv_sec) * NsPorSegundo + ts.tv_nsec;
}

bool espera_hasta(Instante t) {
  afina_holgura();
  if (t < 0) t = 0;  // the monotonic clock is past every negative instant
  timespec plazo{};
  plazo.tv_sec = static_cast<time_t>(t / NsPorSegundo);
  plazo.tv_nsec = static_cast<long>(t % NsPorSegundo);
  // clock_nanosleep returns the error itself, and is never restarted after a signal handler
  // (whatever SA_RESTART says), which is what lets the caller see the interruption.
  const int r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &plazo, nullptr);
  // Any error other than EINTR (an impossible deadline) must not make the caller spin.
  return r != EINTR;
}

bool espera_hasta(Instante t, int aviso) {
  if (aviso < 0) return espera_hasta(t);
  afina_holgura();
  for (;;) {
    const Instante resta = t - ahora();
    if (resta <= 0) return true;
    // ppoll may wake a thousandth of its timeout late, whatever the timer slack: it sleeps
    // the bulk of the wait with room to spare, and clock_nanosleep the last stretch exactly.
    const Instante bulto = resta - resta / 500 - UltimoTramoNs;
    if (bulto <= 0) return espera_hasta(t);
    timespec tiempo{};
    tiempo.tv_sec = static_cast<time_t>(bulto / NsPorSegundo);
    tiempo.tv_nsec = static_cast<long>(bulto % NsPorSegundo);
    pollfd p{aviso, POLLIN, 0};
    const int r = ppoll(&p, 1, &tiempo, nullptr);
    if (r > 0 || (r < 0 && errno == EINTR)) return false;
    if (r < 0) return espera_hasta(t);  // ppoll refused the descriptor: wait without it
  }
}

}  // namespace consola
