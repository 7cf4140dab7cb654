// Tests of the speaker: the tone generator fed the program's scripts on a virtual clock, the
// ring that carries changes to the audio thread, the speaker's calls with and without a
// device, and the monotonic clock's waits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "altavoz.h"
#include "altavoz_generador.h"
#include "reloj.h"

namespace consola {
namespace {

constexpr std::int64_t MuestrasPorMs = FrecuenciaMuestreoHz / 1000;
constexpr double ExactitudHz = 0.001;

double tono_esperado(unsigned hz) { return frecuencia_de(divisor_de(hz)); }

// A script of sound/nosound calls on a virtual clock, as the program makes them.
class Guion {
 public:
  explicit Guion(Instante inicio) : t_(inicio) {}
  Guion& sound(unsigned hz) {
    cambios_.push_back({t_, divisor_de(hz)});
    return *this;
  }
  Guion& nosound() {
    cambios_.push_back({t_, 0});
    return *this;
  }
  Guion& delay(Instante ms) {
    t_ += ms * NsPorMs;
    return *this;
  }
  Instante t() const { return t_; }
  const std::vector<CambioAltavoz>& cambios() const { return cambios_; }

 private:
  Instante t_;
  std::vector<CambioAltavoz> cambios_;
};

// Renders `total` samples in pieces of `trozo`, as the audio thread does with its periods.
std::vector<std::int16_t> renderiza(GeneradorTono& g, std::size_t total, std::size_t trozo) {
  std::vector<std::int16_t> m(total);
  for (std::size_t i = 0; i < total; i += trozo)
    g.genera(std::span<std::int16_t>(m).subspan(i, std::min(trozo, total - i)));
  return m;
}

std::vector<std::int16_t> renderiza(const Guion& guion, Instante origen, std::size_t total,
                                    std::size_t trozo) {
  GeneradorTono g(origen);
  for (const CambioAltavoz& c : guion.cambios()) g.agrega(c);
  return renderiza(g, total, trozo);
}

// A stretch of sound [inicio, fin) in samples. A square wave is never 0 for two samples in
// a row (only an edge that falls in the middle of a sample averages to 0), so two zeros in
// a row are silence.
struct Tramo {
  std::int64_t inicio, fin;
  std::int64_t largo() const { return fin - inicio; }
};

std::vector<Tramo> tramos_de_sonido(const std::vector<std::int16_t>& m) {
  std::vector<Tramo> t;
  std::int64_t ceros = 2;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i] != 0) {
      if (ceros >= 2) t.push_back({static_cast<std::int64_t>(i), 0});
      t.back().fin = static_cast<std::int64_t>(i) + 1;
      ceros = 0;
    } else {
      ++ceros;
    }
  }
  return t;
}

// The edges of the square wave, at fractions of a sample: a sample that an edge crosses
// holds the wave's average over it, which says where the edge lies.
struct Flanco {
  double donde;
  bool sube;
};

std::vector<Flanco> flancos(const std::vector<std::int16_t>& m, Tramo t) {
  std::vector<Flanco> f;
  const double a = AmplitudTono;
  int nivel = m[t.inicio] > 0 ? 1 : -1;
  for (std::int64_t i = t.inicio + 1; i < t.fin; ++i) {
    const double v = m[i];
    if (nivel > 0 && v < a) {
      // High for the part of the sample before the edge.
      f.push_back({i + (v + a) / (2 * a), false});
      nivel = -1;
    } else if (nivel < 0 && v > -a) {
      f.push_back({i + (a - v) / (2 * a), true});
      nivel = 1;
    }
  }
  return f;
}

// The frequency of a tone from its rising edges, in Hz.
double frecuencia_medida(const std::vector<std::int16_t>& m, Tramo t) {
  std::vector<double> subidas;
  for (const Flanco& f : flancos(m, t))
    if (f.sube) subidas.push_back(f.donde);
  if (subidas.size() < 2) return 0;
  return (subidas.size() - 1) * FrecuenciaMuestreoHz / (subidas.back() - subidas.front());
}

// ---- The timer's divisor ------------------------------------------------------------------

