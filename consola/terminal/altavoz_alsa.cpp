// altavoz_alsa.cpp: the speaker through ALSA's default PCM (see altavoz.h).
//
// The program's calls only stamp each change with the monotonic clock and put it in a
// lock-free ring. A thread of its own, started at the first tone (or ahead of it, by
// altavoz_prepara), runs the stream policy (altavoz_flujo.h) on the device below: it moves
// the changes into the tone generator, renders one period of samples at a time and writes
// it, silence included, so that the stream never runs dry between tones; it stops the
// stream in a silence and sleeps on a futex until the next change rings it, and closes the
// device in a longer one. A program waiting at a keyboard costs nothing.
//
// The latency (the samples kept queued in the device plus one period) is 12 ms; 16 ms
// through PipeWire's own plugin.
//
// The end: the program's end waits (at most EsperaCierre) until the last tone has been
// rendered, and a little silence after it, so that a sound server plays it whole.
//
// The program's calls never wait for the thread or the device, and nothing is ever printed.
#include <alsa/asoundlib.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <span>

#include "altavoz.h"
#include "altavoz_flujo.h"
#include "altavoz_generador.h"
#include "plataforma.h"
#include "reloj.h"

namespace consola {

namespace {

// The samples queued in the device, and the periods in which the thread writes them: 10 ms
// and 2 ms. The latency is their sum: the queue is full just after a write, and one period
// of margin covers the thread's wake-up. A device that insists on a larger buffer is kept
// filled only this far (or two of its periods, if they are longer), so that the latency
// stays small. The thread asks for real-time scheduling (and does without), but a sound
// server's threads that take the stream in may not have it: PulseAudio's main thread, with
// a build busy on a machine of 2 cores, lets a stream of 6 ms run dry now and then, while
// 10 ms play whole there.
constexpr snd_pcm_uframes_t BuferMuestras = 480;
constexpr snd_pcm_uframes_t PeriodoMuestras = 96;
static_assert(PeriodoMuestras * 2 <= BuferMuestras, "the buffer holds at least two periods");
// PipeWire's own ALSA plugin hands the stream to its graph from a thread of its own, a
// quantum at a time; with 6 ms it now and then finds too little and plays a quantum of
// silence (1.3 ms, never reported as an underrun). 12 ms in 4 ms periods play it whole.
constexpr snd_pcm_uframes_t BuferMuestrasPipewire = 576;
constexpr snd_pcm_uframes_t PeriodoMuestrasPipewire = 192;
// How long altavoz_cierra waits for the thread before leaving it to the end of the process.
constexpr auto EsperaCierre = std::chrono::milliseconds(300);
// The audio thread's real-time priority, where it may have one: the lowest, above every
// ordinary thread and below a sound server's own real-time threads.
constexpr int PrioridadTiempoReal = 1;

enum Fase : int { SinHilo, EnMarcha, Cerrado };

struct Altavoz {
  ColaCambios cola;
  std::atomic<int> fase{SinHilo};
  std::atomic<bool> activo{false};  // the thread runs and takes changes
  std::atomic<Instante> cierre{Nunca};
  // The thread sleeps on `timbre` while the stream is stopped; a change or the end rings it.
  std::atomic<std::uint32_t> timbre{0};
  std::atomic<bool> durmiendo{false};
  std::mutex m;
  std::condition_variable cv;
  bool acabado = false;  // guarded by m
  std::thread* hilo = nullptr;
  std::string dispositivo = "default";

