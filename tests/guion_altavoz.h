// guion_altavoz.h: the program's two scripts of the speaker, kept once for the speaker's
// tests, its helper for the sound servers' test (altavoz_ayuda) and its benchmarks: the title
// screen's ticks and closing tone, and the menu's farewell sweep. programa_test checks both
// against the program itself, run by the test driver, so that this copy cannot go stale.
#pragma once

#include <vector>

namespace guion_altavoz {

// One step of a script: sound(hz), or nosound() when hz is 0; then delay(ms), if ms is not 0.
struct Paso {
  unsigned hz;
  unsigned ms;
};

// The title screen types the name to 25 ticks of 100 Hz for 50 ms with 25 ms between them,
// then closes with 850 Hz for 100 ms.
inline std::vector<Paso> pantalla_de_titulo() {
  std::vector<Paso> g;
  for (int i = 0; i < 25; ++i) {
    g.push_back({100, 50});
    g.push_back({0, 25});
  }
  g.push_back({850, 100});
  g.push_back({0, 0});
  return g;
}

// The menu's farewell: 800 steps of 5 ms from 900 Hz down to 101 Hz, then silence.
inline std::vector<Paso> barrido_de_salida() {
  std::vector<Paso> g;
  for (unsigned hz = 900; hz >= 101; --hz) g.push_back({hz, 5});
  g.push_back({0, 0});
  return g;
}

// Plays a script on anything with sound(hz), nosound() and delay(ms).
template <typename Llamadas>
void toca(const std::vector<Paso>& guion, Llamadas& ll) {
  for (const Paso& p : guion) {
    if (p.hz != 0)
      ll.sound(p.hz);
    else
      ll.nosound();
    if (p.ms != 0) ll.delay(p.ms);
  }
}

}  // namespace guion_altavoz
