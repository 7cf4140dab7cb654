// altavoz_ayuda: the speaker on the real platform, for the sound server's test in Python.
//
//   altavoz_ayuda
//
// Reads one command a line from its standard input and, once the command has played,
// writes "hecho" and the instants of its calls that switch the speaker on or off, in order
// (ns of CLOCK_MONOTONIC, the clock of Python's time.monotonic; a call that re-pitches a
// sounding tone is not among them), on its standard output:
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
#include <vector>

#include "altavoz.h"
#include "reloj.h"

using namespace consola;

namespace {

constexpr Instante NsPorMs = 1'000'000;

// The terminal's delays chain from one deadline to the next; so do these.
Instante plazo = 0;
// When each call of the command switched the speaker on or off, just before the call: under
// load this thread wakes late, and what the speaker is asked for is what these say.
std::vector<Instante> llamadas;

void suena(unsigned hz) {
  llamadas.push_back(ahora());
  altavoz_suena(hz);
}

void calla() {
  llamadas.push_back(ahora());
  altavoz_calla();
}

void delay(unsigned ms) {
  plazo += static_cast<Instante>(ms) * NsPorMs;
  while (!espera_hasta(plazo)) {
  }
}

void tic() {
  suena(100);
  delay(50);
  calla();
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
  altavoz_prepara();  // as the terminal platform does when it starts
  char orden = 0;
  while (read(0, &orden, 1) == 1) {
    if (orden == '\n') continue;
    if (orden == 'm') {
      escribe_medida();
      continue;
    }
    plazo = ahora();
    llamadas.clear();
    if (orden == 't') {
      for (int i = 0; i < 25; ++i) {
        tic();
        delay(25);
      }
      suena(850);
      delay(100);
      calla();
    } else if (orden == 'c') {
      tic();
    } else if (orden == 'r') {
      suena(800);
      delay(500);
      calla();
    } else if (orden == 'b') {
      suena(900);
      delay(5);
      for (unsigned hz = 899; hz >= 101; --hz) {
        altavoz_suena(hz);
        delay(5);
      }
      calla();
    }
    std::printf("hecho");
    for (const Instante t : llamadas) std::printf(" %lld", static_cast<long long>(t));
    std::printf("\n");
    std::fflush(stdout);
  }
  altavoz_cierra();
  escribe_medida();
  return 0;
}