  ContadoresFlujo cuenta;
  std::atomic<bool> tiempo_real{false};
  std::atomic<bool> preparado{false};  // started by altavoz_prepara, before any tone
};

// Never destroyed: a thread that does not stop in time is left running while exit destroys
// the static objects, and it must still find its state.
Altavoz& altavoz() {
  static Altavoz* a = new Altavoz;
  return *a;
}

// ALSA prints its errors on stderr, which is the terminal's screen; it gets this instead.
void sin_mensajes(const char*, int, const char*, int, const char*, ...) {}

// Wakes the thread if it sleeps. Never blocks: a write and, only when the thread sleeps, a
// futex wake-up.
void toca_timbre(Altavoz& a) {
  a.timbre.fetch_add(1, std::memory_order_seq_cst);
  if (a.durmiendo.load(std::memory_order_seq_cst))
    syscall(SYS_futex, &a.timbre, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Sleeps until the bell rings (it has rung since `visto` was read) or until t.
void duerme_hasta(Altavoz& a, std::uint32_t visto, Instante t) {
  timespec resta{};
  const timespec* plazo = nullptr;
  if (t != Nunca) {
    const Instante ns = std::max<Instante>(t - ahora(), 0);
    resta.tv_sec = static_cast<time_t>(ns / NsPorSegundo);
    resta.tv_nsec = static_cast<long>(ns % NsPorSegundo);
    plazo = &resta;
  }
  a.durmiendo.store(true, std::memory_order_seq_cst);
  syscall(SYS_futex, &a.timbre, FUTEX_WAIT_PRIVATE, visto, plazo, nullptr, 0);
  a.durmiendo.store(false, std::memory_order_relaxed);
}

// The definition's type of the PCM `nombre` in ALSA's configuration ("pulse", "pipewire",
// "hw"...), empty when it has none. PipeWire's own plugin is a PCM of type "pipewire"; a
// device that reaches it through other plugins (a "plug" in front) is taken as any other.
std::string tipo_de_pcm(const char* nombre) {
  snd_config_t* raiz = nullptr;
  if (snd_config_update_ref(&raiz) < 0) return {};
  std::string tipo;
  snd_config_t* definicion = nullptr;
  if (snd_config_search_definition(raiz, "pcm", nombre, &definicion) >= 0) {
    snd_config_t* campo = nullptr;
    const char* texto = nullptr;
    if (snd_config_search(definicion, "type", &campo) >= 0 &&
        snd_config_get_string(campo, &texto) >= 0 && texto != nullptr)
      tipo = texto;
    snd_config_delete(definicion);
  }
  snd_config_unref(raiz);
  return tipo;
}

// One ALSA PCM, as the stream policy uses it (DispositivoAudio): opened without blocking,
// mono 16-bit at 48 kHz, converted by ALSA when the card wants otherwise.
class DispositivoAlsa final : public DispositivoAudio {
 public:
  explicit DispositivoAlsa(const std::string& nombre) : nombre_(nombre) {}
  ~DispositivoAlsa() { cierra(); }
  DispositivoAlsa(const DispositivoAlsa&) = delete;
  DispositivoAlsa& operator=(const DispositivoAlsa&) = delete;

  bool abre(Medidas& m) override;
  void cierra() override {
    if (pcm_ == nullptr) return;
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }
  std::int64_t libres() override { return snd_pcm_avail_update(pcm_); }
  bool preparado() override { return snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED; }
  int espera(int ms) override { return snd_pcm_wait(pcm_, ms); }
  std::int64_t escribe(std::span<const std::int16_t> muestras) override {
    return snd_pcm_writei(pcm_, muestras.data(), muestras.size());
  }
  bool recupera(int error) override { return snd_pcm_recover(pcm_, error, 1) >= 0; }
  void para() override { snd_pcm_drop(pcm_); }
  bool prepara() override { return snd_pcm_prepare(pcm_) >= 0; }
  bool retraso(std::int64_t& muestras) override {
    snd_pcm_sframes_t r = 0;
    if (snd_pcm_delay(pcm_, &r) < 0) return false;
    muestras = r;
    return true;
  }

 private:
  bool ajusta(bool pipewire, Medidas& m);

  std::string nombre_;
  snd_pcm_t* pcm_ = nullptr;
};

bool DispositivoAlsa::abre(Medidas& m) {
  snd_lib_error_set_handler(sin_mensajes);
  // Non-blocking: a busy device fails at once instead of holding the thread.
  if (snd_pcm_open(&pcm_, nombre_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return false;
  }
  if (ajusta(tipo_de_pcm(nombre_.c_str()) == "pipewire", m)) return true;
  cierra();
  return false;
}

// The buffer and periods asked for or the nearest the device has; the stream starts once the
// samples it is kept filled with are queued.
bool DispositivoAlsa::ajusta(bool pipewire, Medidas& m) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned tasa = FrecuenciaMuestreoHz;
  int dir = 0;
  snd_pcm_uframes_t periodo = pipewire ? PeriodoMuestrasPipewire : PeriodoMuestras;
  snd_pcm_uframes_t bufer = pipewire ? BuferMuestrasPipewire : BuferMuestras;
  const snd_pcm_uframes_t pedido = bufer;
  if (snd_pcm_hw_params_any(pcm_, hw) < 0 ||
      snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1) < 0 ||
      snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16) < 0 ||
      snd_pcm_hw_params_set_channels(pcm_, hw, 1) < 0 ||
      snd_pcm_hw_params_set_rate(pcm_, hw, tasa, 0) < 0 ||
      snd_pcm_hw_params_set_period_size_near(pcm_, hw, &periodo, &dir) < 0 ||
      snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &bufer) < 0 || snd_pcm_hw_params(pcm_, hw) < 0)
    return false;
  snd_pcm_uframes_t bufer_dado = 0;
  snd_pcm_uframes_t periodo_dado = 0;
  if (snd_pcm_get_params(pcm_, &bufer_dado, &periodo_dado) < 0) return false;
  if (periodo_dado == 0 || bufer_dado < 2 * periodo_dado || bufer_dado > FrecuenciaMuestreoHz)
    return false;
  const snd_pcm_uframes_t llenado = std::min(bufer_dado, std::max(pedido, 2 * periodo_dado));
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm_, sw) < 0 ||
      snd_pcm_sw_params_set_start_threshold(pcm_, sw, llenado) < 0 ||
      snd_pcm_sw_params_set_avail_min(pcm_, sw, periodo_dado) < 0 || snd_pcm_sw_params(pcm_, sw) < 0)
    return false;
  m.bufer = static_cast<std::int64_t>(bufer_dado);
  m.periodo = static_cast<std::int64_t>(periodo_dado);
  m.llenado = static_cast<std::int64_t>(llenado);
  return true;
}

