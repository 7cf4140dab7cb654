// altavoz_generador.h: the PC speaker as pure computation, with no device and no thread.
//
// On the PC the speaker is a cone switched between two positions by the output of the
// timer's channel 2: a square wave whose period is a whole number (the divisor) of ticks of
// a 1193181 Hz clock. Here the generator receives the speaker's changes (on at a divisor,
// re-pitched, off), each with the instant of the monotonic clock at which the program made
// it, and renders the wave as 16-bit samples, each change at the sample that stands for its
// instant. The audio thread (altavoz_alsa.cpp) only carries changes to it and samples away.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "altavoz.h"
#include "reloj.h"

namespace consola {

inline constexpr unsigned FrecuenciaMuestreoHz = 48000;
// A moderate level: the square wave swings between -AmplitudTono and +AmplitudTono (about
// 15 dB below full scale) and silence is 0.
inline constexpr std::int16_t AmplitudTono = 6000;

// The timer chip counts a divisor of 0 as 65536, its slowest tone (18.2 Hz).
inline constexpr std::uint32_t DivisorMaximo = 65536;

// The divisor that the timer is loaded with for a tone of hz: 1193181 / hz, rounded down.
std::uint32_t divisor_de(unsigned hz);
// The frequency of the square wave that a divisor gives: 1193181 / divisor Hz.
double frecuencia_de(std::uint32_t divisor);

// One change of the speaker: from instant t on, the timer divides by `divisor`, or the
// speaker is off when it is 0.
struct CambioAltavoz {
  Instante t = 0;
  std::uint32_t divisor = 0;
};

// Where the last tone started from silence: its sample's index and the instant of its change.
struct Encendido {
  std::int64_t indice = -1;
  Instante t = 0;
};

class GeneradorTono {
 public:
  // Sample 0 stands for the instant `origen`; each sample after it for 1/48000 s later.
  explicit GeneradorTono(Instante origen = 0);

  // Queues a change. Changes come in time order; one that does not is put in its place.
  void agrega(CambioAltavoz c);
  // From the next sample on, samples stand for t, t + 1/48000 s, ...: how the audio thread
  // keeps the instants of the samples in step with the sound card's clock.
  void ancla(Instante t);

  // Renders the next samples, applying every queued change at its sample. A change whose
  // sample has already been rendered takes effect at the first sample rendered after it.
  void genera(std::span<std::int16_t> muestras);

  std::int64_t indice_siguiente() const { return siguiente_; }
  Instante instante_siguiente() const { return instante_de(siguiente_); }
  // The sample that stands for instant t (the nearest one), and the other way round.
  std::int64_t indice_de(Instante t) const;
  Instante instante_de(std::int64_t indice) const;

  bool suena() const { return divisor_ != 0; }
  bool hay_pendientes() const { return !pendientes_.empty(); }
  std::optional<Instante> primer_pendiente() const;
  std::optional<Instante> ultimo_pendiente() const;
  // How many samples have been rendered since the speaker went off (0 while it sounds).
  std::int64_t muestras_en_silencio() const { return suena() ? 0 : siguiente_ - silencio_desde_; }
  Encendido ultimo_encendido() const { return encendido_; }
  // Applies at once, rendering nothing, every queued change for an instant before t: when a
  // stream starts again, the changes too late to sound only set what sounds now.
  void aplica_hasta(Instante t);
  // Drops the queued changes that would change nothing: "off" at the head of the queue while
  // the speaker is already off. A stopped stream need not start again for them.
  void omite_apagados();

 private:
  void aplica(const CambioAltavoz& c);
  std::int16_t siguiente_valor();

  Instante origen_;             // the instant that sample base_ stands for
  std::int64_t base_ = 0;
  std::int64_t siguiente_ = 0;  // the next sample to render
  std::uint32_t divisor_ = 0;   // 0: the speaker is off
  // Where the wave is within its period, in units of 1/48000 of a timer tick: one sample
  // advances it by 1193181 units and one period is divisor x 48000 units, both whole
  // numbers, so the tone's frequency is exact and its phase never drifts.
  std::int64_t fase_ = 0;
  std::int64_t silencio_desde_ = 0;
  Encendido encendido_;
  std::deque<CambioAltavoz> pendientes_;
};

// ---- When the stream may stop, and how it starts again --------------------------------------
// The audio thread keeps the device's stream running only while there is something to play.
// In a silence this long (four times the title screen's 25 ms between ticks, so that its
// ticks play in one stream) the stream is stopped, and the thread sleeps until a change.
inline constexpr std::int64_t SilencioParaPararMs = 100;

// True when the stream may stop: the speaker is off, no change waits, and at least
// `silencio` samples of silence have been rendered since the last sound (so the samples still
// queued in the device, when they are fewer, are silence and can be dropped).
bool puede_parar(const GeneradorTono& g, std::int64_t silencio);

// The instant that the next sample is anchored to when the stream (re)starts, so that it is
// heard when a sample standing for `objetivo` would be. Changes that came while the stream
// was stopped, opening or stalled sound at their own instants; those already late for it
// (by at most `conservable`) sound from its first sample on, late but keeping their spacing.
Instante ancla_al_reanudar(const GeneradorTono& g, Instante objetivo, Instante conservable);

// The changes on their way from the program's thread to the audio thread: a ring with one
// writer and one reader and no lock, so that the program never waits for the audio thread.
// When the reader has fallen a whole ring behind, the writer drops the change and marks the
// ring; the reader then turns the speaker off after every change it knows of, so that a lost
// change can cost a tone but never leave one sounding.
class ColaCambios {
 public:
  static constexpr std::size_t Capacidad = 1024;
  static_assert((Capacidad & (Capacidad - 1)) == 0, "the ring's indices wrap by masking");

  // Writer side. False when the ring was full and the change was dropped.
  bool pon(CambioAltavoz c);
  // Reader side: takes the oldest change, if there is one.
  bool saca(CambioAltavoz& c);
  // Reader side: whether nothing waits to be taken (no change, no drop).
  bool vacia() const;
  // Reader side: moves every change in the ring into the generator, and after a drop an
  // "off" behind them all.
  void recoge(GeneradorTono& g);

 private:
  std::array<CambioAltavoz, Capacidad> anillo_{};
  std::atomic<std::uint64_t> escritos_{0};
  std::atomic<std::uint64_t> leidos_{0};
  std::atomic<Instante> perdido_{0};  // the instant of the last change dropped
  std::atomic<bool> desbordada_{false};
};

}  // namespace consola
