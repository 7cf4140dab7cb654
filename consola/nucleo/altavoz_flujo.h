// altavoz_flujo.h: the speaker's stream policy, with no device, no thread and no clock of its
// own: when the stream plays, stops, closes, opens again, re-anchors its samples, ends with
// a tail of silence, and how soon a device that failed to open is tried again.
//
// The audio thread (altavoz_alsa.cpp) runs it on an ALSA device and the monotonic clock; the
// tests run it on a device and a clock of their own, virtual ones, so that a stall, an
// underrun, a server gone or a failed open are each a line of a table.
//
// Quiet: the stream runs only while there is something to play. After a short silence
// (SilencioParaPararMs) it is stopped and the thread sleeps until the next change rings it;
// after a longer one (CierreTrasParadaNs) the device is closed too, so that a sound
// server's client thread ends as well, and it is opened again at the next change. The next
// tone keeps its instant (ancla_al_reanudar).
//
// Timing: the samples stand for instants of the clock, each change sounding at its own
// sample, and a sample is heard a fixed latency (the samples kept queued in the device plus
// one period) after the instant it stands for. A sample is rendered only once its instant
// has passed, so every change for it is already known.
//
// Failure: without a device at the first tone, the policy ends and the speaker is silent
// from then on. A device that fails later (a server killed or restarted, a device gone, a
// stream that stalls) is closed, and the next tone opens it again.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "altavoz_generador.h"
#include "reloj.h"

namespace consola {

inline constexpr Instante Nunca = std::numeric_limits<Instante>::max();

// ---- The policy's figures ---------------------------------------------------------------
// A device that fails this many times in a row without taking a period is closed (and
// opened again at the next change).
inline constexpr int RecuperacionesSeguidasMaximas = 20;
// A device that takes no sample for this long while it should (a sound server stopped or
// hung) is closed too, so that the thread does not keep waking for it.
inline constexpr Instante EstancamientoMaximoNs = 250 * NsPorMs;
// After the program's end was asked for and the last sample was rendered, this much silence
// more is written before the device is closed: a sound server plays its stream some
// milliseconds behind what the device reports (PipeWire 10 to 15 ms, and up to a quantum),
// and closing the device drops what the server still holds.
inline constexpr Instante ColaFinalNs = 40 * NsPorMs;
// After a device failed to open, it is tried again at a change no sooner than this: a
// script of changes 5 ms apart (the exit sweep) does not try it at each of them.
inline constexpr Instante ReintentoAperturaNs = 500 * NsPorMs;
// A wait for room in the device ends after this, so that the policy sees the end asked for.
inline constexpr int EsperaDispositivoMs = 10;
// The sound card's clock drifts from the monotonic clock. During a silence of at least
// SilencioParaReanclarMs, when the two have strayed apart by more than DerivaMaximaNs, the
// samples are re-anchored: nothing sounds then, so nothing is heard to move.
inline constexpr std::int64_t SilencioParaReanclarMs = 100;
inline constexpr Instante DerivaMaximaNs = 2 * NsPorMs;
// After the device was opened late or restarted after an underrun, the queued changes keep
// their spacing (sounding late) rather than being cut, when they are at most this late.
inline constexpr Instante RetrasoConservableNs = 250 * NsPorMs;
// A stream that starts from silence begins with at least this much of it before its first
// tone: PulseAudio loses the first millisecond or two of a new stream (it starts it by
// rewinding its sink), which would shorten the first tick.
inline constexpr Instante PreludioNs = 3 * NsPorMs;
// Once its buffer is full, no device is fed faster than its nominal rate plus this (per
// thousand): far more than any sound card's clock strays from the monotonic clock.
inline constexpr std::int64_t AdelantoMaximoPorMil = 20;
// A stream stopped in silence is closed, device and all, after this much more silence. A
// sound server's client library keeps waking for a stopped stream (PulseAudio's, with
// growing intervals, 5 times in the first second), and opening the device again costs the
// next tone nothing that can be heard (it fits in the latency), so this is short: a tone
// soon after a stop only restarts the stream; the display form's ticks, a second apart, open
// the device each time.
inline constexpr Instante CierreTrasParadaNs = 300 * NsPorMs;

// The duration of a number of samples at FrecuenciaMuestreoHz.
inline constexpr Instante ns_de_muestras(std::int64_t muestras) {
  return muestras * NsPorSegundo / FrecuenciaMuestreoHz;
}

// What the policy needs of a sound device, in samples of FrecuenciaMuestreoHz, mono. An
// error is a negative errno value, as ALSA gives them (-EPIPE an underrun, -ESTRPIPE a
// suspend, -EAGAIN no room after all, anything else a device gone).
class DispositivoAudio {
 public:
  // How the device was set up: its buffer and period, and how many samples the policy keeps
  // queued in it (at most the buffer); the stream starts once that many are queued.
  struct Medidas {
    std::int64_t bufer = 0;
    std::int64_t periodo = 0;
    std::int64_t llenado = 0;
  };
  // Opens the device and sets it up; false, and closed, when it cannot.
  virtual bool abre(Medidas& m) = 0;
  // Closes it, dropping what it holds; nothing when it is closed.
  virtual void cierra() = 0;
  // How many samples it has room for now, or an error.
  virtual std::int64_t libres() = 0;
  // Whether the stream is prepared and not started: it holds nothing, whatever libres says.
  virtual bool preparado() = 0;
  // Waits at most ms for room; negative on an error.
  virtual int espera(int ms) = 0;
  // Writes what it can of the samples without waiting: how many it took, or an error.
  virtual std::int64_t escribe(std::span<const std::int16_t> muestras) = 0;
  // Restarts the stream after an underrun or a suspend; false when it cannot.
  virtual bool recupera(int error) = 0;
  // Stops the stream, dropping what is queued.
  virtual void para() = 0;
  // Makes a stopped stream ready to start again; false when the device failed.
  virtual bool prepara() = 0;
  // How many samples stand between the next one written and the device's output.
  virtual bool retraso(std::int64_t& muestras) = 0;