// The policy's clock and bell on the audio thread: the monotonic clock, and the futex that
// the program's calls ring.
class EntornoHilo final : public EntornoFlujo {
 public:
  explicit EntornoHilo(Altavoz& a) : a_(a) {}
  Instante ahora() override { return consola::ahora(); }
  void espera_hasta(Instante t) override { consola::espera_hasta(t); }
  std::uint32_t timbre() override { return a_.timbre.load(std::memory_order_seq_cst); }
  void duerme(std::uint32_t visto, Instante t) override { duerme_hasta(a_, visto, t); }

 private:
  Altavoz& a_;
};

// Real-time scheduling for the audio thread (and the threads a plugin starts from it), so
// that a machine with every core busy still wakes it within its 2 ms periods; where the
// system does not allow it, the thread does without.
void pide_tiempo_real(Altavoz& a) {
  sched_param p{};
  p.sched_priority = std::min(PrioridadTiempoReal, sched_get_priority_max(SCHED_FIFO));
  rlimit limite{};
  if (geteuid() != 0 && getrlimit(RLIMIT_RTPRIO, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY)
    p.sched_priority = std::min<int>(p.sched_priority, static_cast<int>(limite.rlim_cur));
  if (p.sched_priority <= 0) return;
  a.tiempo_real = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

void hilo_sonido() {
  Altavoz& a = altavoz();
  pide_tiempo_real(a);
  try {
    DispositivoAlsa dispositivo(a.dispositivo);
    EntornoHilo entorno(a);
    FlujoAltavoz flujo(a.cola, a.cierre, a.cuenta, dispositivo, entorno);
    flujo.corre(a.preparado.load(std::memory_order_relaxed));
  } catch (...) {
    // Out of memory for a period of samples: silence, like any other failure.
  }
  a.activo = false;
  {
    std::lock_guard<std::mutex> l(a.m);
    a.acabado = true;
  }
  a.cv.notify_all();
}

// Starts the audio thread, once: at the first tone, or ahead of it (altavoz_prepara).
void lanza_hilo(Altavoz& a) {
  a.fase = EnMarcha;
  a.activo = true;
  // The thread (and the threads ALSA's plugins start from it) takes no signal: a resize or
  // an interrupt must reach the program's thread and cut its wait short.
  sigset_t todas;
  sigset_t antes;
  sigfillset(&todas);
  pthread_sigmask(SIG_SETMASK, &todas, &antes);
  try {
    a.hilo = new std::thread(hilo_sonido);
  } catch (...) {
    a.hilo = nullptr;
    a.activo = false;
  }
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  // The end of the program stops the thread, whichever way it ends but a signal.
  if (a.hilo != nullptr) fin_con_altavoz(altavoz_cierra);
}

void publica(std::uint32_t divisor, Instante t) {
  Altavoz& a = altavoz();
  const int fase = a.fase.load(std::memory_order_acquire);
  if (fase == Cerrado) return;
  if (fase == SinHilo) {
    if (divisor == 0) return;  // silencing a speaker that never sounded
    lanza_hilo(a);
  }
  if (!a.activo.load(std::memory_order_relaxed)) return;
  a.cola.pon(CambioAltavoz{t, divisor});
  toca_timbre(a);
}

}  // namespace

void altavoz_suena(unsigned hz, Instante cuando) { publica(divisor_de(hz), cuando); }

void altavoz_calla(Instante cuando) { publica(0, cuando); }

void altavoz_cierra() {
  Altavoz& a = altavoz();
  if (a.fase.exchange(Cerrado) != EnMarcha || a.hilo == nullptr) return;
  a.cierre.store(ahora(), std::memory_order_release);
  toca_timbre(a);
  bool acabado = false;
  {
    std::unique_lock<std::mutex> l(a.m);
    acabado = a.cv.wait_for(l, EsperaCierre, [&] { return a.acabado; });
  }
  // A thread held up inside ALSA is left to the end of the process; its state is never freed.
  if (acabado)
    a.hilo->join();
  else
    a.hilo->detach();
  delete a.hilo;
  a.hilo = nullptr;
}

void altavoz_prepara() {
  Altavoz& a = altavoz();
  if (a.fase.load(std::memory_order_acquire) != SinHilo) return;
  a.preparado = true;
  lanza_hilo(a);
}

void altavoz_usa_dispositivo(const char* nombre) {
  Altavoz& a = altavoz();
  if (a.fase.load() == SinHilo && nombre != nullptr && *nombre != '\0') a.dispositivo = nombre;
}

MedidaAltavoz altavoz_medida() {
  const Altavoz& a = altavoz();
  MedidaAltavoz m;
  m.con_alsa = true;
  m.abierto = a.cuenta.abierto;
  m.activo = a.activo;
  m.periodo_muestras = a.cuenta.periodo;
  m.bufer_muestras = a.cuenta.bufer;
  m.latencia_ns = a.cuenta.latencia;
  m.retardo_ns = a.cuenta.retardo;
  m.muestras_escritas = a.cuenta.escritas;
  m.recuperaciones = a.cuenta.recuperaciones;
  m.paradas = a.cuenta.paradas;
  m.aperturas = a.cuenta.aperturas;
  m.cierres = a.cuenta.cierres;
  m.perdidas = a.cuenta.perdidas;
  m.tiempo_real = a.tiempo_real;
  return m;
}

}  // namespace consola