TEST(DivisorDelTemporizador, CocienteTruncadoComoElChip) {
  struct Caso {
    unsigned hz;
    std::uint32_t divisor;
  };
  for (const Caso c : {Caso{19, 62799}, Caso{100, 11931}, Caso{101, 11813}, Caso{850, 1403},
                       Caso{900, 1325}, Caso{1193181, 1}, Caso{1193182, 65536}, Caso{0, 65536}})
    EXPECT_EQ(divisor_de(c.hz), c.divisor) << c.hz << " Hz";
  EXPECT_NEAR(tono_esperado(100), 100.007, 0.0005);
  EXPECT_NEAR(tono_esperado(850), 850.450, 0.0005);
}

// ---- The generator ------------------------------------------------------------------------

// The title screen types the name to 25 ticks of 100 Hz for 50 ms with 25 ms between them,
// then closes with 850 Hz for 100 ms. However the samples are split into periods, every
// tick and gap has its commanded length to the sample.
TEST(GeneradorTono, TicsDelNombreYTonoFinalConSusLargos) {
  const Instante origen = 7'000'000'000'000 + 12'345;
  Guion guion(origen + 10 * NsPorMs);
  for (int i = 0; i < 25; ++i) guion.sound(100).delay(50).nosound().delay(25);
  guion.sound(850).delay(100).nosound();
  const std::size_t total = 2 * FrecuenciaMuestreoHz;

  const std::vector<std::int16_t> referencia = renderiza(guion, origen, total, total);
  for (const std::size_t trozo : {1, 240, 997})
    EXPECT_EQ(renderiza(guion, origen, total, trozo), referencia) << "periods of " << trozo;

  const std::vector<Tramo> t = tramos_de_sonido(referencia);
  ASSERT_EQ(t.size(), 26u);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(t[i].inicio, (10 + 75 * i) * MuestrasPorMs) << "tick " << i;
    EXPECT_EQ(t[i].largo(), 50 * MuestrasPorMs) << "tick " << i;
    EXPECT_NEAR(frecuencia_medida(referencia, t[i]), tono_esperado(100), ExactitudHz);
    if (i > 0) {
      EXPECT_EQ(t[i].inicio - t[i - 1].fin, 25 * MuestrasPorMs) << "gap " << i;
    }
  }
  EXPECT_EQ(t[25].inicio - t[24].fin, 25 * MuestrasPorMs);
  EXPECT_EQ(t[25].largo(), 100 * MuestrasPorMs);
  EXPECT_NEAR(frecuencia_medida(referencia, t[25]), tono_esperado(850), ExactitudHz);
}

// The timer divides 1193181 Hz by a whole number: 100 Hz sounds at 100.007 Hz, 850 Hz at
// 850.450 Hz. The measured tones tell these apart from the nominal ones.
TEST(GeneradorTono, FrecuenciaDelDivisorEntero) {
  for (const unsigned hz : {19u, 100u, 850u, 900u, 4000u}) {
    Guion guion(0);
    guion.sound(hz).delay(1000).nosound();
    const std::vector<std::int16_t> m = renderiza(guion, 0, FrecuenciaMuestreoHz + 100, 240);
    const std::vector<Tramo> t = tramos_de_sonido(m);
    ASSERT_EQ(t.size(), 1u) << hz;
    EXPECT_NEAR(frecuencia_medida(m, t[0]), tono_esperado(hz), ExactitudHz) << hz << " Hz";
  }
}

