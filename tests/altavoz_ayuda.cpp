// altavoz_ayuda: the speaker on the real platform, for the sound server's test in Python.
//
//   altavoz_ayuda
//
// Reads one command a line from its standard input and, once the command has played,
// writes "hecho" and the instant of its first sound call (ns of CLOCK_MONOTONIC, the clock
// of Python's time.monotonic) on its standard output:
//   t  the title screen's 25 ticks of 100 Hz (50 ms on, 25 ms off) and its closing tone of
//      850 Hz for 100 ms
//   c  one tick, as the display form sounds it (100 Hz for 50 ms)
//   r  the menu's refusal tone: 800 Hz for 500 ms
//   b  the menu's farewell: the falling sweep, 800 steps of 5 ms from 900 Hz down to 101 Hz
//   m  nothing played: writes what the audio thread has counted so far ("medida" and its
//      counters, one line) instead of "hecho"
// At the end of its input it closes the speaker, writes the "medida" line and ends. Between commands it waits in a blocking
// read, as the program waits for a key.
#include <unistd.h>

#include <cstdio>

#include "altavoz.h"
#include "reloj.h"

using namespace consola;

namespace {

constexpr Instante NsPorMs = 1'000'000;

// The terminal's delays chain from one deadline to the next; so do these.
Instante plazo = 0;

void delay(unsigned ms) {
  plazo += static_cast<Instante>(ms) * NsPorMs;
  while (!espera_hasta(plazo)) {
  }
}

void tic() {
  altavoz_suena(100);
  delay(50);
  altavoz_calla();
}

void escribe_medida() {
  const MedidaAltavoz m = altavoz_medida();
  std::printf("medida aperturas=%u perdidas=%u recuperaciones=%u periodo=%u bufer=%u "
              "tiempo_real=%d\n",
              m.aperturas, m.perdidas, m.recuperaciones, m.periodo_muestras, m.bufer_muestras,
              m.tiempo_real ? 1 : 0);
  std::fflush(stdout);
}

}  // namespace

int main() {
  char orden = 0;
  while (read(0, &orden, 1) == 1) {
    if (orden == '\n') continue;
    if (orden == 'm') {
      escribe_medida();
      continue;
    }
    plazo = ahora();
    const Instante primero = plazo;
    if (orden == 't') {
      for (int i = 0; i < 25; ++i) {
        tic();
        delay(25);
      }
      altavoz_suena(850);
      delay(100);
      altavoz_calla();
    } else if (orden == 'c') {
      tic();
    } else if (orden == 'r') {
      altavoz_suena(800);
      delay(500);
      altavoz_calla();
    } else if (orden == 'b') {
      for (unsigned hz = 900; hz >= 101; --hz) {
        altavoz_suena(hz);
        delay(5);
      }
      altavoz_calla();
    }
    std::printf("hecho %lld\n", static_cast<long long>(primero));
    std::fflush(stdout);
  }
  altavoz_cierra();
  escribe_medida();
  return 0;
}
