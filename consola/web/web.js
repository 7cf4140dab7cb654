// web.js: the browser's half of the web platform, linked into the program's glue as a
// library (the calls that web.cpp declares). The page hands in, when it creates the
// program:
//   terminal  an xterm.js Terminal of 80x25, written to;
//   audio     {contexto, salida}: an AudioContext and the node the speaker plays into
//             (left out: the speaker is silent, its changes still observed);
//   observa   optional, called as observa(kind, details) for every write, keyboard wait,
//             speaker change and the end (the browser test and the benchmark listen). A
//             speaker change is observed when it is placed on the audio clock: its program
//             time t, its time on the audio clock, that clock and performance.now() then, and
//             by how much it came too late for the offset (retenido, seconds).
// Then the page runs the program with its ejecuta(), and passes it what the terminal sends
// for the keys with its teclea(text).
//
// Nothing here runs while the program waits except the one timer or the one pending read
// that it waits on.

var LibraryCompu1Web = {
  $Compu1__postset: 'Compu1.arranca();',
  $Compu1__deps: ['$Asyncify'],
  $Compu1: {
    // The speaker's timer divides this clock.
    RelojHz: 1193181,
    // The square wave's level: about 15 dB below full scale.
    Nivel: 0.18,
    // A change reaches the audio clock this much after the program made it, so that it is
    // still ahead of what the audio thread renders when it was made at a deadline that a
    // late timer left behind, by up to this less GuardaS. One made later than that (a busy
    // machine) is placed as soon as it can be, and every change after it as much later:
    // the tone that was sounding grows, once, and the offset has grown to cover that delay.
    AdelantoS: 0.04,
    // The least time ahead of the audio thread at which a change is placed.
    GuardaS: 0.005,

    // Keys typed and not yet read, as UTF-8 bytes: a ring of CabenBytes, as a terminal's
    // input buffer holds 4 KB. What a paste brings beyond it is dropped.
    CabenBytes: 4096,
    bytes: null,       // the ring (a Uint8Array), made at start
    primero: 0,        // where the oldest byte not read stands in it
    cuantos: 0,        // how many bytes it holds
    descartados: 0,    // bytes dropped because the ring was full, since the start
    lectura: null,     // the read that waits: {despierta, temporizador}
    durmiendo: null,   // the wait for a deadline that sleeps: its wake-up
    interrumpido: false, // Ctrl-C typed: the next return to the program ends it
    terminado: false,
    codificador: null,
    oscilador: null,
    volumen: null,
    desfaseS: 0,       // audio clock minus the browser's clock, in seconds, plus AdelantoS
    suena: false,
    // How long the speaker stays off before the audio context is suspended.
    ReposoMs: 500,
    reposo: 0,          // the timer that suspends it
    dormido: false,     // suspended by the speaker, and not woken since
    reanudando: false, // woken, and not yet running
    pendientes: null,   // the changes made while the audio clock had not started: [tMs, divisor]
    relojQuieto: 0,     // where the audio clock stood when they began to wait
    vigilando: false,   // a timer or a state change will look at the clock again
    vigilancia: 0,
    // How often the clock is looked at between the context's start and its clock's.
    VigilaMs: 4,

    arranca: function() {
      Compu1.codificador = new TextEncoder();
      Compu1.bytes = new Uint8Array(Compu1.CabenBytes);
      Module['pendientes'] = function() {
        return {bytes: Compu1.cuantos, descartados: Compu1.descartados};
      };
      Module['teclea'] = Compu1.teclea;
      Module['ejecuta'] = Compu1.ejecuta;
      // Nothing sounds yet: the context the page started rests until the first tone.
      var audio = Module['audio'];
      if (audio) Compu1.reposa(audio.contexto, audio.contexto.currentTime);
    },

    // Runs main to its end, through every wait, and then exit as the return from main does,
    // so that the handlers registered with atexit run (the console layer's end gives the
    // terminal back). The program's own exit() comes to the same end. A promise of the
    // exit status.
    ejecuta: function() {
      return new Promise(function(resuelve, rechaza) {
        Module['onExit'] = resuelve;
        Module['onAbort'] = rechaza;
        var salida = function(e) { if (!(e instanceof ExitStatus)) rechaza(e); };
        try {
          var codigo = _main(0, 0);
          if (Asyncify.currData) {
            // main has unwound at its first wait: it returns, or exits, after the last one.
            Asyncify.whenDone().then(function(c) { exit(c); }).catch(salida);
          } else {
            exit(codigo);
          }
        } catch (e) {
          salida(e);
        }
      });
    },

    observa: function(tipo, datos) {
      var o = Module['observa'];
      if (o) o(tipo, datos);
    },

    // What the terminal sends for the keys: Enter as CR, Backspace as DEL, a letter as its
    // UTF-8 bytes, an arrow or a function key as its escape sequence. The keyboard decoder
    // of the console layer makes keys of them, as on the real terminal. Ctrl-C (byte 3) ends
    // the program at once, whatever is queued before it, as the interrupt does on a terminal.
    teclea: function(texto) {
      if (Compu1.terminado || Compu1.interrumpido) return;
      var b = Compu1.codificador.encode(texto);
      if (b.indexOf(3) >= 0) return Compu1.interrumpe();
      Compu1.encola(b);
      var l = Compu1.lectura;
      if (l === null || Compu1.cuantos === 0) return;
      Compu1.lectura = null;
      if (l.temporizador) clearTimeout(l.temporizador);
      // The program goes on once the terminal has finished with the key's event.
      queueMicrotask(function() { l.despierta(Compu1.saca()); });
    },

    // Into the ring, as much as fits; the rest is counted and dropped.
    encola: function(b) {
      var caben = Compu1.CabenBytes - Compu1.cuantos;
      var n = Math.min(caben, b.length);
      var fin = (Compu1.primero + Compu1.cuantos) % Compu1.CabenBytes;
      var hastaElFinal = Math.min(n, Compu1.CabenBytes - fin);
      Compu1.bytes.set(b.subarray(0, hastaElFinal), fin);
      Compu1.bytes.set(b.subarray(hastaElFinal, n), 0);
      Compu1.cuantos += n;
      Compu1.descartados += b.length - n;
    },

    saca: function() {
      var b = Compu1.bytes[Compu1.primero];
      Compu1.primero = (Compu1.primero + 1) % Compu1.CabenBytes;
      Compu1.cuantos -= 1;
      return b;
    },

    // Ctrl-C: what is queued is dropped, and the wait that holds the program (a key or a
    // deadline) ends now with the news; web.cpp then ends the program as the interrupt does.
    interrumpe: function() {
      Compu1.interrumpido = true;
      Compu1.cuantos = 0;
      var l = Compu1.lectura;
      Compu1.lectura = null;
      if (l !== null) {
        if (l.temporizador) clearTimeout(l.temporizador);
        queueMicrotask(function() { l.despierta(Compu1.Interrumpido); });
      }
      var d = Compu1.durmiendo;
      Compu1.durmiendo = null;
      if (d !== null) queueMicrotask(function() { d(1); });
    },

    // What a read returns once Ctrl-C was typed (web.cpp's Interrumpido).
    Interrumpido: -3,

    lee: function(esperaMs, despierta) {
      if (Compu1.interrumpido) return despierta(Compu1.Interrumpido);
      if (Compu1.cuantos > 0) return despierta(Compu1.saca());
      if (Compu1.terminado) return despierta(-1);
      var l = {despierta: despierta, temporizador: 0};
      if (esperaMs >= 0) {
        l.temporizador = setTimeout(function() {
          Compu1.lectura = null;
          despierta(-2);
        }, esperaMs);
      }
      Compu1.lectura = l;
    },

    // One timer for the wait, set again only if it fired early.
    esperaHasta: function(tMs, despierta) {
      var resta = tMs - performance.now();
      if (resta <= 0) return despierta();
      setTimeout(function() { Compu1.esperaHasta(tMs, despierta); }, Math.ceil(resta));
    },

    // The speaker: a square-wave oscillator behind a gain that switches it on and off, made
    // at the first tone. Every change is placed on the audio clock at the program's time plus
    // an offset, so that the tones and the gaps between them have the lengths the program
    // gave them. After ReposoMs of silence the audio context is suspended, so that its thread
    // does nothing while the program waits; the next tone wakes it, and the offset is taken
    // afresh there.
    //
    // The offset is taken only once the audio clock runs. A context just made or just woken
    // reports a clock that stands still, and then, when its thread starts, leaps ahead by what
    // it renders at once: an offset taken against the still clock finds the next change
    // behind the clock, and the tone that was sounding grows by the leap. So until the clock
    // has moved, the changes wait in `pendientes`, in order, each with its program time, and
    // are placed all together once it runs; the program itself never waits for the sound.
    altavoz: function(tMs, divisor) {
      var audio = Module['audio'];
      if (!audio) {
        Compu1.suena = divisor !== 0;
        Compu1.observa('altavoz', {t: tMs, audio: null, divisor: divisor, anclado: false});
        return;
      }
      var c = audio.contexto;
      var despierta = false;
      if (Compu1.oscilador === null) {
        Compu1.oscilador = c.createOscillator();
        Compu1.oscilador.type = 'square';
        Compu1.volumen = c.createGain();
        Compu1.volumen.gain.value = 0;
        Compu1.oscilador.connect(Compu1.volumen).connect(audio.salida);
        Compu1.oscilador.start();
        despierta = true;
      } else if (divisor !== 0 && !Compu1.suena &&
                 (Compu1.dormido || (c.state !== 'running' && !Compu1.reanudando))) {
        despierta = true;
      }
      Compu1.suena = divisor !== 0;
      if (despierta && Compu1.pendientes === null) {
        Compu1.pendientes = [];
        Compu1.relojQuieto = c.currentTime;
      }
      if (divisor !== 0) Compu1.reanuda(c);
      if (Compu1.pendientes !== null) {
        Compu1.pendientes.push([tMs, divisor]);
        Compu1.vigilaReloj(c);
      } else {
        Compu1.coloca(c, tMs, divisor, false);
      }
    },

    // Places the waiting changes once the audio clock has moved from where it stood: the
    // state alone is not enough, a context reports 'running' before its clock starts.
    // While the context is still waking (a second or more in some browsers) nothing runs
    // until its state changes; once it runs, the clock moves within a few milliseconds.
    vigilaReloj: function(c) {
      if (Compu1.pendientes === null || Compu1.vigilando) return;
      if (c.state === 'running' && c.currentTime > Compu1.relojQuieto) {
        var pendientes = Compu1.pendientes;
        Compu1.pendientes = null;
        Compu1.desfaseS = c.currentTime - performance.now() / 1000 + Compu1.AdelantoS;
        for (var i = 0; i < pendientes.length; ++i)
          Compu1.coloca(c, pendientes[i][0], pendientes[i][1], i === 0);
        return;
      }
      Compu1.vigilando = true;
      var otra = function() {
        c.removeEventListener('statechange', otra);
        clearTimeout(Compu1.vigilancia);
        Compu1.vigilando = false;
        Compu1.vigilaReloj(c);
      };
      if (c.state === 'running') {
        Compu1.vigilancia = setTimeout(otra, Compu1.VigilaMs);
      } else {
        c.addEventListener('statechange', otra);
      }
    },

    // One change of the speaker on the audio clock, at the program's time plus the offset.
    coloca: function(c, tMs, divisor, anclado) {
      var t = tMs / 1000 + Compu1.desfaseS;
      var antes = c.currentTime + Compu1.GuardaS;
      var retenido = 0;
      // Held up past the offset (a busy tab): from here on, later by as much.
      if (t < antes) {
        retenido = antes - t;
        Compu1.desfaseS += retenido;
        t = antes;
      }
      if (divisor !== 0) {
        Compu1.oscilador.frequency.setValueAtTime(Compu1.RelojHz / divisor, t);
        Compu1.volumen.gain.setValueAtTime(Compu1.Nivel, t);
      } else {
        Compu1.volumen.gain.setValueAtTime(0, t);
        Compu1.reposa(c, t);
      }
      Compu1.observa('altavoz', {t: tMs, audio: t, divisor: divisor, anclado: anclado,
                                  retenido: retenido, reloj: c.currentTime,
                                  ahora: performance.now()});
    },

    // The context is suspended ReposoMs after t on its clock (the off being heard by then),
    // unless a tone comes first.
    reposa: function(c, t) {
      clearTimeout(Compu1.reposo);
      var ms = Math.max(0, 1000 * (t - c.currentTime)) + Compu1.ReposoMs;
      Compu1.reposo = setTimeout(function() {
        Compu1.reposo = 0;
        Compu1.dormido = true;
        c.suspend();
      }, ms);
    },

    reanuda: function(c) {
      clearTimeout(Compu1.reposo);
      Compu1.reposo = 0;
      if (!Compu1.dormido && c.state === 'running') return;
      Compu1.dormido = false;
      Compu1.reanudando = true;
      var reanudado = function() { Compu1.reanudando = false; };
      c.resume().then(reanudado, reanudado);
    },

    termina: function() {
      Compu1.terminado = true;
      var l = Compu1.lectura;
      Compu1.lectura = null;
      if (l && l.temporizador) clearTimeout(l.temporizador);
      // Changes still waiting for the audio clock would sound after the end: they are dropped.
      Compu1.pendientes = null;
      if (Compu1.oscilador !== null) {
        var c = Module['audio'].contexto;
        var t = Math.max(c.currentTime, performance.now() / 1000 + Compu1.desfaseS);
        Compu1.volumen.gain.setValueAtTime(0, t);
        Compu1.oscilador.stop(t + 0.05);
        Compu1.reposa(c, t + 0.05);
      }
      Compu1.observa('fin', {t: performance.now()});
    },
  },

  compu1_escribe__deps: ['$Compu1'],
  compu1_escribe: function(p, n) {
    // A copy: the terminal parses what it is given later, once the program has moved on.
    var datos = HEAPU8.slice(p, p + n);
    Module['terminal'].write(datos);
    Compu1.observa('escribe', {t: performance.now(), datos: datos});
  },

  compu1_ahora_ms: function() { return performance.now(); },

  compu1_espera_hasta__deps: ['$Compu1'],
  // 0 when the deadline has come, 1 when Ctrl-C cut the wait short.
  compu1_espera_hasta: function(tMs) {
    return Asyncify.handleSleep(function(despierta) {
      if (Compu1.interrumpido) return despierta(1);
      Compu1.durmiendo = despierta;
      Compu1.esperaHasta(tMs, function() {
        if (Compu1.durmiendo !== despierta) return;  // Ctrl-C woke the program already
        Compu1.durmiendo = null;
        despierta(0);
      });
    });
  },

  compu1_lee_byte__deps: ['$Compu1'],
  compu1_lee_byte: function(esperaMs) {
    return Asyncify.handleSleep(function(despierta) { Compu1.lee(esperaMs, despierta); });
  },

  compu1_espera_teclado__deps: ['$Compu1'],
  compu1_espera_teclado: function() { Compu1.observa('teclado', {t: performance.now()}); },

  compu1_altavoz__deps: ['$Compu1'],
  compu1_altavoz: function(tMs, divisor) { Compu1.altavoz(tMs, divisor); },

  compu1_termina__deps: ['$Compu1'],
  compu1_termina: function() { Compu1.termina(); },
};

mergeInto(LibraryManager.library, LibraryCompu1Web);
