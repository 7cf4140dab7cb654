// Tests of the speaker's pure parts, on a virtual clock and with no device: the timer's
// divisor, the tone generator fed the program's scripts, when the stream stops and how it
// starts again, the ring that carries changes to the audio thread, the stream policy on a
// virtual device, and the chaining of the program's waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "altavoz.h"
#include "altavoz_flujo.h"
#include "altavoz_generador.h"
#include "guion_altavoz.h"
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
  guion_altavoz::toca(guion_altavoz::pantalla_de_titulo(), guion);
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
  guion_altavoz::toca(guion_altavoz::barrido_de_salida(), guion);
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
// ancla_al_reanudar. These tests play that on a virtual clock.

constexpr std::size_t Periodo = 240;  // 5 ms, as the audio thread writes them
constexpr std::int64_t SilencioParaParar = SilencioParaPararMs * MuestrasPorMs;

// The title screen's ticks, 25 ms apart, never let the stream stop; it stops once, when the
// closing tone has been followed by the whole silence, and then every sample it would drop
// is silence. A tone left on keeps it running.
TEST(ParadaDelFlujo, SoloTrasElSilencioEntero) {
  Guion guion(10 * NsPorMs);
  guion_altavoz::toca(guion_altavoz::pantalla_de_titulo(), guion);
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
    g.ancla(ancla_al_reanudar(g, w - latencia, 250 * NsPorMs));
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

// ---- The chaining of the program's waits ------------------------------------------------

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

// ---- The stream policy on a virtual device ------------------------------------------------
// FlujoAltavoz run on a device and a clock that are both virtual: the device plays its queue
// at 48 kHz of the virtual clock from the moment it holds what it is to keep queued, and
// records what it played with the instants it was heard; the program's changes and its end
// come from a script, each put in the ring (and the bell rung) when the clock reaches it.
// Faults are set on the device: opens that fail, writes that underrun, a stall, a device gone.

// What the virtual device is like, and what it does wrong, and when.
struct Aparato {
  std::int64_t bufer = 480;  // samples; the policy keeps it full
  std::int64_t periodo = 96;
  std::int64_t deriva_ppm = 0;           // how much faster than the clock its card plays
  int aperturas_fallidas = 0;            // the first this many opens fail
  Instante sin_aperturas_desde = Nunca;  // opens fail from here...
  Instante sin_aperturas_hasta = Nunca;  // ...to here
  Instante estanca = Nunca;              // from here the device takes no more samples
  Instante se_pierde = Nunca;            // from here every call fails as a device gone
  int escrituras_rotas = 0;              // this many writes from the first tone on underrun
};

// A run of sound heard from the device: when it began and how long it lasted.
struct Oido {
  Instante inicio;
  Instante largo;
};

class MundoVirtual final : public EntornoFlujo, public DispositivoAudio {
 public:
  static constexpr Instante Origen = 1000 * NsPorSegundo;
  explicit MundoVirtual(Aparato a) : aparato_(a) {}

  // The script, in instants after Origen.
  void suena(Instante ms, unsigned hz) {
    guion_.push_back({Origen + ms * NsPorMs, divisor_de(hz), false});
  }
  void calla(Instante ms) { guion_.push_back({Origen + ms * NsPorMs, 0, false}); }
  void tono(Instante ms, unsigned hz, Instante largo_ms) {
    suena(ms, hz);
    calla(ms + largo_ms);
  }
  // A script of the program's, from the instant ms on.
  void toca(Instante ms, const std::vector<guion_altavoz::Paso>& guion) {
    struct Llamadas {
      MundoVirtual& m;
      Instante t;
      void sound(unsigned hz) { m.suena(t, hz); }
      void nosound() { m.calla(t); }
      void delay(unsigned d) { t += d; }
    } ll{*this, ms};
    guion_altavoz::toca(guion, ll);
  }
  void acaba(Instante ms) { guion_.push_back({Origen + ms * NsPorMs, 0, true}); }

  // Runs the policy to its end.
  void corre(bool preparado) {
    std::stable_sort(guion_.begin(), guion_.end(),
                     [](const Paso& a, const Paso& b) { return a.t < b.t; });
    // Started ahead of the first tone (altavoz_prepara), or by it.
    if (!preparado && !guion_.empty()) avanza(guion_.front().t);
    FlujoAltavoz flujo(cola_, cierre_, cuenta, *this, *this);
    flujo.corre(preparado);
    termina_tramo();
    fin = t_;
  }

  // The runs of sound heard, in order, their instants after Origen.
  std::vector<Oido> oidos() const {
    std::vector<Oido> r;
    for (const Tramo& tr : oido_) {
      std::int64_t i = 0;
      const auto n = static_cast<std::int64_t>(tr.muestras.size());
      while (i < n) {
        while (i < n && tr.muestras[i] == 0) ++i;
        const std::int64_t desde = i;
        while (i < n && tr.muestras[i] != 0) ++i;
        if (i > desde) {
          const auto oido = [&](std::int64_t n) {
            return tr.inicio + ns_de_muestras(n) * 1'000'000 / (1'000'000 + aparato_.deriva_ppm);
          };
          r.push_back({oido(desde) - Origen, oido(i) - oido(desde)});
        }
      }
    }
    return r;
  }

  ContadoresFlujo cuenta;
  std::vector<Instante> intentos;  // the instants of the opens, after Origen
  Instante fin = 0;                // when the policy ended

  // ---- EntornoFlujo ----
  Instante ahora() override { return t_; }
  void espera_hasta(Instante t) override { avanza(t); }
  std::uint32_t timbre() override { return timbre_; }
  void duerme(std::uint32_t visto, Instante t) override {
    if (visto != timbre_) return;
    const Instante siguiente = siguiente_ < guion_.size() ? guion_[siguiente_].t : Nunca;
    if (t == Nunca && siguiente == Nunca) throw std::logic_error("asleep for ever");
    avanza(std::min(t, siguiente));
  }

  // ---- DispositivoAudio ----
  bool abre(Medidas& m) override {
    intentos.push_back(t_ - Origen);
    if (aparato_.aperturas_fallidas > 0) {
      --aparato_.aperturas_fallidas;
      return false;
    }
    if (t_ >= aparato_.sin_aperturas_desde && t_ < aparato_.sin_aperturas_hasta) return false;
    // A device gone or stalled before comes back as a new one.
    if (aparato_.se_pierde <= t_) aparato_.se_pierde = Nunca;
    if (aparato_.estanca <= t_) aparato_.estanca = Nunca;
    m = Medidas{aparato_.bufer, aparato_.periodo, aparato_.bufer};
    estado_ = Estado::Preparado;
    return true;
  }
  void cierra() override {
    termina_tramo();
    estado_ = Estado::Cerrado;
  }
  std::int64_t libres() override {
    cuenta_llamada();
    if (perdido()) return -ENODEV;
    actualiza();
    if (estado_ == Estado::Vacio) return -EPIPE;
    return aparato_.bufer - en_cola();
  }
  bool preparado() override { return estado_ == Estado::Preparado; }
  int espera(int ms) override {
    cuenta_llamada();
    if (perdido()) return -ENODEV;
    actualiza();
    if (estado_ == Estado::Vacio) return -EPIPE;
    if (aparato_.bufer - en_cola() >= aparato_.periodo) return 1;
    Instante hasta = t_ + ms * NsPorMs;
    if (estado_ == Estado::Suena && t_ < aparato_.estanca)
      hasta = std::min(hasta, instante_tocada(escritas_ - aparato_.bufer + aparato_.periodo) + 1);
    avanza(hasta);
    return aparato_.bufer - en_cola() >= aparato_.periodo ? 1 : 0;
  }
  std::int64_t escribe(std::span<const std::int16_t> m) override {
    cuenta_llamada();
    if (perdido()) return -ENODEV;
    actualiza();
    if (estado_ == Estado::Vacio) return -EPIPE;
    const bool tono = std::any_of(m.begin(), m.end(), [](std::int16_t v) { return v != 0; });
    if (aparato_.escrituras_rotas > 0 && tono) {
      // The thread held up until the device ran dry (or, on a stream not started, for a
      // period): an underrun.
      --aparato_.escrituras_rotas;
      avanza(estado_ == Estado::Suena ? instante_tocada(escritas_ + aparato_.periodo)
                                      : t_ + ns_de_muestras(aparato_.periodo));
      termina_tramo();
      estado_ = Estado::Vacio;
      return -EPIPE;
    }
    const std::int64_t n =
        std::min<std::int64_t>(static_cast<std::int64_t>(m.size()), aparato_.bufer - en_cola());
    if (n == 0) return -EAGAIN;
    tramo_.insert(tramo_.end(), m.begin(), m.begin() + n);
    escritas_ += n;
    if (estado_ == Estado::Preparado && escritas_ >= aparato_.bufer) {
      estado_ = Estado::Suena;
      inicio_ = t_;
    }
    return n;
  }
  bool recupera(int error) override {
    if (perdido() || error != -EPIPE) return false;
    termina_tramo();
    estado_ = Estado::Preparado;
    return true;
  }
  void para() override {
    termina_tramo();
    estado_ = Estado::Parado;
  }
  bool prepara() override {
    if (perdido()) return false;
    estado_ = Estado::Preparado;
    return true;
  }
  bool retraso(std::int64_t& m) override {
    actualiza();
    m = en_cola();
    return true;
  }

 private:
  struct Paso {
    Instante t;
    std::uint32_t divisor;
    bool fin;
  };
  struct Tramo {
    Instante inicio;
    std::vector<std::int16_t> muestras;
  };
  enum class Estado { Cerrado, Preparado, Suena, Vacio, Parado };

  bool perdido() const { return t_ >= aparato_.se_pierde; }
  // How many samples the device has played since it started, at the instant t.
  std::int64_t tocadas(Instante t) const {
    if (estado_ != Estado::Suena) return 0;
    const Instante d = std::min(t, aparato_.estanca) - inicio_;
    return std::min(escritas_, (d + d * aparato_.deriva_ppm / 1'000'000) * FrecuenciaMuestreoHz /
                                   NsPorSegundo);
  }
  // When the device has played n samples since it started.
  Instante instante_tocada(std::int64_t n) const {
    return inicio_ + ns_de_muestras(n) * 1'000'000 / (1'000'000 + aparato_.deriva_ppm);
  }
  std::int64_t en_cola() const {
    return estado_ == Estado::Suena ? escritas_ - tocadas(t_) : escritas_;
  }
  // A device that played all it had has run dry: an underrun.
  void actualiza() {
    if (estado_ == Estado::Suena && t_ < aparato_.estanca && tocadas(t_) >= escritas_ &&
        instante_tocada(escritas_) < t_) {
      termina_tramo();
      estado_ = Estado::Vacio;
    }
  }
  // What was played of the stream so far is heard; the rest is dropped.
  void termina_tramo() {
    if (estado_ == Estado::Suena) {
      tramo_.resize(static_cast<std::size_t>(tocadas(t_)));
      oido_.push_back({inicio_, tramo_});
    }
    tramo_.clear();
    escritas_ = 0;
  }
  void avanza(Instante t) {
    cuenta_llamada();
    if (t > t_) t_ = t;
    while (siguiente_ < guion_.size() && guion_[siguiente_].t <= t_) {
      const Paso& p = guion_[siguiente_++];
      if (p.fin)
        cierre_.store(p.t);
      else
        cola_.pon({p.t, p.divisor});
      ++timbre_;
    }
  }
  // A policy that spins without the clock moving would never end the test.
  void cuenta_llamada() {
    if (++llamadas_ > 50'000'000) throw std::logic_error("the policy spins");
  }

  Aparato aparato_;
  std::vector<Paso> guion_;
  std::size_t siguiente_ = 0;
  Instante t_ = Origen;
  std::uint32_t timbre_ = 0;
  ColaCambios cola_;
  std::atomic<Instante> cierre_{Nunca};
  std::int64_t llamadas_ = 0;
  Estado estado_ = Estado::Cerrado;
  Instante inicio_ = 0;
  std::int64_t escritas_ = 0;
  std::vector<std::int16_t> tramo_;
  std::vector<Tramo> oido_;
};


// Each case: a script of the program's changes and its end, the faults of the device, and
// what follows from the policy: the runs of sound heard (each at its change's instant plus
// the latency, unless the case says otherwise), the opens tried, the counters, and when the
// policy ended.
TEST(FlujoAltavoz, TablaDeCasos) {
  using Ms = std::vector<double>;
  struct Caso {
    const char* que;
    bool preparado;  // started ahead of the first tone, as the terminal starts it
    Aparato aparato;
    void (*guion)(MundoVirtual&);
    // What was heard: each run's start (ms after the script's origin, less the latency) and
    // its length in ms.
    std::vector<std::pair<double, double>> oido;
    Ms intentos;  // the instants the device was opened (or tried), ms
    unsigned aperturas, paradas, cierres, perdidas, recuperaciones;
    double fin;  // when the policy ended, ms: the end's instant, or after its tail
  };
  constexpr Instante O = MundoVirtual::Origen;
  const Caso casos[] = {
      // Met at the start; the tone, a long silence later, opens the device again and is
      // heard at its instant, its length to the sample; then stopped, then closed.
      {"a tone after silence, the device met ahead of it", true, {},
       [](MundoVirtual& m) {
         m.tono(1000, 100, 50);
         m.acaba(3000);
       },
       {{1000, 50}}, Ms{0, 1000}, 2, 1, 1, 0, 0, 3000},
      // The device takes nothing from 1250 on: heard to there (less the latency queued),
      // closed 250 ms later, opened again by the tone's off (its last 2 ms sound then), and
      // the next tone is whole.
      {"a stall mid-tone: closed, and the next tone opens it again", false,
       {.estanca = O + 1250 * NsPorMs},
       [](MundoVirtual& m) {
         m.tono(1000, 800, 500);
         m.tono(2500, 800, 500);
         m.acaba(4000);
       },
       {{1000, 238}, {1498, 2}, {2500, 500}}, Ms{1000, 1510, 2500}, 3, 2, 2, 1, 0, 4000},
      // Each underrun costs the period it was written in: 20 of them, 40 ms of the tone; the
      // stream goes on, and the rest of the tone ends at its instant.
      {"20 underruns in a row recovered from", false, {.escrituras_rotas = 20},
       [](MundoVirtual& m) {
         m.tono(1000, 800, 500);
         m.acaba(3000);
       },
       {{1040, 460}}, Ms{1000}, 1, 1, 1, 0, 20, 3000},
      // The 21st: closed, opened again by the tone's off (its last 12 ms sound), and the next
      // tone is whole.
      {"the 21st underrun in a row: closed", false, {.escrituras_rotas = 21},
       [](MundoVirtual& m) {
         m.tono(1000, 800, 500);
         m.tono(2000, 800, 500);
         m.acaba(4000);
       },
       {{1488, 12}, {2000, 500}}, Ms{1000, 1500, 2000}, 3, 2, 2, 1, 20, 4000},
      {"no device at the first tone: the policy ends there", false, {.aperturas_fallidas = 1000},
       [](MundoVirtual& m) {
         m.tono(1000, 800, 500);
         m.tono(2000, 800, 500);
         m.acaba(4000);
       },
       {}, Ms{1000}, 0, 0, 0, 0, 0, 1000},
      {"the meeting failed: the first tone opens the device all the same", true,
       {.aperturas_fallidas = 1},
       [](MundoVirtual& m) {
         m.tono(1000, 100, 50);
         m.acaba(2000);
       },
       {{1000, 50}}, Ms{0, 1000}, 1, 1, 1, 0, 0, 2000},
      // Gone at 1250 and back at 2400, while the exit sweep changes the tone every 5 ms from
      // 1500 on: tried at its first change and then every half second, not at each change;
      // opened at 2500, the sweep goes on from there keeping its spacing, as late as is kept
      // (250 ms), to its end.
      {"a device lost mid-tone, back later", false,
       {.sin_aperturas_desde = O + 1250 * NsPorMs, .sin_aperturas_hasta = O + 2400 * NsPorMs,
        .se_pierde = O + 1250 * NsPorMs},
       [](MundoVirtual& m) {
         m.tono(1000, 800, 500);
         m.toca(1500, guion_altavoz::barrido_de_salida());
         m.acaba(6000);
       },
       {{1000, 238}, {2488, 3260}}, Ms{1000, 1500, 2000, 2500}, 2, 1, 0, 1, 0, 6000},
      // A device that insists on a large buffer (200 ms in 50 ms periods, kept full) and whose
      // card plays 0.1 % fast: each run is heard 0.1 % short, and over the 3 s tone what is
      // heard drifts 3 ms early; in the silence after it, too short for the stream to stop,
      // the samples are re-anchored, and the next tone is heard at its instant again (but for
      // the 0.25 ms that its 250 ms of latency take at the card's pace).
      {"re-anchored in a silence after the card's clock drifted", false,
       {.bufer = 9600, .periodo = 2400, .deriva_ppm = 1000},
       [](MundoVirtual& m) {
         m.tono(1000, 100, 3000);
         m.tono(4200, 100, 100);
         m.acaba(6000);
       },
       {{999.75, 2997}, {4199.74, 99.9}}, Ms{1000}, 1, 1, 1, 0, 0, 6000},
      // The end asked for while a tone sounds: the tone is heard to that instant, and the
      // device is closed once 40 ms of silence more have been written.
      {"the end asked for mid-tone", false, {},
       [](MundoVirtual& m) {
         m.tono(1000, 800, 500);
         m.acaba(1200);
       },
       {{1000, 200}}, Ms{1000}, 1, 0, 0, 0, 0, 1240},
      {"the end asked for at the sweep's end: heard whole, then the tail", false, {},
       [](MundoVirtual& m) {
         m.toca(1000, guion_altavoz::barrido_de_salida());
         m.acaba(5000);
       },
       {{1000, 4000}}, Ms{1000}, 1, 0, 0, 0, 0, 5040},
  };
  constexpr double Tolerancia = 0.05;  // ms: two samples
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    MundoVirtual m(c.aparato);
    c.guion(m);
    ASSERT_NO_THROW(m.corre(c.preparado));
    const double periodo_ms = static_cast<double>(ns_de_muestras(c.aparato.periodo)) / NsPorMs;
    // The latency the policy keeps: a change is heard this long after its instant.
    const Instante latencia = m.cuenta.latencia;
    const std::vector<Oido> o = m.oidos();
    ASSERT_EQ(o.size(), c.oido.size());
    for (std::size_t i = 0; i < o.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(o[i].inicio - latencia) / NsPorMs, c.oido[i].first,
                  Tolerancia) << "run " << i;
      EXPECT_NEAR(static_cast<double>(o[i].largo) / NsPorMs, c.oido[i].second, Tolerancia)
          << "run " << i;
    }
    ASSERT_EQ(m.intentos.size(), c.intentos.size());
    for (std::size_t i = 0; i < c.intentos.size(); ++i)
      EXPECT_NEAR(static_cast<double>(m.intentos[i]) / NsPorMs, c.intentos[i], periodo_ms) << i;
    EXPECT_EQ(m.cuenta.aperturas, c.aperturas);
    EXPECT_EQ(m.cuenta.paradas, c.paradas);
    EXPECT_EQ(m.cuenta.cierres, c.cierres);
    EXPECT_EQ(m.cuenta.perdidas, c.perdidas);
    EXPECT_EQ(m.cuenta.recuperaciones, c.recuperaciones);
    const double fin = static_cast<double>(m.fin - MundoVirtual::Origen) / NsPorMs;
    EXPECT_GE(fin, c.fin);
    EXPECT_LE(fin, c.fin + periodo_ms + Tolerancia);
  }
}

}  // namespace
}  // namespace consola