// The falling sweep: 800 steps of 5 ms from 900 Hz down to 101 Hz. It lasts 4 s of samples
// in one stretch, and every half cycle of the wave has the length that the frequencies in
// force over it give: the wave keeps its phase at each step instead of starting a new cycle.
TEST(GeneradorTono, BarridoDe4SegundosSinSaltosDeFase) {
  Guion guion(0);
  for (unsigned hz = 900; hz >= 101; --hz) guion.sound(hz).delay(5);
  guion.nosound();
  const std::vector<std::int16_t> m = renderiza(guion, 0, 4 * FrecuenciaMuestreoHz + 480, 240);

  const std::vector<Tramo> t = tramos_de_sonido(m);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].inicio, 0);
  EXPECT_EQ(t[0].largo(), 4 * FrecuenciaMuestreoHz);

  // The cycles that the wave goes through between two edges, from the frequency of each
  // 5 ms step: half a cycle between neighbouring edges.
  const std::int64_t paso = 5 * MuestrasPorMs;
  const auto ciclos_hasta = [&](double x) {
    double c = 0;
    for (int k = 0; k * paso < x; ++k)
      c += tono_esperado(900 - k) * (std::min<double>(x, (k + 1) * paso) - k * paso);
    return c / FrecuenciaMuestreoHz;
  };
  const std::vector<Flanco> f = flancos(m, t[0]);
  ASSERT_GT(f.size(), 1000u);
  double antes = ciclos_hasta(f[0].donde);
  for (std::size_t i = 1; i < f.size(); ++i) {
    const double ahora = ciclos_hasta(f[i].donde);
    ASSERT_NEAR(ahora - antes, 0.5, 0.001) << "edge " << i << " at sample " << f[i].donde;
    antes = ahora;
  }
}

