// altavoz_flujo.cpp: the speaker's stream policy (see altavoz_flujo.h).
#include "altavoz_flujo.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace consola {

// The thread's life: the device opened at the first tone, played while there is something
// to play, stopped in silence until the next change, closed after a longer silence and
// opened again at the next change; until the program ends. A device that fails once it
// has opened (a sound server killed or restarted, a device gone, a stream that stalls) is
// closed, and opened again at the next change; so is one that then fails to open (tried
// again at most every ReintentoAperturaNs). The changes meanwhile keep their instants, and
// those too late to sound are skipped when it opens. Only a device that never opened ends
// the thread: there is no sound here.
void FlujoAltavoz::corre(bool preparado) {
  Instante ultimo_intento = Nunca;
  if (preparado) {
    // What costs most the first time (the configuration read, the plugin loaded, the sound
    // server met) is done now. A device that fails to open now is tried again at the first
    // tone all the same.
    abre();
    cierra();
    if (duerme(Nunca) == Despertar::Fin) return;
  }
  for (;;) {
    if (!abierto_) {
      const Instante t = reloj_.ahora();
      if (ultimo_intento != Nunca && t < ultimo_intento + ReintentoAperturaNs &&
          duerme_sin_cambios(ultimo_intento + ReintentoAperturaNs) == Despertar::Fin)
        return;
      ultimo_intento = reloj_.ahora();
      if (!abre()) {
        if (cuenta_.aperturas.load(std::memory_order_relaxed) == 0) return;
        if (duerme(Nunca) == Despertar::Fin) return;
        continue;
      }
      ultimo_intento = Nunca;
    }
    const FinDeToque s = toca();
    if (s == FinDeToque::Fin) return;
    if (s == FinDeToque::Rota) {
      cierra();
      cuenta_.perdidas.fetch_add(1, std::memory_order_relaxed);
      roto_ = false;
      fallos_seguidos_ = 0;
      if (duerme(Nunca) == Despertar::Fin) return;
      continue;
    }
    disp_.para();
    cuenta_.paradas.fetch_add(1, std::memory_order_relaxed);
    Despertar d = duerme(reloj_.ahora() + CierreTrasParadaNs);
    if (d == Despertar::Plazo) {
      cierra();
      cuenta_.cierres.fetch_add(1, std::memory_order_relaxed);
      d = duerme(Nunca);
    }
    if (d == Despertar::Fin) return;
    if (abierto_ && !disp_.prepara()) {
      cierra();
      cuenta_.perdidas.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

bool FlujoAltavoz::abre() {
  medidas_ = DispositivoAudio::Medidas{};
  if (!disp_.abre(medidas_)) return false;
  abierto_ = true;
  latencia_ = ns_de_muestras(medidas_.llenado + medidas_.periodo);
  trozo_.assign(static_cast<std::size_t>(medidas_.periodo), 0);
  cuenta_.periodo = static_cast<unsigned>(medidas_.periodo);
  cuenta_.bufer = static_cast<unsigned>(medidas_.bufer);
  cuenta_.latencia = latencia_;
  cuenta_.abierto = true;
  cuenta_.aperturas.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void FlujoAltavoz::cierra() {
  if (!abierto_) return;
  disp_.cierra();
  abierto_ = false;
}

// While the stream is stopped: sleeps until a change that changes something, the end of the
// program, or the instant `plazo`.
FlujoAltavoz::Despertar FlujoAltavoz::duerme(Instante plazo) {
  for (;;) {
    const std::uint32_t visto = reloj_.timbre();
    if (!cola_.vacia()) {
      cola_.recoge(gen_);
      gen_.omite_apagados();
      if (gen_.hay_pendientes()) return Despertar::Cambio;
      continue;
    }
    if (cierre_.load(std::memory_order_acquire) != Nunca) return Despertar::Fin;
    if (reloj_.ahora() >= plazo) return Despertar::Plazo;
    reloj_.duerme(visto, plazo);
  }
}

// Sleeps until the instant `plazo` or the end of the program, taking the changes that come
// meanwhile (they wait in the generator for the device).
FlujoAltavoz::Despertar FlujoAltavoz::duerme_sin_cambios(Instante plazo) {
  for (;;) {
    const std::uint32_t visto = reloj_.timbre();
    cola_.recoge(gen_);
    if (cierre_.load(std::memory_order_acquire) != Nunca) return Despertar::Fin;
    if (reloj_.ahora() >= plazo) return Despertar::Plazo;
    reloj_.duerme(visto, plazo);
  }
}

// Plays until the speaker has been quiet long enough for the stream to stop, the program
// ends, or the device fails. Each turn waits for room in the device, for the pace of the
// clock and for the instants of the next period's samples to pass, then renders the period
// and writes it.
FlujoAltavoz::FinDeToque FlujoAltavoz::toca() {
  reiniciado_ = true;
  avance_ = reloj_.ahora();
  const std::int64_t silencio = std::max<std::int64_t>(
      SilencioParaPararMs * FrecuenciaMuestreoHz / 1000, medidas_.llenado + medidas_.periodo);
  for (;;) {
    std::int64_t llenas = 0;
    const bool medida = mide_llenas(llenas);
    if (roto_) return FinDeToque::Rota;
    if (!medida) continue;
    // A stream that has just been prepared holds nothing, whatever the device says before
    // the first write (ALSA's pulse plugin, on a stream opened again, may report its buffer
    // full): the samples are anchored as for an empty queue.
    if (reiniciado_ && disp_.preparado()) llenas = 0;
    const Instante w = reloj_.ahora();
    if (w - avance_ > EstancamientoMaximoNs) return FinDeToque::Rota;
    if (debe_parar()) return FinDeToque::Fin;
    if (espera_hueco(w, llenas) || espera_ritmo(w)) continue;
    cola_.recoge(gen_);
    apaga_al_cierre();
    if (puede_parar(gen_, silencio)) return FinDeToque::Silencio;
    reancla(w, llenas);
    reiniciado_ = false;
    if (espera_instantes(w)) continue;
    toca_periodo();
    if (roto_) return FinDeToque::Rota;
  }
}

// How many samples the device holds queued. False when it had to be recovered first (an
// underrun, a suspend), or could not be (roto_).
bool FlujoAltavoz::mide_llenas(std::int64_t& llenas) {
  const std::int64_t libres = disp_.libres();
  if (libres < 0) {
    roto_ = !recupera(static_cast<int>(libres));
    reiniciado_ = true;
    return false;
  }
  llenas = medidas_.bufer - std::min(libres, medidas_.bufer);
  return true;
}

// When the device holds all it should keep queued, waits until a period has played: by the
// clock when the device would take more, on the device when it is full. True if it waited.
bool FlujoAltavoz::espera_hueco(Instante w, std::int64_t llenas) {
  const std::int64_t sobran = llenas + medidas_.periodo - medidas_.llenado;
  if (sobran <= 0) return false;
  if (medidas_.llenado < medidas_.bufer) {
    reloj_.espera_hasta(std::min(w + ns_de_muestras(sobran), w + EsperaDispositivoMs * NsPorMs));
    return true;
  }
  const int r = disp_.espera(EsperaDispositivoMs);
  if (r < 0) {
    roto_ = !recupera(r);
    reiniciado_ = true;
  }
  return true;
}

// A device that takes samples faster than it plays them (ALSA's "null" one) is fed at the
// pace of the clock, not as fast as the thread can render. True if it waited.
bool FlujoAltavoz::espera_ritmo(Instante w) {
  if (reiniciado_) {
    ritmo_desde_ = w;
    muestras_desde_ = 0;
  }
  const Instante listo = ritmo_desde_ + ns_de_muestras(muestras_desde_ - medidas_.bufer) *
                                            (1000 - AdelantoMaximoPorMil) / 1000;
  if (w >= listo) return false;
  reloj_.espera_hasta(std::min(listo, w + EsperaDispositivoMs * NsPorMs));
  return true;
}

// Never renders a sample whose instant has not come: a change for it may still be on its
// way. A device that plays in step with the clock never waits here. True if it waited.
bool FlujoAltavoz::espera_instantes(Instante w) {
  const Instante fin = gen_.instante_de(gen_.indice_siguiente() + medidas_.periodo);
  if (fin <= w) return false;
  reloj_.espera_hasta(std::min(fin, w + EsperaDispositivoMs * NsPorMs));
  return true;
}

// Renders the next period and writes it to the device.
void FlujoAltavoz::toca_periodo() {
  muestras_desde_ += medidas_.periodo;
  const std::int64_t primera = gen_.indice_siguiente();
  gen_.genera(trozo_);
  mide_encendido(primera);
  const Escritura e = escribe();
  if (e == Escritura::Hecha) avance_ = reloj_.ahora();
  roto_ = e == Escritura::Rota;
  reiniciado_ = e == Escritura::Reiniciada;
}

// Anchors the next sample to the instant it stands for: it will be heard once the `llenas`
// samples in the device have played, a latency after its instant.
void FlujoAltavoz::reancla(Instante w, std::int64_t llenas) {
  const Instante objetivo = w + ns_de_muestras(llenas) - latencia_;
  if (reiniciado_) {
    // The changes too late to keep (a tone cut when the stream was lost, long ago) only set
    // what sounds; the others keep their spacing from the first of them.
    gen_.aplica_hasta(objetivo - RetrasoConservableNs);
    Instante ancla = ancla_al_reanudar(gen_, objetivo, RetrasoConservableNs);
    const auto primero = gen_.primer_pendiente();
    if (!gen_.suena() && primero) ancla = std::min(ancla, *primero - PreludioNs);
    gen_.ancla(ancla);
    return;
  }
  const std::int64_t silencio_minimo = SilencioParaReanclarMs * FrecuenciaMuestreoHz / 1000;
  if (gen_.hay_pendientes() || gen_.muestras_en_silencio() < silencio_minimo) return;
  if (std::llabs(objetivo - gen_.instante_siguiente()) > DerivaMaximaNs) gen_.ancla(objetivo);
}

// Once the end is asked for, the speaker is off from its instant on: every change made before
// it is already in the generator, and the tail after it is silence.
void FlujoAltavoz::apaga_al_cierre() {
  const Instante cierre = cierre_.load(std::memory_order_acquire);
  if (cierre == Nunca || apagado_al_cierre_) return;
  gen_.agrega(CambioAltavoz{cierre, 0});
  apagado_al_cierre_ = true;
}

// After the end is asked for: the thread goes on until what was commanded before it has
// been rendered, to the end of the last tone or the instant of the call, whichever comes
// first, and ColaFinalNs of silence after it, so that the device and the sound server have
// played it all when the device is closed. Counted in the samples' instants, not the
// clock's: a stream that fell behind (a stall the device did not report) is still heard to
// its end.
bool FlujoAltavoz::debe_parar() const {
  const Instante cierre = cierre_.load(std::memory_order_acquire);
  if (cierre == Nunca) return false;
  Instante fin = cierre;
  if (!gen_.suena() && !gen_.hay_pendientes())
    fin = std::min(fin, gen_.instante_de(gen_.indice_siguiente() - gen_.muestras_en_silencio()));
  return gen_.instante_siguiente() >= fin + ColaFinalNs;
}

FlujoAltavoz::Escritura FlujoAltavoz::escribe() {
  std::size_t hecho = 0;
  int intentos = 0;
  while (hecho < trozo_.size()) {
    const std::int64_t r = disp_.escribe(std::span<const std::int16_t>(trozo_).subspan(hecho));
    if (r == -EAGAIN) {
      // No room after all: wait a little; a device that never takes the rest loses it, and
      // the samples are anchored again.
      if (++intentos > 3) return Escritura::Reiniciada;
      if (disp_.espera(EsperaDispositivoMs) < 0) return Escritura::Reiniciada;
      continue;
    }
    if (r < 0) return recupera(static_cast<int>(r)) ? Escritura::Reiniciada : Escritura::Rota;
    hecho += static_cast<std::size_t>(r);
    fallos_seguidos_ = 0;
    cuenta_.escritas.fetch_add(r, std::memory_order_relaxed);
  }
  return Escritura::Hecha;
}

// An underrun (the device played everything it had) or a suspend: restart the stream.
bool FlujoAltavoz::recupera(int err) {
  if (++fallos_seguidos_ > RecuperacionesSeguidasMaximas) return false;
  if (err == -EAGAIN) return disp_.espera(EsperaDispositivoMs) >= 0;
  if (!disp_.recupera(err)) return false;
  cuenta_.recuperaciones.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// When a tone started from silence in the period just rendered, records how long after its
// call its first sample will reach the device's output.
void FlujoAltavoz::mide_encendido(std::int64_t primera) {
  const Encendido e = gen_.ultimo_encendido();
  if (e.indice < primera || e.indice == medido_) return;
  medido_ = e.indice;
  std::int64_t retraso = 0;
  if (!disp_.retraso(retraso)) return;
  const Instante oido = reloj_.ahora() + ns_de_muestras(retraso + (e.indice - primera));
  cuenta_.retardo.store(oido - e.t, std::memory_order_relaxed);
}

}  // namespace consola
