// banco_altavoz: what the speaker produces for the program's scripts.
//
//   banco_altavoz [--sin-barrido]
//
// 1. The tone generator on a virtual clock: the title screen's ticks and closing tone, the
//    frequencies it produces for those commanded, the falling sweep and the cost of rendering.
// 2. The audio thread fed as the terminal platform feeds it (real waits, chained from one
//    deadline to the next), into ALSA's "file" device, which records the stream that a
//    sound card would play: the lengths as they were written.
// 3. The device the program uses ("default", or the one named by COMPU1_PCM): the latency
//    from a call to its first sample reaching the output, or that there is none.
// Each run of the audio thread happens in a child process, since the speaker starts once.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "altavoz.h"
#include "altavoz_generador.h"
#include "guion_altavoz.h"
#include "reloj.h"

using namespace consola;

namespace {

constexpr double MsPorMuestra = 1000.0 / FrecuenciaMuestreoHz;

// ---- Scripts ------------------------------------------------------------------------------

// The program's calls, for either a virtual clock or the real one.
struct Llamadas {
  virtual ~Llamadas() = default;
  virtual void sound(unsigned hz) = 0;
  virtual void nosound() = 0;
  virtual void delay(unsigned ms) = 0;
};

// The program's scripts (guion_altavoz.h, which programa_test checks against the program).
void pantalla_de_titulo(Llamadas& ll) {
  guion_altavoz::toca(guion_altavoz::pantalla_de_titulo(), ll);
}
void barrido(Llamadas& ll) { guion_altavoz::toca(guion_altavoz::barrido_de_salida(), ll); }

struct Virtual : Llamadas {
  explicit Virtual(GeneradorTono& g) : g(g) {}
  void sound(unsigned hz) override { g.agrega({t, divisor_de(hz)}); }
  void nosound() override { g.agrega({t, 0}); }
  void delay(unsigned ms) override { t += ms * NsPorMs; }
  GeneradorTono& g;
  Instante t = 0;
};

// As the terminal platform makes the calls: the waits chained from one deadline to the next
// (CadenaEsperas), each change of the speaker at the instant a wait made then would start.
struct Reales : Llamadas {
  void sound(unsigned hz) override { altavoz_suena(hz, esperas.marca()); }
  void nosound() override { altavoz_calla(esperas.marca()); }
  void delay(unsigned ms) override {
    const Instante plazo = esperas.plazo(static_cast<Instante>(ms) * NsPorMs);
    while (!espera_hasta(plazo)) {
    }
  }
  CadenaEsperas esperas{20 * NsPorMs};
};

std::vector<std::int16_t> en_virtual(void (*guion)(Llamadas&), std::size_t total) {
  GeneradorTono g(0);
  Virtual v(g);
  guion(v);
  std::vector<std::int16_t> m(total);
  for (std::size_t i = 0; i < total; i += 240)
    g.genera(std::span<std::int16_t>(m).subspan(i, std::min<std::size_t>(240, total - i)));
  return m;
}

// ---- Analysis -----------------------------------------------------------------------------

struct Tramo {
  std::size_t inicio, fin;
  double ms() const { return (fin - inicio) * MsPorMuestra; }
};

// Stretches of sound: a square wave is never 0 for two samples in a row.
std::vector<Tramo> tramos(const std::vector<std::int16_t>& m) {
  std::vector<Tramo> t;
  std::size_t ceros = 2;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i] == 0) {
      ++ceros;
      continue;
    }
    if (ceros >= 2) t.push_back({i, i});
    t.back().fin = i + 1;
    ceros = 0;
  }
  return t;
}

// The frequency from the rising edges, each placed within its sample by the sample's value.
double frecuencia(const std::vector<std::int16_t>& m, Tramo t) {
  const double a = AmplitudTono;
  std::vector<double> subidas;
  bool alto = m[t.inicio] > 0;
  for (std::size_t i = t.inicio + 1; i < t.fin; ++i) {
    if (alto && m[i] < a) {
      alto = false;
    } else if (!alto && m[i] > -a) {
      subidas.push_back(i + (a - m[i]) / (2 * a));
      alto = true;
    }
  }
  if (subidas.size() < 2) return 0;
  return (subidas.size() - 1) * FrecuenciaMuestreoHz / (subidas.back() - subidas.front());
}

struct Rango {
  double min = 1e300, max = -1e300, suma = 0;
  int n = 0;
  void agrega(double v) {
    min = std::min(min, v);
    max = std::max(max, v);
    suma += v;
    ++n;
  }
};