// A change lands at the sample nearest its instant, wherever that falls in a period.
TEST(GeneradorTono, CambioAMitadDePeriodoEnSuMuestra) {
  struct Caso {
    Instante desplazamiento_ns;  // after the instant of sample 1017
    std::int64_t indice;
  };
  for (const Caso c : {Caso{0, 1017}, Caso{10'000, 1017}, Caso{11'000, 1018}, Caso{-10'000, 1017},
                       Caso{-11'000, 1016}}) {
    GeneradorTono g(3'000'000'123);
    const Instante t = g.instante_de(1017) + c.desplazamiento_ns;
    g.agrega({t, divisor_de(440)});
    g.agrega({g.instante_de(1017 + 500), 0});
    const std::vector<Tramo> tr = tramos_de_sonido(renderiza(g, 8 * 240, 240));
    ASSERT_EQ(tr.size(), 1u);
    EXPECT_EQ(tr[0].inicio, c.indice) << c.desplazamiento_ns << " ns";
    EXPECT_EQ(tr[0].fin, 1517);
    EXPECT_EQ(g.ultimo_encendido().indice, c.indice);
    EXPECT_EQ(g.ultimo_encendido().t, t);
  }
}

// Sample instants round-trip through the mapping on both sides of the anchor, although a
// sample lasts a non-whole number of nanoseconds (20833.3).
TEST(GeneradorTono, InstantesYMuestrasSeCorresponden) {
  GeneradorTono g(-5);
  for (const std::int64_t n : {-48001, -1, 0, 1, 2, 3, 47999, 48000, 1'000'000'007}) {
    EXPECT_EQ(g.indice_de(g.instante_de(n)), n) << n;
    EXPECT_EQ(g.instante_de(n + 3 * FrecuenciaMuestreoHz) - g.instante_de(n), 3 * NsPorSegundo);
  }
}

// A change that arrives after its sample was rendered sounds at the next sample rendered,
// and changes that arrive out of order are applied in time order.
TEST(GeneradorTono, CambiosTardiosYDesordenados) {
  GeneradorTono g(0);
  renderiza(g, 480, 240);
  g.agrega({g.instante_de(600), 0});
  g.agrega({g.instante_de(100), divisor_de(200)});  // already rendered
  const std::vector<Tramo> t = tramos_de_sonido(renderiza(g, 480, 240));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].inicio, 0);  // sample 480, the first one of this render
  EXPECT_EQ(t[0].largo(), 120);
}

// Re-anchoring moves where later changes land; the samples already rendered stay.
TEST(GeneradorTono, AnclaDesplazaLosCambiosSiguientes) {
  GeneradorTono g(0);
  renderiza(g, 1000, 240);
  const Instante ancla = 9 * NsPorSegundo;
  g.ancla(ancla);
  EXPECT_EQ(g.instante_siguiente(), ancla);
  g.agrega({ancla + 10 * NsPorMs, divisor_de(300)});
  g.agrega({ancla + 20 * NsPorMs, 0});
  const std::vector<Tramo> t = tramos_de_sonido(renderiza(g, 2000, 240));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].inicio, 10 * MuestrasPorMs);
  EXPECT_EQ(t[0].largo(), 10 * MuestrasPorMs);
  EXPECT_EQ(g.muestras_en_silencio(), 2000 - 20 * MuestrasPorMs);
}

// The wave swings between the two levels, starts a tone on its high half, and rests at 0.
TEST(GeneradorTono, NivelesDeLaOnda) {
  GeneradorTono g(0);
  g.agrega({0, divisor_de(1000)});
  g.agrega({g.instante_de(480), 0});
  const std::vector<std::int16_t> m = renderiza(g, 600, 600);
  EXPECT_EQ(m[0], AmplitudTono);
  for (std::size_t i = 0; i < m.size(); ++i) {
    EXPECT_LE(std::abs(m[i]), AmplitudTono) << i;
    if (i >= 480) {
      EXPECT_EQ(m[i], 0) << i;
    }
  }
}

// ---- When the stream stops and how it starts again ------------------------------------------
// The audio thread asks puede_parar before every period; when it holds, it drops what the
// device has queued and sleeps until a change, then anchors the samples with
// ancla_al_arrancar. These tests play that on a virtual clock.

constexpr std::size_t Periodo = 240;  // 5 ms, as the audio thread writes them
constexpr std::int64_t SilencioParaParar = SilencioParaPararMs * MuestrasPorMs;

// The title screen's ticks, 25 ms apart, never let the stream stop; it stops once, when the
// closing tone has been followed by the whole silence, and then every sample it would drop
// is silence. A tone left on keeps it running.
TEST(ParadaDelFlujo, SoloTrasElSilencioEntero) {
  Guion guion(10 * NsPorMs);
  for (int i = 0; i < 25; ++i) guion.sound(100).delay(50).nosound().delay(25);
  guion.sound(850).delay(100).nosound();
  const std::int64_t fin_del_tono = guion.t() * FrecuenciaMuestreoHz / NsPorSegundo;
  GeneradorTono g(0);
  for (const CambioAltavoz& c : guion.cambios()) g.agrega(c);
  EXPECT_FALSE(puede_parar(g, SilencioParaParar)) << "changes wait";

  std::vector<std::int16_t> todo;
  std::int64_t parada = -1;
  while (parada < 0 && todo.size() < 5u * FrecuenciaMuestreoHz) {
    std::vector<std::int16_t> m = renderiza(g, Periodo, Periodo);
    todo.insert(todo.end(), m.begin(), m.end());
    if (puede_parar(g, SilencioParaParar)) parada = g.indice_siguiente();
  }
  // The first period boundary with the whole silence after the tone's end.
  const std::int64_t esperada =
      (fin_del_tono + SilencioParaParar + Periodo - 1) / Periodo * static_cast<std::int64_t>(Periodo);
  EXPECT_EQ(parada, esperada);
  ASSERT_EQ(tramos_de_sonido(todo).size(), 26u);
  for (std::int64_t i = parada - SilencioParaParar; i < parada; ++i) ASSERT_EQ(todo[i], 0) << i;

  GeneradorTono sonando(0);
  sonando.agrega({NsPorMs, divisor_de(440)});
  for (int i = 0; i < 1000; ++i) {
    renderiza(sonando, Periodo, Periodo);
    ASSERT_FALSE(puede_parar(sonando, SilencioParaParar)) << "period " << i;
  }
}

// After a stop, the next tick (on at p, off 50 ms later) sounds whole, with its length to the
// sample, wherever the restart lands: a quick restart (its first sample stands for an instant
// before p) puts the tick at p's own sample; a restart later than that sounds it from the
// first sample, late but not shortened. Before the tick, only silence.
TEST(ParadaDelFlujo, ReanudaSinPerderNiMoverElCambio) {
  const Instante latencia = 25 * NsPorMs;
  struct Caso {
    Instante reanudacion;  // from p to the restart
    std::int64_t muestra_del_tic;  // where the tick starts, counted from the restart
  };
  for (const Caso c : {Caso{0, 25 * MuestrasPorMs}, Caso{NsPorMs, 24 * MuestrasPorMs},
                       Caso{20 * NsPorMs, 5 * MuestrasPorMs}, Caso{latencia, 0},
                       Caso{40 * NsPorMs, 0}, Caso{200 * NsPorMs, 0}}) {
    GeneradorTono g(0);
    Guion antes(NsPorMs);
    antes.sound(100).delay(50).nosound();
    for (const CambioAltavoz& cambio : antes.cambios()) g.agrega(cambio);
    while (!puede_parar(g, SilencioParaParar)) renderiza(g, Periodo, Periodo);

    // Stopped: the clock goes on, nothing is rendered. The tick comes 3 s later.
    const Instante p = g.instante_siguiente() + 3 * NsPorSegundo;
    Guion tic(p);
    tic.sound(100).delay(50).nosound();
    for (const CambioAltavoz& cambio : tic.cambios()) g.agrega(cambio);
    EXPECT_FALSE(puede_parar(g, SilencioParaParar));

    const Instante w = p + c.reanudacion;
    g.ancla(ancla_al_arrancar(g, w - latencia, 250 * NsPorMs));
    const std::vector<std::int16_t> m = renderiza(g, 100 * MuestrasPorMs, Periodo);
    const std::vector<Tramo> t = tramos_de_sonido(m);
    ASSERT_EQ(t.size(), 1u) << "restart " << c.reanudacion;
    EXPECT_EQ(t[0].inicio, c.muestra_del_tic) << "restart " << c.reanudacion;
    EXPECT_EQ(t[0].largo(), 50 * MuestrasPorMs) << "restart " << c.reanudacion;
    EXPECT_EQ(m[t[0].inicio], AmplitudTono) << "a fresh cycle, high half first";
  }
}

// A stream lost while a tone sounded (a sound server killed) opens again at a tone much
// later: the changes too late to sound (the lost tone's "off") only set what sounds, so the
// stream starts in silence and the new tone keeps its start and its length.
TEST(ParadaDelFlujo, TrasPerderElFlujoLoViejoSoloFijaElEstado) {
  GeneradorTono g(0);
  g.agrega({0, divisor_de(800)});
  renderiza(g, 10 * MuestrasPorMs, Periodo);  // the stream is lost here, the tone on
  const Instante apagado = 250 * NsPorMs;
  const Instante p = 2 * NsPorSegundo;
  g.agrega({apagado, 0});
  g.agrega({p, divisor_de(800)});
  g.agrega({p + 500 * NsPorMs, 0});
  const Instante ancla = p - 5 * NsPorMs;  // opened again in time for the new tone
  g.aplica_hasta(ancla);
  EXPECT_FALSE(g.suena());
  EXPECT_EQ(g.primer_pendiente(), p);
  g.ancla(ancla);
  const std::vector<std::int16_t> m = renderiza(g, 600 * MuestrasPorMs, Periodo);
  const std::vector<Tramo> t = tramos_de_sonido(m);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].inicio, 5 * MuestrasPorMs);
  EXPECT_EQ(t[0].largo(), 500 * MuestrasPorMs);
}

