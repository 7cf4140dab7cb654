// altavoz_ayuda: the speaker on the real platform, for the sound server's test in Python.
//
//   altavoz_ayuda
//
// Reads one command a line from its standard input and, once the command has played,
// writes "hecho" and the instants that its calls switching the speaker on or off stood for,
// in order (ns of CLOCK_MONOTONIC, the clock of Python's time.monotonic; a call that
// re-pitches a sounding tone is not among them), on its standard output:
//   t  the title screen's ticks and closing tone (guion_altavoz.h)
//   c  one tick, as the display form sounds it (100 Hz for 50 ms)
//   r  the menu's refusal tone: 800 Hz for 500 ms
//   b  the menu's farewell: the falling sweep (guion_altavoz.h)
//   m  nothing played: writes what the audio thread has counted so far ("medida" and its
//      counters, one line) instead of "hecho"
// At the end of its input it closes the speaker, writes the "medida" line and ends. Between
// commands it waits in a blocking read, as the program waits for a key. The calls are timed
// as the terminal platform times them.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "altavoz.h"
#include "guion_altavoz.h"
#include "reloj.h"

using namespace consola;

namespace {

// The program's calls as the terminal platform makes them: the waits chained from one
// deadline to the next, and each change of the speaker placed where a wait made then would
// start.
CadenaEsperas esperas{20 * NsPorMs};
// When each call of the command switched the speaker on or off: what the speaker was told.
// Under load this thread wakes late, and what the speaker is asked for is what these say.
std::vector<Instante> llamadas;
bool sonando = false;

struct Llamadas {
  void sound(unsigned hz) {
    const Instante t = esperas.marca();
    if (!sonando) llamadas.push_back(t);
    sonando = true;
    altavoz_suena(hz, t);
  }
  void nosound() {
    const Instante t = esperas.marca();
    llamadas.push_back(t);
    sonando = false;
    altavoz_calla(t);
  }
  void delay(unsigned ms) {
    const Instante plazo = esperas.plazo(static_cast<Instante>(ms) * NsPorMs);
    while (!espera_hasta(plazo)) {
    }
  }
};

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
  Llamadas ll;
  char orden = 0;
  while (read(0, &orden, 1) == 1) {
    if (orden == '\n') continue;
    if (orden == 'm') {
      escribe_medida();
      continue;
    }
    // A wait after a read counts from when it starts, as after the keyboard's.
    esperas.corta();
    llamadas.clear();
    if (orden == 't') {
      guion_altavoz::toca(guion_altavoz::pantalla_de_titulo(), ll);
    } else if (orden == 'c') {
      guion_altavoz::toca({{100, 50}, {0, 0}}, ll);
    } else if (orden == 'r') {
      guion_altavoz::toca({{800, 500}, {0, 0}}, ll);
    } else if (orden == 'b') {
      guion_altavoz::toca(guion_altavoz::barrido_de_salida(), ll);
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