void imprime(const char* que, const Rango& r, double nominal) {
  std::printf("  %-18s %2d x  mean %8.3f ms  min %8.3f  max %8.3f  (nominal %.0f ms)\n", que, r.n,
              r.suma / r.n, r.min, r.max, nominal);
}

// The ticks, the gaps between them and the closing tone of a title screen in m, from
// stretch `desde` on. Returns the stretch after it.
std::size_t analiza_titulo(const std::vector<std::int16_t>& m, const std::vector<Tramo>& t,
                           std::size_t desde) {
  if (t.size() < desde + 26) {
    std::printf("  only %zu stretches of sound, not the 26 of the title screen\n",
                t.size() - desde);
    return t.size();
  }
  Rango tics, huecos, hz;
  for (std::size_t i = desde; i < desde + 25; ++i) {
    tics.agrega(t[i].ms());
    hz.agrega(frecuencia(m, t[i]));
    huecos.agrega((t[i + 1].inicio - t[i].fin) * MsPorMuestra);
  }
  imprime("ticks of 100 Hz", tics, 50);
  imprime("gaps", huecos, 25);
  std::printf("  %-18s       %8.3f ms (nominal 100 ms), %.3f Hz\n", "closing 850 Hz",
              t[desde + 25].ms(), frecuencia(m, t[desde + 25]));
  std::printf("  ticks' frequency   %.4f .. %.4f Hz (timer: %.4f Hz)\n", hz.min, hz.max,
              frecuencia_de(divisor_de(100)));
  return desde + 26;
}

// ---- 1. The generator on a virtual clock ---------------------------------------------------

double segundos_cpu() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  const auto s = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  return s(uso.ru_utime) + s(uso.ru_stime);
}

void generador() {
  std::printf("Tone generator, virtual clock, %u Hz samples in periods of 240:\n",
              FrecuenciaMuestreoHz);
  const std::vector<std::int16_t> titulo = en_virtual(pantalla_de_titulo, 2 * FrecuenciaMuestreoHz);
  analiza_titulo(titulo, tramos(titulo), 0);

  std::printf("  commanded     timer (1193181/d)    produced\n");
  for (const unsigned hz : {19u, 100u, 101u, 440u, 800u, 850u, 900u, 1000u, 5000u}) {
    GeneradorTono g(0);
    g.agrega({0, divisor_de(hz)});
    g.agrega({NsPorSegundo, 0});
    std::vector<std::int16_t> m(FrecuenciaMuestreoHz + 10);
    g.genera(m);
    std::printf("  %5u Hz  %12.4f Hz  %12.4f Hz\n", hz, frecuencia_de(divisor_de(hz)),
                frecuencia(m, tramos(m)[0]));
  }

  const double cpu0 = segundos_cpu();
  constexpr int Vueltas = 20;
  std::size_t largo = 0;
  for (int i = 0; i < Vueltas; ++i) {
    const std::vector<std::int16_t> m = en_virtual(barrido, 4 * FrecuenciaMuestreoHz + 480);
    const std::vector<Tramo> t = tramos(m);
    largo = t.size() == 1 ? t[0].fin - t[0].inicio : 0;
  }
  const double cpu = (segundos_cpu() - cpu0) / Vueltas;
  std::printf("  falling sweep      %.4f s in one stretch (nominal 4 s); rendered in %.2f ms of "
              "CPU, %.0f x real time\n",
              largo / static_cast<double>(FrecuenciaMuestreoHz), cpu * 1e3, 4.0 / cpu);
}

// ---- 2 and 3. The audio thread -------------------------------------------------------------

// Runs f in a child process and waits for it.
void en_hijo(void (*f)(const char*), const char* arg) {
  std::fflush(stdout);
  const pid_t hijo = fork();
  if (hijo == 0) {
    f(arg);
    std::fflush(stdout);
    std::exit(0);
  }
  if (hijo > 0) waitpid(hijo, nullptr, 0);
}

bool con_barrido = true;

