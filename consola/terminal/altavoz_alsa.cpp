// altavoz_alsa.cpp: the speaker through ALSA's default PCM (see altavoz.h).
//
// The program's calls only stamp each change with the monotonic clock and put it in a
// lock-free ring. A thread of its own, started at the first tone, opens the device and keeps
// it fed: it moves the changes into the tone generator (altavoz_generador.h), renders one
// period of samples at a time and writes it, silence included, so that the stream never
// runs dry between tones.
//
// Quiet: the stream runs only while there is something to play. After a short silence
// (SilencioParaPararMs) the thread stops the stream and sleeps on a futex until the next
// change rings it; after a longer one it also closes the device, so that the sound server's
// client thread ends too, and opens it again at the next change. A program waiting at a
// keyboard costs nothing, and the next tone keeps its instant (see ancla_al_arrancar).
//
// Timing: the samples stand for instants of the monotonic clock, each change sounding at
// its own sample, and a sample is heard a fixed latency (the samples kept queued in the
// device plus one period, 12 ms; 16 ms through PipeWire's own plugin) after the instant it
// stands for. A sample is rendered only
// once its instant has passed, so every change for it is already known; what is heard
// therefore has the lengths the program commanded, whatever the size of the periods.
//
// The end: the program's end waits (at most EsperaCierre) until the last tone has been
// rendered, and a little silence after it, so that a sound server plays it whole.
//
// Failure: without a device at the first tone, the thread ends and the speaker is silent
// from then on. A device that fails later (a sound server killed or restarted, a device
// gone, a stream that stalls) is closed, and the next tone opens it again. The program's
// calls never wait for any of this, and nothing is ever printed.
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
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "altavoz.h"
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
// A device that fails this many times in a row without taking a period is closed (and
// opened again at the next change).
constexpr int RecuperacionesSeguidasMaximas = 20;
// A device that takes no sample for this long while it should (a sound server stopped or
// hung) is closed too, so that the thread does not keep waking for it.
constexpr Instante EstancamientoMaximoNs = 250 * NsPorMs;
// After the program's end was asked for and the last sample was rendered, this much silence
// more is written before the device is closed: a sound server plays its stream some
// milliseconds behind what the device reports (PipeWire 10 to 15 ms, and up to a quantum),
// and closing the device drops what the server still holds.
constexpr Instante ColaFinalNs = 40 * NsPorMs;
// After a device failed to open, it is tried again at a change no sooner than this: a
// script of changes 5 ms apart (the exit sweep) does not try it at each of them.
constexpr Instante ReintentoAperturaNs = 500 * NsPorMs;
// A wait for room in the device ends after this, so that the thread sees a stop request.
constexpr int EsperaDispositivoMs = 10;
// The sound card's clock drifts from the monotonic clock. During a silence of at least
// SilencioParaReanclarMs, when the two have strayed apart by more than DerivaMaximaNs, the
// samples are re-anchored: nothing sounds then, so nothing is heard to move.
constexpr std::int64_t SilencioParaReanclarMs = 100;
constexpr Instante DerivaMaximaNs = 2 * NsPorMs;
// After the device was opened late or restarted after an underrun, the queued changes keep
// their spacing (sounding late) rather than being cut, when they are at most this late.
constexpr Instante RetrasoConservableNs = 250 * NsPorMs;
// A stream that starts from silence begins with at least this much of it before its first
// tone: PulseAudio loses the first millisecond or two of a new stream (it starts it by
// rewinding its sink), which would shorten the first tick.
constexpr Instante PreludioNs = 3 * NsPorMs;
// Once its buffer is full, no device is fed faster than its nominal rate plus this (per
// thousand): far more than any sound card's clock strays from the monotonic clock.
constexpr std::int64_t AdelantoMaximoPorMil = 20;
// A stream stopped in silence is closed, device and all, after this much more silence. A
// sound server's client library keeps waking for a stopped stream (PulseAudio's, with
// growing intervals, 5 times in the first second), and opening the device again costs the
// next tone nothing that can be heard (it fits in the latency), so this is short: a tone
// soon after a stop only restarts the stream; the display form's ticks, a second apart, open
// the device each time.
constexpr Instante CierreTrasParadaNs = 300 * NsPorMs;
// How long altavoz_cierra waits for the thread before leaving it to the end of the process.
constexpr auto EsperaCierre = std::chrono::milliseconds(300);
constexpr Instante Nunca = std::numeric_limits<Instante>::max();
// The audio thread's real-time priority, where it may have one: the lowest, above every
// ordinary thread and below a sound server's own real-time threads.
constexpr int PrioridadTiempoReal = 1;

