// sonido.js: the speaker in Web Audio. A square-wave oscillator behind a gain that switches it
// on and off, made at the first tone, plays into the page's output; every change is placed on
// the audio clock at the program's time plus an offset, so that the tones and the gaps
// between them have the lengths the program gave them. What goes where, and when the context
// rests and wakes, is decided by the speaker's rules (altavoz_reglas.js, Compu1Altavoz); this
// part reads what they need (the audio clock, the browser's clock, the context's state,
// whether the program reads the keyboard, whether the tab is hidden) and does what they
// answer. The context itself is the page's: it is rested and woken only through the page's
// lease (see web.js).

var LibraryCompu1Sonido = {
  $Compu1Sonido__deps: ['$Compu1Altavoz', '$Compu1Reloj', '$Compu1Teclas'],
  $Compu1Sonido: {
    // The square wave's level: about 15 dB below full scale.
    Nivel: 0.18,
    audio: null,       // the page's lease, or null: the speaker is silent, its changes observed
    observa: null,     // the page's observer, or null
    reglas: null,      // the rules' state
    oscilador: null,
    volumen: null,
    temporizadores: null,  // the rules' timers by name: their ids on Compu1Reloj
    esperandoEstado: false,

    arranca: function(audio, observa) {
      Compu1Sonido.audio = audio || null;
      Compu1Sonido.observa = observa || null;
      Compu1Sonido.temporizadores = {};
      if (Compu1Sonido.audio === null) return;
      // The context that the page started in the press runs on through the banner, and the
      // offset is taken as soon as its clock runs: the first tone finds it ready.
      var n = Compu1Altavoz.nuevo(Compu1Sonido.visto());
      Compu1Sonido.reglas = n.estado;
      Compu1Sonido.hace(n.acciones);
      if (typeof document !== 'undefined')
        document.addEventListener('visibilitychange', Compu1Sonido.cambiaVista);
    },

    // What the rules see now.
    visto: function() {
      var c = Compu1Sonido.audio.contexto;
      return {reloj: c.currentTime, ahora: performance.now(), estado: c.state,
              leyendo: Compu1Teclas.leyendo(),
              oculta: typeof document !== 'undefined' && document.hidden};
    },

    // Calls one of the rules with what is seen now, and does what it answers.
    regla: function(f, a, b) {
      if (Compu1Sonido.audio === null) return;
      var acciones = [];
      var visto = Compu1Sonido.visto();
      if (a === undefined) f(Compu1Sonido.reglas, visto, acciones);
      else if (b === undefined) f(Compu1Sonido.reglas, a, visto, acciones);
      else f(Compu1Sonido.reglas, a, b, visto, acciones);
      Compu1Sonido.hace(acciones);
    },

    hace: function(acciones) {
      var c = Compu1Sonido.audio.contexto;
      var t = Compu1Sonido.temporizadores;
      for (var i = 0; i < acciones.length; ++i) {
        var a = acciones[i];
        switch (a[0]) {
          case 'coloca': Compu1Sonido.coloca(a[1]); break;
          case 'calla':
            Compu1Sonido.volumen.gain.setValueAtTime(0, a[1]);
            Compu1Sonido.oscilador.stop(a[1] + 0.05);
            break;
          case 'temporiza':
            if (t[a[1]]) Compu1Reloj.cancela(t[a[1]]);
            t[a[1]] = Compu1Reloj.temporiza(Compu1Sonido.vence.bind(null, a[1]), a[2]);
            break;
          case 'cancela':
            if (t[a[1]]) Compu1Reloj.cancela(t[a[1]]);
            t[a[1]] = 0;
            break;
          case 'espera_estado':
            if (!Compu1Sonido.esperandoEstado) {
              Compu1Sonido.esperandoEstado = true;
              c.addEventListener('statechange', Compu1Sonido.otroEstado);
            }
            break;
          case 'suspende': Compu1Sonido.audio.suspende(); break;
          case 'reanuda':
            Compu1Sonido.audio.reanuda().then(Compu1Sonido.reanudado, Compu1Sonido.reanudado);
            break;
          case 'observa': Compu1Sonido.observado(a[1], a[2]); break;
        }
      }
    },

    vence: function(cual) {
      Compu1Sonido.temporizadores[cual] = 0;
      Compu1Sonido.regla(Compu1Altavoz.vence, cual);
    },

    otroEstado: function() {
      Compu1Sonido.esperandoEstado = false;
      Compu1Sonido.audio.contexto.removeEventListener('statechange', Compu1Sonido.otroEstado);
      Compu1Sonido.regla(Compu1Altavoz.vigilado);
    },

    reanudado: function() { Compu1Altavoz.reanudado(Compu1Sonido.reglas); },

    observado: function(tipo, datos) {
      if (Compu1Sonido.observa) Compu1Sonido.observa(tipo, datos);
    },

    // One change on the audio clock, as the rules placed it.
    coloca: function(cambio) {
      var t = cambio.audio;
      if (cambio.divisor !== 0) {
        Compu1Sonido.oscilador.frequency.setValueAtTime(cambio.hz, t);
        Compu1Sonido.volumen.gain.setValueAtTime(Compu1Sonido.Nivel, t);
      } else {
        Compu1Sonido.volumen.gain.setValueAtTime(0, t);
      }
      // (Not getOutputTimestamp: in Firefox it asks the sound server for the output's
      // latency, synchronously, holding the audio graph's lock, and the audio callback that
      // waits for that lock can leave the page's thread waiting for good.)
      if (Compu1Sonido.observa) {
        var c = Compu1Sonido.audio.contexto;
        Compu1Sonido.observa('altavoz', {t: cambio.t, audio: t, divisor: cambio.divisor,
                                         anclado: cambio.anclado, espero: cambio.espero,
                                         retenido: cambio.retenido, adelanto: cambio.adelanto,
                                         reloj: c.currentTime,
                                         ahora: performance.now()});
      }
    },

    // From the program's time tMs the speaker's timer divides by divisor, a tone of hz
    // (divisor 0: off).
    cambio: function(tMs, divisor, hz) {
      if (Compu1Sonido.audio === null) {
        Compu1Sonido.observado('altavoz', {t: tMs, audio: null, divisor: divisor, anclado: false});
        return;
      }
      if (Compu1Sonido.oscilador === null) {
        var c = Compu1Sonido.audio.contexto;
        Compu1Sonido.oscilador = c.createOscillator();
        Compu1Sonido.oscilador.type = 'square';
        Compu1Sonido.volumen = c.createGain();
        Compu1Sonido.volumen.gain.value = 0;
        Compu1Sonido.oscilador.connect(Compu1Sonido.volumen).connect(Compu1Sonido.audio.salida);
        Compu1Sonido.oscilador.start();
      }
      Compu1Sonido.regla(Compu1Altavoz.cambio, {t: tMs, divisor: divisor, hz: hz});
    },

    mira: function() { Compu1Sonido.regla(Compu1Altavoz.mira); },
    enTeclado: function() { Compu1Sonido.regla(Compu1Altavoz.enTeclado); },
    tecla: function() { Compu1Sonido.regla(Compu1Altavoz.tecla); },
    cambiaVista: function() { Compu1Sonido.regla(Compu1Altavoz.vista); },

    termina: function() {
      if (typeof document !== 'undefined')
        document.removeEventListener('visibilitychange', Compu1Sonido.cambiaVista);
      Compu1Sonido.regla(Compu1Altavoz.termina);
    },
  },
};

mergeInto(LibraryManager.library, LibraryCompu1Sonido);
