// altavoz_ayuda: the speaker on the real platform, for the sound server's test in Python.
//
//   altavoz_ayuda
//
// Reads one command a line from its standard input and, once the command has played,
// writes "hecho" on its standard output:
//   t  the title screen's 25 ticks of 100 Hz (50 ms on, 25 ms off) and its closing tone of
//      850 Hz for 100 ms
//   c  one tick, as the display form sounds it (100 Hz for 50 ms)
// At the end of its input it closes the speaker and ends. Between commands it waits in a
// blocking read, as the program waits for a key.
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

}  // namespace

int main() {
  char orden = 0;
  while (read(0, &orden, 1) == 1) {
    if (orden == '\n') continue;
    plazo = ahora();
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
    }
    std::printf("hecho\n");
    std::fflush(stdout);
  }
  altavoz_cierra();
  return 0;
}