enum Fase : int { SinArrancar, EnMarcha, Cerrado };

struct Altavoz {
  ColaCambios cola;
  std::atomic<int> fase{SinArrancar};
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

  std::atomic<bool> abierto{false};
  std::atomic<unsigned> periodo{0};
  std::atomic<unsigned> bufer{0};
  std::atomic<Instante> latencia{0};
  std::atomic<Instante> retardo{-1};
  std::atomic<std::int64_t> escritas{0};
  std::atomic<unsigned> recuperaciones{0};
  std::atomic<unsigned> paradas{0};
  std::atomic<unsigned> aperturas{0};
  std::atomic<unsigned> cierres{0};
  std::atomic<unsigned> perdidas{0};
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

Instante ns_de_muestras(std::int64_t muestras) {
  return muestras * NsPorSegundo / FrecuenciaMuestreoHz;
}

// Whether the device is PipeWire's own ALSA plugin: its description says so.
bool es_pipewire(snd_pcm_t* pcm) {
  snd_output_t* salida = nullptr;
  if (snd_output_buffer_open(&salida) < 0) return false;
  char* texto = nullptr;
  const bool es = snd_pcm_dump(pcm, salida) >= 0 && snd_output_buffer_string(salida, &texto) > 0 &&
                  texto != nullptr && std::strstr(texto, "PipeWire") != nullptr;
  snd_output_close(salida);
  return es;
}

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

class Sumidero {
 public:
  explicit Sumidero(Altavoz& a) : a_(a) {}
  ~Sumidero() { cierra(); }
  Sumidero(const Sumidero&) = delete;
  Sumidero& operator=(const Sumidero&) = delete;

  void corre();

 private:
  enum class Escritura { Hecha, Reiniciada, Rota };
  // Why toca returned: a silence long enough to stop, the end of the program, a failure.
  enum class Salida { Silencio, Fin, Rota };
  // Why duerme returned.
  enum class Despertar { Cambio, Fin, Plazo };

  bool abre();
  bool ajusta();
  void cierra();
  Salida toca();
  Despertar duerme(Instante plazo);
  Despertar duerme_sin_cambios(Instante plazo);

  bool mide_llenas(std::int64_t& llenas);
  bool espera_hueco(Instante w, std::int64_t llenas);
  bool espera_ritmo(Instante w);
  bool espera_instantes(Instante w);
  void toca_periodo();
  void reancla(Instante w, std::int64_t llenas);
  bool debe_parar() const;
  Escritura escribe();
  bool recupera(int err);
  void mide_encendido(std::int64_t primera);