 protected:
  ~DispositivoAudio() = default;
};

// The clock and the bell the policy runs on: the monotonic clock and a futex rung by the
// program's thread, or a virtual clock whose script of changes rings it.
class EntornoFlujo {
 public:
  virtual Instante ahora() = 0;
  // Waits until t (the changes that come meanwhile wait in the ring).
  virtual void espera_hasta(Instante t) = 0;
  // How many times the bell has rung: read before looking at the ring, and handed to duerme.
  virtual std::uint32_t timbre() = 0;
  // Sleeps until the bell has rung since it read `visto`, or until t (Nunca: no limit).
  virtual void duerme(std::uint32_t visto, Instante t) = 0;

 protected:
  ~EntornoFlujo() = default;
};

// What the policy has found and counted: written by the audio thread, read by any.
struct ContadoresFlujo {
  std::atomic<bool> abierto{false};  // a device was opened and set up (it may have failed since)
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
};

// The policy over one device, run by one thread from start to end (corre).
class FlujoAltavoz {
 public:
  // `cola` brings the program's changes; `cierre` is the instant the program's end was asked
  // for (Nunca until then).
  FlujoAltavoz(ColaCambios& cola, const std::atomic<Instante>& cierre, ContadoresFlujo& cuenta,
               DispositivoAudio& dispositivo, EntornoFlujo& entorno)
      : cola_(cola), cierre_(cierre), cuenta_(cuenta), disp_(dispositivo), reloj_(entorno) {}
  FlujoAltavoz(const FlujoAltavoz&) = delete;
  FlujoAltavoz& operator=(const FlujoAltavoz&) = delete;
  ~FlujoAltavoz() { cierra(); }

  // The stream's life, until the program's end has been played or the device never opened.
  // `preparado`: started ahead of the first tone, the device is met once (opened and closed)
  // first, so that the first tone opens it as quickly as any later one.
  void corre(bool preparado);

 private:
  enum class Escritura { Hecha, Reiniciada, Rota };
  // Why toca returned: a silence long enough to stop, the end of the program, a failure.
  enum class FinDeToque { Silencio, Fin, Rota };
  // Why duerme returned.
  enum class Despertar { Cambio, Fin, Plazo };

  bool abre();
  void cierra();
  FinDeToque toca();
  Despertar duerme(Instante plazo);
  Despertar duerme_sin_cambios(Instante plazo);

  bool mide_llenas(std::int64_t& llenas);
  bool espera_hueco(Instante w, std::int64_t llenas);
  bool espera_ritmo(Instante w);
  bool espera_instantes(Instante w);
  void toca_periodo();
  void reancla(Instante w, std::int64_t llenas);
  void apaga_al_cierre();
  bool debe_parar() const;
  Escritura escribe();
  bool recupera(int err);
  void mide_encendido(std::int64_t primera);

  ColaCambios& cola_;
  const std::atomic<Instante>& cierre_;
  ContadoresFlujo& cuenta_;
  DispositivoAudio& disp_;
  EntornoFlujo& reloj_;

  bool abierto_ = false;
  DispositivoAudio::Medidas medidas_;
  Instante latencia_ = 0;
  int fallos_seguidos_ = 0;
  GeneradorTono gen_;
  std::vector<std::int16_t> trozo_;
  std::int64_t medido_ = -1;  // the tone start whose delay was last measured
  Instante ritmo_desde_ = 0;  // when the stream (re)started
  Instante avance_ = 0;       // when the device last took samples (or the stream started)
  std::int64_t muestras_desde_ = 0;  // samples rendered since then
  bool reiniciado_ = true;  // the stream has just (re)started: anchor the samples
  bool roto_ = false;       // the device failed for good
  bool apagado_al_cierre_ = false;
};

}  // namespace consola
