// banco_reloj: how closely the monotonic clock's waits keep their lengths, and what they cost.
//
//   banco_reloj [seconds]   the long wait whose CPU time is measured (default 2; 10 for the
//                           full figure)
//
// Every wait is the clock's own: a deadline of ahora() plus the length, which is what the
// terminal's delay waits for when it does not follow another wait at once. (A delay that
// does continues from the previous deadline, CadenaEsperas in reloj.h; banco_esperas
// measures the program's waits through the layer, chaining and all.)
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "reloj.h"

using consola::ahora;
using consola::espera_hasta;
using consola::Instante;
using consola::NsPorMs;
using consola::NsPorSegundo;

namespace {

// Waits until t, resuming after any interruption.
void espera(Instante t) {
  while (!espera_hasta(t)) {
  }
}

double segundos_cpu() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  const auto s = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  return s(uso.ru_utime) + s(uso.ru_stime);
}

// The falling sweep's 800 delays of 5 ms, each from the moment the last one ended (not
// chained): how late the clock's wait wakes, and what that would add up to unchained.
void barrido() {
  constexpr int Pasos = 800;
  constexpr Instante PasoNs = 5 * NsPorMs;
  Instante peor = 0;
  double suma = 0;
  const Instante inicio = ahora();
  for (int i = 0; i < Pasos; ++i) {
    const Instante plazo = ahora() + PasoNs;
    espera(plazo);
    const Instante retraso = ahora() - plazo;
    peor = std::max(peor, retraso);
    suma += static_cast<double>(retraso);
  }
  const Instante total = ahora() - inicio;
  std::printf("800 x delay(5):      %.4f s (nominal 4.0000 s, %+.2f ms)\n",
              static_cast<double>(total) / NsPorSegundo,
              static_cast<double>(total - Pasos * PasoNs) / NsPorMs);
  std::printf("  one wait's error:  mean %.1f us, worst %.1f us (limit 500 us)\n",
              suma / Pasos / 1e3, static_cast<double>(peor) / 1e3);
}

// Waits of other lengths, each measured against its deadline.
void esperas_sueltas() {
  for (const int ms : {1, 25, 50, 100, 250}) {
    Instante peor = 0;
    for (int i = 0; i < 10; ++i) {
      const Instante plazo = ahora() + ms * NsPorMs;
      espera(plazo);
      peor = std::max(peor, ahora() - plazo);
    }
    std::printf("delay(%d) x 10:  worst error %.1f us\n", ms, static_cast<double>(peor) / 1e3);
  }
}

void espera_larga(int segundos) {
  const double cpu0 = segundos_cpu();
  const Instante inicio = ahora();
  espera(inicio + segundos * NsPorSegundo);
  const Instante pared = ahora() - inicio;
  const double cpu = segundos_cpu() - cpu0;
  std::printf("wait of %d s:         %.4f s wall, %.3f ms CPU (%.4f%% of a core; limit 2%%)\n",
              segundos, static_cast<double>(pared) / NsPorSegundo, cpu * 1e3,
              100.0 * cpu / (static_cast<double>(pared) / NsPorSegundo));
}

void un_segundo() {
  const Instante inicio = ahora();
  espera(inicio + NsPorSegundo);
  const Instante pared = ahora() - inicio;
  std::printf("sleep(1)-like wait:  %.6f s (nominal 1 s, %+.3f ms)\n",
              static_cast<double>(pared) / NsPorSegundo,
              static_cast<double>(pared - NsPorSegundo) / NsPorMs);
}

}  // namespace

int main(int argc, char** argv) {
  int segundos = 2;
  if (argc > 1) segundos = std::clamp(std::atoi(argv[1]), 1, 3600);
  barrido();
  esperas_sueltas();
  un_segundo();
  espera_larga(segundos);
  return 0;
}