  Altavoz& a_;
  snd_pcm_t* pcm_ = nullptr;
  snd_pcm_uframes_t bufer_ = 0;
  snd_pcm_uframes_t periodo_ = 0;
  snd_pcm_uframes_t llenado_ = 0;  // how many samples are kept queued in the device
  Instante latencia_ = 0;
  int fallos_seguidos_ = 0;
  GeneradorTono gen_;
  std::vector<std::int16_t> trozo_;
  std::int64_t medido_ = -1;  // the tone start whose delay was last measured
  Instante ritmo_desde_ = 0;  // when the stream (re)started
  Instante avance_ = 0;       // when the device last took samples (or the stream started)
  std::int64_t muestras_desde_ = 0;  // samples rendered since then
  bool reiniciado_ = true;  // the stream has just (re)started: anchor the samples
  bool roto_ = false;  // the device failed for good
};

// The thread's life: the device opened at the first tone, played while there is something
// to play, stopped in silence until the next change, closed after a longer silence and
// opened again at the next change; until the program ends. A device that fails once it
// has opened (a sound server killed or restarted, a device gone, a stream that stalls) is
// closed, and opened again at the next change; so is one that then fails to open (tried
// again at most every ReintentoAperturaNs). The changes meanwhile keep their instants, and
// those too late to sound are skipped when it opens. Only a device that never opened ends
// the thread: there is no sound here.
void Sumidero::corre() {
  Instante ultimo_intento = Nunca;
  if (a_.preparado.load(std::memory_order_relaxed)) {
    // Started ahead of the first tone: the device is opened once and closed at once, so that
    // what costs most the first time (the configuration read, the plugin loaded, the sound
    // server met) is done, and the first tone opens the device as quickly as any later one.
    // A device that fails to open now is tried again at the first tone all the same.
    abre();
    cierra();
    if (duerme(Nunca) == Despertar::Fin) return;
  }
  for (;;) {
    if (pcm_ == nullptr) {
      const Instante t = ahora();
      if (ultimo_intento != Nunca && t < ultimo_intento + ReintentoAperturaNs &&
          duerme_sin_cambios(ultimo_intento + ReintentoAperturaNs) == Despertar::Fin)
        return;
      ultimo_intento = ahora();
      if (!abre()) {
        cierra();
        if (a_.aperturas.load(std::memory_order_relaxed) == 0) return;
        if (duerme(Nunca) == Despertar::Fin) return;
        continue;
      }
      ultimo_intento = Nunca;
    }
    const Salida s = toca();
    if (s == Salida::Fin) return;
    if (s == Salida::Rota) {
      cierra();
      a_.perdidas.fetch_add(1, std::memory_order_relaxed);
      roto_ = false;
      fallos_seguidos_ = 0;
      if (duerme(Nunca) == Despertar::Fin) return;
      continue;
    }
    snd_pcm_drop(pcm_);
    a_.paradas.fetch_add(1, std::memory_order_relaxed);
    Despertar d = duerme(ahora() + CierreTrasParadaNs);
    if (d == Despertar::Plazo) {
      cierra();
      a_.cierres.fetch_add(1, std::memory_order_relaxed);
      d = duerme(Nunca);
    }
    if (d == Despertar::Fin) return;
    if (pcm_ != nullptr && snd_pcm_prepare(pcm_) < 0) {
      cierra();
      a_.perdidas.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

bool Sumidero::abre() {
  snd_lib_error_set_handler(sin_mensajes);
  // Non-blocking: a busy device fails at once instead of holding the thread.
  if (snd_pcm_open(&pcm_, a_.dispositivo.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return false;
  }
  if (!ajusta()) return false;
  latencia_ = ns_de_muestras(static_cast<std::int64_t>(llenado_ + periodo_));
  trozo_.assign(periodo_, 0);
  a_.periodo = static_cast<unsigned>(periodo_);
  a_.bufer = static_cast<unsigned>(bufer_);
  a_.latencia = latencia_;
  a_.abierto = true;
  a_.aperturas.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Mono 16-bit at 48 kHz, converted by ALSA when the card wants otherwise, in the buffer and
// periods asked for or the nearest the device has; the stream starts once the samples it is
// kept filled with are queued.
bool Sumidero::ajusta() {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned tasa = FrecuenciaMuestreoHz;
  int dir = 0;
  const bool pipewire = es_pipewire(pcm_);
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
  if (snd_pcm_get_params(pcm_, &bufer_, &periodo_) < 0) return false;
  if (periodo_ == 0 || bufer_ < 2 * periodo_ || bufer_ > FrecuenciaMuestreoHz) return false;
  llenado_ = std::min(bufer_, std::max(pedido, 2 * periodo_));
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  return snd_pcm_sw_params_current(pcm_, sw) >= 0 &&
         snd_pcm_sw_params_set_start_threshold(pcm_, sw, llenado_) >= 0 &&
         snd_pcm_sw_params_set_avail_min(pcm_, sw, periodo_) >= 0 &&
         snd_pcm_sw_params(pcm_, sw) >= 0;
}

void Sumidero::cierra() {
  if (pcm_ == nullptr) return;
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
}

// While the stream is stopped: sleeps until a change that changes something, the end of the
// program, or the instant `plazo`.
Sumidero::Despertar Sumidero::duerme(Instante plazo) {
  for (;;) {
    const std::uint32_t visto = a_.timbre.load(std::memory_order_seq_cst);
    if (!a_.cola.vacia()) {
      a_.cola.recoge(gen_);
      gen_.omite_apagados();
      if (gen_.hay_pendientes()) return Despertar::Cambio;
      continue;
    }
    if (a_.cierre.load(std::memory_order_acquire) != Nunca) return Despertar::Fin;
    if (ahora() >= plazo) return Despertar::Plazo;
    duerme_hasta(a_, visto, plazo);
  }
}

// Sleeps until the instant `plazo` or the end of the program, taking the changes that come
// meanwhile (they wait in the generator for the device).
Sumidero::Despertar Sumidero::duerme_sin_cambios(Instante plazo) {
  for (;;) {
    const std::uint32_t visto = a_.timbre.load(std::memory_order_seq_cst);
    a_.cola.recoge(gen_);
    if (a_.cierre.load(std::memory_order_acquire) != Nunca) return Despertar::Fin;
    if (ahora() >= plazo) return Despertar::Plazo;
    duerme_hasta(a_, visto, plazo);
  }
}

// Plays until the speaker has been quiet long enough for the stream to stop, the program
// ends, or the device fails. Each turn waits for room in the device, for the pace of the
// clock and for the instants of the next period's samples to pass, then renders the period
// and writes it.
Sumidero::Salida Sumidero::toca() {
  reiniciado_ = true;
  avance_ = ahora();
  const std::int64_t silencio = std::max<std::int64_t>(
      SilencioParaPararMs * FrecuenciaMuestreoHz / 1000,
      static_cast<std::int64_t>(llenado_ + periodo_));
  for (;;) {
    std::int64_t llenas = 0;
    const bool medida = mide_llenas(llenas);
    if (roto_) return Salida::Rota;
    if (!medida) continue;
    // A stream that has just been prepared holds nothing, whatever the device says before
    // the first write (ALSA's pulse plugin, on a stream opened again, may report its buffer
    // full): the samples are anchored as for an empty queue.
    if (reiniciado_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) llenas = 0;
    const Instante w = ahora();
    if (w - avance_ > EstancamientoMaximoNs) return Salida::Rota;
    if (debe_parar()) return Salida::Fin;
    if (espera_hueco(w, llenas) || espera_ritmo(w)) continue;
    a_.cola.recoge(gen_);
    if (puede_parar(gen_, silencio)) return Salida::Silencio;
    reancla(w, llenas);
    reiniciado_ = false;
    if (espera_instantes(w)) continue;
    toca_periodo();
    if (roto_) return Salida::Rota;
  }
}

// How many samples the device holds queued. False when it had to be recovered first (an
// underrun, a suspend), or could not be (roto_).
bool Sumidero::mide_llenas(std::int64_t& llenas) {
  const snd_pcm_sframes_t libres = snd_pcm_avail_update(pcm_);
  if (libres < 0) {
    roto_ = !recupera(static_cast<int>(libres));
    reiniciado_ = true;
    return false;
  }
  llenas = static_cast<std::int64_t>(
      bufer_ - std::min(static_cast<snd_pcm_uframes_t>(libres), bufer_));
  return true;
}

// When the device holds all it should keep queued, waits until a period has played: by the
// clock when the device would take more, on the device when it is full. True if it waited.
bool Sumidero::espera_hueco(Instante w, std::int64_t llenas) {
  const std::int64_t sobran =
      llenas + static_cast<std::int64_t>(periodo_) - static_cast<std::int64_t>(llenado_);
  if (sobran <= 0) return false;
  if (llenado_ < bufer_) {
    espera_hasta(std::min(w + ns_de_muestras(sobran), w + EsperaDispositivoMs * NsPorMs));
    return true;
  }
  const int r = snd_pcm_wait(pcm_, EsperaDispositivoMs);
  if (r < 0) {
    roto_ = !recupera(r);
    reiniciado_ = true;
  }
  return true;
}

// A device that takes samples faster than it plays them (ALSA's "null" one) is fed at the
// pace of the clock, not as fast as the thread can render. True if it waited.
bool Sumidero::espera_ritmo(Instante w) {
  if (reiniciado_) {
    ritmo_desde_ = w;
    muestras_desde_ = 0;
  }
  const Instante listo =
      ritmo_desde_ + ns_de_muestras(muestras_desde_ - static_cast<std::int64_t>(bufer_)) *
                         (1000 - AdelantoMaximoPorMil) / 1000;
  if (w >= listo) return false;
  espera_hasta(std::min(listo, w + EsperaDispositivoMs * NsPorMs));
  return true;
}

// Never renders a sample whose instant has not come: a change for it may still be on its
// way. A device that plays in step with the clock never waits here. True if it waited.
bool Sumidero::espera_instantes(Instante w) {
  const Instante fin =
      gen_.instante_de(gen_.muestra_siguiente() + static_cast<std::int64_t>(periodo_));
  if (fin <= w) return false;
  espera_hasta(std::min(fin, w + EsperaDispositivoMs * NsPorMs));
  return true;
}

// Renders the next period and writes it to the device.
void Sumidero::toca_periodo() {
  muestras_desde_ += static_cast<std::int64_t>(periodo_);
  const std::int64_t primera = gen_.muestra_siguiente();
  gen_.genera(trozo_);
  mide_encendido(primera);
  const Escritura e = escribe();
  if (e == Escritura::Hecha) avance_ = ahora();
  roto_ = e == Escritura::Rota;
  reiniciado_ = e == Escritura::Reiniciada;
}

// Anchors the next sample to the instant it stands for: it will be heard once the `llenas`
// samples in the device have played, a latency after its instant.
void Sumidero::reancla(Instante w, std::int64_t llenas) {
  const Instante objetivo = w + ns_de_muestras(llenas) - latencia_;
  if (reiniciado_) {
    // The changes too late to keep (a tone cut when the stream was lost, long ago) only set
    // what sounds; the others keep their spacing from the first of them.
    gen_.aplica_hasta(objetivo - RetrasoConservableNs);
    Instante ancla = ancla_al_arrancar(gen_, objetivo, RetrasoConservableNs);
    const auto primero = gen_.primer_pendiente();
    if (!gen_.suena() && primero) ancla = std::min(ancla, *primero - PreludioNs);
    gen_.ancla(ancla);
    return;
  }
  const std::int64_t silencio_minimo = SilencioParaReanclarMs * FrecuenciaMuestreoHz / 1000;
  if (gen_.hay_pendientes() || gen_.muestras_en_silencio() < silencio_minimo) return;
  if (std::llabs(objetivo - gen_.instante_siguiente()) > DerivaMaximaNs) gen_.ancla(objetivo);
}

// After altavoz_cierra: the thread goes on until what was commanded before the call has
// been rendered, to the end of the last tone or the instant of the call, whichever comes
// first, and ColaFinalNs of silence after it, so that the device and the sound server have
// played it all when the device is closed. Counted in the samples' instants, not the
// clock's: a stream that fell behind (a stall the device did not report) is still heard to
// its end.
bool Sumidero::debe_parar() const {
  const Instante cierre = a_.cierre.load(std::memory_order_acquire);
  if (cierre == Nunca) return false;
  Instante fin = cierre;
  if (!gen_.suena() && !gen_.hay_pendientes())
    fin = std::min(fin, gen_.instante_de(gen_.muestra_siguiente() - gen_.muestras_en_silencio()));
  return gen_.instante_siguiente() >= fin + ColaFinalNs;
}

Sumidero::Escritura Sumidero::escribe() {
  std::size_t hecho = 0;
  int intentos = 0;
  while (hecho < trozo_.size()) {
    const snd_pcm_sframes_t r =
        snd_pcm_writei(pcm_, trozo_.data() + hecho, trozo_.size() - hecho);
    if (r == -EAGAIN) {
      // No room after all: wait a little; a device that never takes the rest loses it, and
      // the samples are anchored again.
      if (++intentos > 3) return Escritura::Reiniciada;
      if (snd_pcm_wait(pcm_, EsperaDispositivoMs) < 0) return Escritura::Reiniciada;
      continue;
    }
    if (r < 0) return recupera(static_cast<int>(r)) ? Escritura::Reiniciada : Escritura::Rota;
    hecho += static_cast<std::size_t>(r);
    fallos_seguidos_ = 0;
    a_.escritas.fetch_add(r, std::memory_order_relaxed);
  }
  return Escritura::Hecha;
}

// An underrun (the device played everything it had) or a suspend: restart the stream.
bool Sumidero::recupera(int err) {
  if (++fallos_seguidos_ > RecuperacionesSeguidasMaximas) return false;
  if (err == -EAGAIN) return snd_pcm_wait(pcm_, EsperaDispositivoMs) >= 0;
  if (snd_pcm_recover(pcm_, err, 1) < 0) return false;
  a_.recuperaciones.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// When a tone started from silence in the period just rendered, records how long after its
// call its first sample will reach the device's output.
void Sumidero::mide_encendido(std::int64_t primera) {
  const Encendido e = gen_.ultimo_encendido();
  if (e.muestra < primera || e.muestra == medido_) return;
  medido_ = e.muestra;
  snd_pcm_sframes_t retraso = 0;
  if (snd_pcm_delay(pcm_, &retraso) < 0) return;
  const Instante oido = ahora() + ns_de_muestras(retraso + (e.muestra - primera));
  a_.retardo.store(oido - e.t, std::memory_order_relaxed);
}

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
    Sumidero s(a);
    s.corre();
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

void arranca(Altavoz& a) {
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
  if (fase == SinArrancar) {
    if (divisor == 0) return;  // silencing a speaker that never sounded
    arranca(a);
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
  if (a.fase.load(std::memory_order_acquire) != SinArrancar) return;
  a.preparado = true;
  arranca(a);
}

void altavoz_usa_dispositivo(const char* nombre) {
  Altavoz& a = altavoz();
  if (a.fase.load() == SinArrancar && nombre != nullptr && *nombre != '\0') a.dispositivo = nombre;
}

MedidaAltavoz altavoz_medida() {
  const Altavoz& a = altavoz();
  MedidaAltavoz m;
  m.con_alsa = true;
  m.abierto = a.abierto;
  m.activo = a.activo;
  m.periodo_muestras = a.periodo;
  m.bufer_muestras = a.bufer;
  m.latencia_ns = a.latencia;
  m.retardo_ns = a.retardo;
  m.muestras_escritas = a.escritas;
  m.recuperaciones = a.recuperaciones;
  m.paradas = a.paradas;
  m.aperturas = a.aperturas;
  m.cierres = a.cierres;
  m.perdidas = a.perdidas;
  m.tiempo_real = a.tiempo_real;
  return m;
}

}  // namespace consola
