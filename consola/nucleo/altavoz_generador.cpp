// altavoz_generador.cpp: the speaker's tone generator and the ring that feeds it (see
// altavoz_generador.h). Pure computation: no device, no thread, no clock reads.
#include <algorithm>

#include "altavoz_generador.h"

namespace consola {

namespace {

// One sample lasts 1193181 units of the phase (see GeneradorTono::fase_).
constexpr std::int64_t FasePorMuestra = RelojTemporizadorHz;

// Floor division and its remainder, for instants and samples on either side of the anchor.
struct Division {
  std::int64_t cociente;
  std::int64_t resto;  // 0 <= resto < divisor
};
Division divide(std::int64_t a, std::int64_t b) {
  Division d{a / b, a % b};
  if (d.resto < 0) {
    d.resto += b;
    --d.cociente;
  }
  return d;
}

}  // namespace

std::uint32_t divisor_de(unsigned hz) {
  if (hz == 0) return DivisorMaximo;
  const std::uint32_t d = RelojTemporizadorHz / hz;
  // Above 1193181 Hz the quotient is 0, which the chip reads as 65536; below 19 Hz it would
  // not fit the chip's 16 bits, and the callers never ask for it.
  if (d == 0 || d > DivisorMaximo) return DivisorMaximo;
  return d;
}

double frecuencia_de(std::uint32_t divisor) {
  return static_cast<double>(RelojTemporizadorHz) / divisor;
}

GeneradorTono::GeneradorTono(Instante origen) : origen_(origen) {}

void GeneradorTono::agrega(CambioAltavoz c) {
  if (pendientes_.empty() || pendientes_.back().t <= c.t) {
    pendientes_.push_back(c);
    return;
  }
  const auto despues = std::upper_bound(
      pendientes_.begin(), pendientes_.end(), c.t,
      [](Instante t, const CambioAltavoz& otro) { return t < otro.t; });
  pendientes_.insert(despues, c);
}

void GeneradorTono::ancla(Instante t) {
  origen_ = t;
  base_ = siguiente_;
}

std::int64_t GeneradorTono::indice_de(Instante t) const {
  const Division s = divide(t - origen_, NsPorSegundo);
  return base_ + s.cociente * FrecuenciaMuestreoHz +
         (s.resto * FrecuenciaMuestreoHz + NsPorSegundo / 2) / NsPorSegundo;
}

Instante GeneradorTono::instante_de(std::int64_t indice) const {
  const Division s = divide(indice - base_, FrecuenciaMuestreoHz);
  return origen_ + s.cociente * NsPorSegundo + s.resto * NsPorSegundo / FrecuenciaMuestreoHz;
}

std::optional<Instante> GeneradorTono::primer_pendiente() const {
  if (pendientes_.empty()) return std::nullopt;
  return pendientes_.front().t;
}

std::optional<Instante> GeneradorTono::ultimo_pendiente() const {
  if (pendientes_.empty()) return std::nullopt;
  return pendientes_.back().t;
}

void GeneradorTono::aplica_hasta(Instante t) {
  while (!pendientes_.empty() && pendientes_.front().t < t) {
    aplica(pendientes_.front());
    pendientes_.pop_front();
  }
}

void GeneradorTono::omite_apagados() {
  while (!suena() && !pendientes_.empty() && pendientes_.front().divisor == 0)
    pendientes_.pop_front();
}

void GeneradorTono::genera(std::span<std::int16_t> muestras) {
  std::size_t i = 0;
  while (i < muestras.size()) {
    while (!pendientes_.empty() && indice_de(pendientes_.front().t) <= siguiente_) {
      aplica(pendientes_.front());
      pendientes_.pop_front();
    }
    std::size_t hasta = muestras.size();
    if (!pendientes_.empty()) {
      const std::int64_t faltan = indice_de(pendientes_.front().t) - siguiente_;
      if (faltan < static_cast<std::int64_t>(hasta - i))
        hasta = i + static_cast<std::size_t>(faltan);
    }
    if (!suena()) {
      std::fill(muestras.begin() + i, muestras.begin() + hasta, std::int16_t{0});
      siguiente_ += hasta - i;
      i = hasta;
    }
    for (; i < hasta; ++i, ++siguiente_) muestras[i] = siguiente_valor();
  }
}

void GeneradorTono::aplica(const CambioAltavoz& c) {
  if (c.divisor == 0) {
    // Off at once: the cone falls back to rest mid-cycle, a step of half a swing, so that
    // the tone has exactly the length the program gave it.
    if (suena()) silencio_desde_ = siguiente_;
    divisor_ = 0;
    return;
  }
  const std::uint32_t nuevo = std::min(c.divisor, DivisorMaximo);
  if (!suena()) {
    // On from rest: a fresh cycle, starting with its high half.
    fase_ = 0;
    encendido_ = Encendido{siguiente_, c.t};
  } else {
    // Re-pitched while it sounds: the wave keeps its place within the cycle (the same
    // fraction of the new period), so it stays at the same level and there is no click, as
    // in the falling sweep where the pitch changes every 5 ms.
    fase_ = fase_ * nuevo / divisor_;
  }
  divisor_ = nuevo;
}

// One sample of the square wave: the average of the wave over the sample's span (a box
// filter), so that an edge inside a sample gives an in-between value at its exact place
// and the highest tones alias less than with a bare square.
std::int16_t GeneradorTono::siguiente_valor() {
  const std::int64_t periodo = static_cast<std::int64_t>(divisor_) * FrecuenciaMuestreoHz;
  const std::int64_t mitad = periodo / 2;  // the high half comes first
  const auto alto_hasta = [&](std::int64_t x) {
    return (x / periodo) * mitad + std::min(x % periodo, mitad);
  };
  const std::int64_t alto = alto_hasta(fase_ + FasePorMuestra) - alto_hasta(fase_);
  fase_ = (fase_ + FasePorMuestra) % periodo;
  return static_cast<std::int16_t>(AmplitudTono * (2 * alto - FasePorMuestra) / FasePorMuestra);
}

bool puede_parar(const GeneradorTono& g, std::int64_t silencio) {
  return !g.suena() && !g.hay_pendientes() && g.muestras_en_silencio() >= silencio;
}

Instante ancla_al_reanudar(const GeneradorTono& g, Instante objetivo, Instante conservable) {
  const auto p = g.primer_pendiente();
  if (p && *p < objetivo && objetivo - *p <= conservable) return *p;
  return objetivo;
}

bool ColaCambios::pon(CambioAltavoz c) {
  const std::uint64_t e = escritos_.load(std::memory_order_relaxed);
  const std::uint64_t l = leidos_.load(std::memory_order_acquire);
  if (e - l >= Capacidad) {
    perdido_.store(c.t, std::memory_order_relaxed);
    desbordada_.store(true, std::memory_order_release);
    return false;
  }
  anillo_[e & (Capacidad - 1)] = c;
  escritos_.store(e + 1, std::memory_order_release);
  return true;
}

bool ColaCambios::saca(CambioAltavoz& c) {
  const std::uint64_t l = leidos_.load(std::memory_order_relaxed);
  if (l == escritos_.load(std::memory_order_acquire)) return false;
  c = anillo_[l & (Capacidad - 1)];
  leidos_.store(l + 1, std::memory_order_release);
  return true;
}

bool ColaCambios::vacia() const {
  return leidos_.load(std::memory_order_relaxed) == escritos_.load(std::memory_order_acquire) &&
         !desbordada_.load(std::memory_order_acquire);
}

void ColaCambios::recoge(GeneradorTono& g) {
  CambioAltavoz c;
  while (saca(c)) g.agrega(c);
  if (desbordada_.exchange(false, std::memory_order_acq_rel)) {
    Instante t = perdido_.load(std::memory_order_relaxed);
    if (const auto u = g.ultimo_pendiente()) t = std::max(t, *u);
    g.agrega(CambioAltavoz{t, 0});
  }
}

}  // namespace consola