void grabacion(const char* fichero) {
  const std::string dispositivo = std::string("file:'") + fichero + "',raw";
  altavoz_usa_dispositivo(dispositivo.c_str());
  Reales ll;
  const double cpu0 = segundos_cpu();
  const Instante t0 = ahora();
  pantalla_de_titulo(ll);
  ll.delay(300);
  if (con_barrido) barrido(ll);
  ll.delay(100);
  const Instante pared = ahora() - t0;
  const double cpu = segundos_cpu() - cpu0;
  // In a silence the stream stops, and then the device is closed: the thread sleeps.
  const double cpu_silencio0 = segundos_cpu();
  ll.delay(2000);
  const double cpu_silencio = (segundos_cpu() - cpu_silencio0) / 2;
  altavoz_cierra();
  const MedidaAltavoz md = altavoz_medida();
  if (!md.abierto) {
    std::printf("  ALSA's file device could not be opened: nothing to measure\n");
    return;
  }
  std::FILE* f = std::fopen(fichero, "rb");
  std::vector<std::int16_t> m;
  std::int16_t trozo[4096];
  std::size_t n = 0;
  while (f != nullptr && (n = std::fread(trozo, sizeof trozo[0], 4096, f)) > 0)
    m.insert(m.end(), trozo, trozo + n);
  if (f != nullptr) std::fclose(f);
  const std::vector<Tramo> t = tramos(m);
  std::printf("  %.3f s of stream written, %u recoveries; CPU %.1f ms over %.3f s (%.2f%% of a "
              "core, program and audio thread)\n",
              m.size() / static_cast<double>(FrecuenciaMuestreoHz), md.recuperaciones, cpu * 1e3,
              pared / 1e9, 100.0 * cpu / (pared / 1e9));
  std::printf("  in the silence after the tones: %.3f%% of a core (the stream stopped %u times, "
              "the device opened %u times)\n",
              100.0 * cpu_silencio, md.paradas, md.aperturas);
  const std::size_t siguiente = analiza_titulo(m, t, 0);
  if (con_barrido && siguiente < t.size()) {
    const Tramo& b = t[siguiente];
    std::printf("  falling sweep      %.3f ms in %zu stretch(es) (nominal 4000 ms)\n", b.ms(),
                t.size() - siguiente);
  }
}

void dispositivo(const char* nombre) {
  altavoz_usa_dispositivo(nombre);
  Reales ll;
  ll.sound(440);
  ll.delay(100);
  ll.nosound();
  ll.delay(200);
  MedidaAltavoz m = altavoz_medida();
  if (!m.abierto) {
    std::printf("  no ALSA device \"%s\" here: the speaker is silent and the program goes on\n",
                nombre);
    altavoz_cierra();
    return;
  }
  std::printf("  period %u samples (%.1f ms), buffer %u samples (%.1f ms): changes rendered "
              "%.1f ms after their call\n",
              m.periodo_muestras, m.periodo_muestras * MsPorMuestra, m.bufer_muestras,
              m.bufer_muestras * MsPorMuestra, m.latencia_ns / 1e6);
  Rango retardo;
  if (m.retardo_ns >= 0) retardo.agrega(m.retardo_ns / 1e6);
  for (int i = 0; i < 9; ++i) {
    ll.sound(440);
    ll.delay(50);
    ll.nosound();
    ll.delay(150);
    m = altavoz_medida();
    if (m.retardo_ns >= 0) retardo.agrega(m.retardo_ns / 1e6);
  }
  altavoz_cierra();
  if (retardo.n == 0) {
    std::printf("  the device reported no delay\n");
    return;
  }
  std::printf("  from sound() to its first sample at the output: mean %.1f ms, min %.1f, max %.1f "
              "(%d tones 150 ms apart, the first one opening the device, each other one "
              "restarting the stream: %u stops; %u recoveries)\n",
              retardo.suma / retardo.n, retardo.min, retardo.max, retardo.n, m.paradas,
              m.recuperaciones);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--sin-barrido") == 0) con_barrido = false;

  generador();
  if (!altavoz_medida().con_alsa) {
    std::printf("\nBuilt without ALSA: the speaker is silent, no audio thread to measure\n");
    return 0;
  }

  char fichero[] = "/tmp/banco_altavoz_XXXXXX";
  const int fd = mkstemp(fichero);
  if (fd >= 0) {
    close(fd);
    std::printf("\nAudio thread with real waits, recorded by ALSA's file device:\n");
    en_hijo(grabacion, fichero);
    unlink(fichero);
  }

  const char* nombre = std::getenv("COMPU1_PCM");
  if (nombre == nullptr || *nombre == '\0') nombre = "default";
  std::printf("\nALSA device \"%s\":\n", nombre);
  en_hijo(dispositivo, nombre);
  return 0;
}