// Waking a stopped stream for an "off" while the speaker is off would play silence: such
// changes are dropped, and the stream stays stopped. An "on" that follows one stays.
TEST(ParadaDelFlujo, UnApagadoEnSilencioNoLaReanuda) {
  GeneradorTono g(0);
  g.agrega({NsPorMs, divisor_de(100)});
  g.agrega({2 * NsPorMs, 0});
  while (!puede_parar(g, SilencioParaParar)) renderiza(g, Periodo, Periodo);
  const Instante t = g.instante_siguiente() + NsPorSegundo;
  g.agrega({t, 0});
  g.agrega({t + NsPorMs, 0});
  g.omite_apagados();
  EXPECT_FALSE(g.hay_pendientes());
  EXPECT_TRUE(puede_parar(g, SilencioParaParar));

  g.agrega({t + 2 * NsPorMs, 0});
  g.agrega({t + 3 * NsPorMs, divisor_de(100)});
  g.agrega({t + 4 * NsPorMs, 0});
  g.omite_apagados();
  EXPECT_EQ(g.primer_pendiente(), t + 3 * NsPorMs);
  EXPECT_EQ(g.ultimo_pendiente(), t + 4 * NsPorMs);

  GeneradorTono sonando(0);  // while it sounds, an "off" is a change
  sonando.agrega({0, divisor_de(100)});
  renderiza(sonando, Periodo, Periodo);
  sonando.agrega({sonando.instante_siguiente(), 0});
  sonando.omite_apagados();
  EXPECT_TRUE(sonando.hay_pendientes());
}

