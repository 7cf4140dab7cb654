// Tests of the speaker on the real platform (its calls, with and without a device, in a
// child process each) and of the monotonic clock's waits. Real time: the speaker's pure
// parts are tested in altavoz_puro_test.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "altavoz.h"
#include "reloj.h"

namespace consola {
namespace {

// ---- The speaker's calls ------------------------------------------------------------------
// Each case runs in a child process of its own, since the speaker starts once per process,
// and ends through exit as the program does; nothing may appear on stderr.

int cuenta_hasta(bool (*hecho)(), Instante plazo_ms) {
  const Instante fin = ahora() + plazo_ms * NsPorMs;
  while (!hecho()) {
    if (ahora() > fin) return 1;
    espera_hasta(ahora() + NsPorMs);
  }
  return 0;
}

void tonos_breves() {
  for (unsigned hz : {100u, 850u, 900u}) {
    altavoz_suena(hz);
    espera_hasta(ahora() + 5 * NsPorMs);
  }
  altavoz_calla();
}

// Each returns the child's exit status: 0 when all went as it should.
int sin_dispositivo() {
  altavoz_usa_dispositivo("compu1_no_existe");
  altavoz_calla();
  if (altavoz_medida().activo) return 1;  // silencing never starts the thread
  tonos_breves();
  if (cuenta_hasta([] { return !altavoz_medida().activo; }, 2000) != 0) return 2;
  if (altavoz_medida().abierto) return 3;
  tonos_breves();
  altavoz_cierra();
  altavoz_cierra();
  return 0;
}

int dispositivo_por_defecto() {
  tonos_breves();
  altavoz_cierra();
  return altavoz_medida().activo ? 1 : 0;
}

int dispositivo_nulo() {
  altavoz_usa_dispositivo("null");
  tonos_breves();
  if (cuenta_hasta([] { return altavoz_medida().muestras_escritas > 0; }, 2000) != 0) return 1;
  const MedidaAltavoz m = altavoz_medida();
  if (!m.abierto || !m.activo || m.latencia_ns > 40 * NsPorMs) return 2;
  altavoz_cierra();
  if (altavoz_medida().activo) return 3;
  altavoz_cierra();
  altavoz_suena(440);  // after the end: silent, and no new thread
  return altavoz_medida().activo ? 4 : 0;
}

int fin_con_un_tono_sonando() {
  altavoz_usa_dispositivo("null");
  altavoz_suena(440);
  cuenta_hasta([] { return altavoz_medida().muestras_escritas > 0; }, 2000);
  return 0;  // exit while the tone sounds, without altavoz_cierra
}

// The context switches of every thread of this process but the calling one.
long cambios_de_los_otros_hilos() {
  long total = 0;
  const std::string propio = std::to_string(gettid());
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    if (e.path().filename() == propio) continue;
    std::ifstream f(e.path() / "status");
    std::string linea;
    while (std::getline(f, linea)) {
      if (linea.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          linea.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(linea.substr(linea.find(':') + 1));
    }
  }
  return total;
}

void espera_ms(Instante ms) {
  const Instante t = ahora() + ms * NsPorMs;
  while (!espera_hasta(t)) {
  }
}

// A tick, then silence: the stream stops (nothing more is written), then the device is
// closed and the thread does not wake at all; the next tick opens it again and plays.
int parada_y_cierre() {
  altavoz_usa_dispositivo("null");
  altavoz_suena(100);
  espera_ms(50);
  altavoz_calla();
  if (cuenta_hasta([] { return altavoz_medida().paradas == 1; }, 1000) != 0) return 1;
  static std::int64_t escritas = 0;  // static: the lambdas below read it without a capture
  escritas = altavoz_medida().muestras_escritas;
  if (cuenta_hasta([] { return altavoz_medida().cierres == 1; }, 3000) != 0) return 2;
  if (altavoz_medida().muestras_escritas != escritas) return 3;
  const long cambios = cambios_de_los_otros_hilos();
  espera_ms(500);
  if (cambios_de_los_otros_hilos() != cambios) return 4;
  altavoz_calla();  // silencing a closed speaker opens nothing
  espera_ms(100);
  if (altavoz_medida().aperturas != 1) return 5;
  altavoz_suena(100);
  if (cuenta_hasta([] { return altavoz_medida().muestras_escritas > escritas; }, 1000) != 0)
    return 6;
  espera_ms(50);
  altavoz_calla();
  const MedidaAltavoz m = altavoz_medida();
  if (m.aperturas != 2 || !m.activo) return 7;
  altavoz_cierra();
  return altavoz_medida().activo ? 8 : 0;
}

TEST(Altavoz, SinDispositivoCallaYSigue) {
  EXPECT_EXIT(std::exit(sin_dispositivo()), ::testing::ExitedWithCode(0), "^$");
}

// Here there is probably no sound card: whatever ALSA finds, it prints nothing.
TEST(Altavoz, DispositivoPorDefectoNuncaEscribeEnStderr) {
  EXPECT_EXIT(std::exit(dispositivo_por_defecto()), ::testing::ExitedWithCode(0), "^$");
}

// ALSA's "null" device takes samples and discards them: the thread runs, and stops when
// asked, or at exit.
TEST(Altavoz, HiloConElDispositivoNulo) {
  if (!altavoz_medida().con_alsa) GTEST_SKIP() << "built without ALSA: the speaker is silent";
  EXPECT_EXIT(std::exit(dispositivo_nulo()), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(std::exit(fin_con_un_tono_sonando()), ::testing::ExitedWithCode(0), "^$");
}

// In silence the stream stops and the thread sleeps; later the device is closed, and opened
// again at the next tone.
TEST(Altavoz, EnSilencioParaDuermeYCierra) {
  if (!altavoz_medida().con_alsa) GTEST_SKIP() << "built without ALSA: the speaker is silent";
  EXPECT_EXIT(std::exit(parada_y_cierre()), ::testing::ExitedWithCode(0), "^$");
}

// ---- The monotonic clock ------------------------------------------------------------------

TEST(Reloj, EsperaHastaUnInstanteYaPasadoVuelveEnSeguida) {
  const Instante t = ahora();
  EXPECT_TRUE(espera_hasta(t - NsPorSegundo));
  EXPECT_TRUE(espera_hasta(-1));
  EXPECT_GE(ahora(), t);
}

TEST(Reloj, EsperaHastaNoVuelveAntesDelPlazo) {
  const Instante plazo = ahora() + 3 * NsPorMs;
  while (!espera_hasta(plazo)) {
  }
  EXPECT_GE(ahora(), plazo);
}

// A signal cuts the wait short: false, and a second call with the same deadline finishes it.
TEST(Reloj, UnaSenalInterrumpeLaEspera) {
  struct sigaction accion {};
  accion.sa_handler = [](int) {};
  sigemptyset(&accion.sa_mask);
  accion.sa_flags = SA_RESTART;  // clock_nanosleep is interrupted all the same
  struct sigaction antes {};
  ASSERT_EQ(sigaction(SIGALRM, &accion, &antes), 0);
  itimerval alarma{};
  alarma.it_value.tv_usec = 20'000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &alarma, nullptr), 0);
  const Instante plazo = ahora() + 2 * NsPorSegundo;
  EXPECT_FALSE(espera_hasta(plazo));
  EXPECT_LT(ahora(), plazo);
  sigaction(SIGALRM, &antes, nullptr);
  const Instante corto = ahora() + 2 * NsPorMs;
  EXPECT_TRUE(espera_hasta(corto));
  EXPECT_GE(ahora(), corto);
}

// A wait that watches a pipe ends when the pipe can be read, even when the byte was written
// before the wait began (a signal handler that ran just before); otherwise it keeps its
// deadline, long or short.
TEST(Reloj, EsperaQueVigilaUnTuboAcabaCuandoLlegaAlgo) {
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  for (const Instante largo : {2 * NsPorMs, 300 * NsPorMs}) {
    const Instante plazo = ahora() + largo;
    EXPECT_TRUE(espera_hasta(plazo, tubo[0]));
    EXPECT_GE(ahora(), plazo);
    EXPECT_LT(ahora(), plazo + 250 * NsPorMs);
  }
  const char b = 1;
  ASSERT_EQ(write(tubo[1], &b, 1), 1);
  const Instante plazo = ahora() + 2 * NsPorSegundo;
  EXPECT_FALSE(espera_hasta(plazo, tubo[0]));
  EXPECT_LT(ahora(), plazo - NsPorSegundo);
  close(tubo[0]);
  close(tubo[1]);
}

}  // namespace
}  // namespace consola