// ---- The ring between the threads ---------------------------------------------------------

TEST(ColaCambios, LlevaLosCambiosEnOrdenEntreDosHilos) {
  ColaCambios cola;
  constexpr Instante N = 200'000;
  std::thread escritor([&] {
    for (Instante i = 1; i <= N; ++i)
      while (!cola.pon({i, static_cast<std::uint32_t>(i & 0xFFFF)})) std::this_thread::yield();
  });
  Instante esperado = 1;
  CambioAltavoz c;
  while (esperado <= N) {
    if (!cola.saca(c)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(c.t, esperado);
    ASSERT_EQ(c.divisor, static_cast<std::uint32_t>(esperado & 0xFFFF));
    ++esperado;
  }
  escritor.join();
  EXPECT_FALSE(cola.saca(c));
}

// When the reader falls a whole ring behind, the changes that do not fit are lost, and the
// speaker is turned off after every change that arrived: a lost "off" leaves no tone on, a
// lost "on" costs its tone.
TEST(ColaCambios, DesbordadaCallaTrasLoUltimo) {
  for (const bool ultimo_enciende : {true, false}) {
    ColaCambios cola;
    GeneradorTono g(0);
    Instante t = 0;
    for (std::size_t i = 0; i < ColaCambios::Capacidad; ++i, t += 20'000)
      EXPECT_TRUE(cola.pon({t, i % 2 == 1 ? divisor_de(500) : 0}));  // the last one is on
    EXPECT_FALSE(cola.pon({t, ultimo_enciende ? divisor_de(700) : 0}));
    cola.recoge(g);
    renderiza(g, 2 * ColaCambios::Capacidad, 240);
    EXPECT_FALSE(g.suena());
    EXPECT_FALSE(g.hay_pendientes());
    // The ring takes changes again, and they sound.
    EXPECT_TRUE(cola.pon({g.instante_siguiente(), divisor_de(700)}));
    cola.recoge(g);
    renderiza(g, 10, 10);
    EXPECT_TRUE(g.suena());
  }
}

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

// The program's time, as the terminal keeps it: a wait or a change of the speaker made soon
// after the previous deadline (a thread woken late) counts from that deadline, so that a
// tick keeps its length; after a longer gap, or a keyboard read, from the present.
TEST(CadenaEsperas, UnDespertarTardioNoAlargaElTic) {
  constexpr Instante Ms = NsPorMs;
  constexpr Instante Ventana = 20 * Ms;
  struct Caso {
    const char* que;
    Instante tarde;    // how late the thread woke from the first wait
    Instante tic;      // where the tick's start is placed, from the first wait's start
  };
  const Caso casos[] = {
      {"on time", 0, 100 * Ms},
      {"a little late", 300'000, 100 * Ms},
      {"late, as on a busy machine", 7 * Ms, 100 * Ms},
      {"just inside the window", Ventana - 1, 100 * Ms},
      {"held up: from the present", Ventana, 100 * Ms + Ventana},
      {"stopped for a second", 1000 * Ms, 1100 * Ms},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    CadenaEsperas e(Ventana);
    const Instante t0 = 5 * NsPorSegundo;
    const Instante fin_pausa = e.plazo(100 * Ms, t0);
    EXPECT_EQ(fin_pausa, t0 + 100 * Ms);
    // sound(), then delay(50), then nosound(), each woken as late.
    const Instante tic = e.marca(fin_pausa + c.tarde);
    EXPECT_EQ(tic - t0, c.tic);
    const Instante fin_tic = e.plazo(50 * Ms, tic + 30'000);
    EXPECT_EQ(e.marca(fin_tic + c.tarde) - tic, c.tarde < Ventana ? 50 * Ms : 50 * Ms + c.tarde);
  }
  // After a keyboard read the next wait counts from when it starts, however soon.
  CadenaEsperas e(Ventana);
  const Instante fin = e.plazo(50 * Ms, 0 + NsPorSegundo);
  e.corta();
  EXPECT_EQ(e.plazo(50 * Ms, fin + 2 * Ms), fin + 52 * Ms);
}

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
