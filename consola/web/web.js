// web.js: the browser's half of the web platform, linked into the program's glue as a
// library (the calls that web.cpp declares), with its parts:
//   temporizador.js  Compu1Reloj    the timers, on a Worker of their own
//   teclas.js        Compu1Teclas   the keys typed and not yet read, and the one entry of text
//   sonido.js        Compu1Sonido   the speaker in Web Audio, doing what its rules answer
//   altavoz_reglas.js Compu1Altavoz the speaker's rules and states, with no browser object
//   (generated)      Compu1Constantes  the console layer's read codes, from its headers
// and here the program's life (Compu1): its start, its run to the end through every wait, and
// the end.
//
// ---- What the page and the platform say to each other ------------------------------------
// The page hands in, when it creates the program (crea_compu1({...})):
//   terminal  an xterm.js Terminal of 80x25, written to;
//   audio     the page's lease of its AudioContext, or left out (the speaker is then silent,
//             its changes still observed):
//               contexto    the context: the platform reads its clock and state, listens to
//                           its state's changes and makes its nodes on it, and never suspends
//                           or resumes it itself;
//               salida      the node the speaker plays into;
//               suspende()  rests the context (the speaker's rest); nothing once a newer
//                           program holds the lease;
//               reanuda()   a promise: the context woken (at a key, a tone, the tab shown);
//                           the same.
//             The page makes the context in the press of its button (the gesture that lets it
//             sound) and resumes it there; it keeps the same one for every program it starts,
//             with its output never silent (see pagina.js), and a program's lease lapses
//             when the next one starts, so that one that has ended no longer lets it rest;
//   observa   optional, observa(kind, details), for every event below (the screen reader,
//             the browser tests and the benchmarks listen).
// The program's module then offers:
//   ejecuta()       runs the program: a promise of its exit status;
//   teclea(text)    the one entry of what the visitor types (teclas.js says what text);
//   pendientes()    {bytes, descartados}: what is typed and not yet read, and what was dropped.
// The visibility of the tab: hidden at a keyboard wait, the context rests soon after the off;
// shown again at a keyboard wait, a context that rests is woken before the first key.
//
// The events of observa, with their details (times t and ahora are performance.now(), ms;
// reloj and audio are the audio clock's seconds):
//   escribe   {t, datos, reloj}  bytes written to the terminal (a Uint8Array); reloj, the audio
//             clock then (null without audio)
//   teclado   {t}  the program has come to a keyboard wait (a line is about to be read)
//   altavoz   {t, audio, divisor, anclado, espero, retenido, adelanto, reloj, ahora}  a speaker change
//             placed on the audio clock: its program time t, its place audio (null without
//             audio), the timer's divisor (0: off), whether it is the first on an offset taken
//             afresh (anclado), whether it waited for the clock to move (espero), by how much it
//             came too late for the offset (retenido, seconds), the lead of that offset
//             (adelanto, seconds); the clock and the browser's clock as it was placed
//   reancla   {t, crecido}  the offset taken afresh at a keyboard wait, grown by crecido (s)
//   reposa    {t}  the context suspended by the speaker's rest
//   despierta {t, por}  the context woken after a rest: por 'tecla', 'vista' or 'tono'
//   fin       {t}  the program has ended
//
// ---- What runs while the program waits -----------------------------------------------------
// At a wait for a deadline: its one timer, and while the audio context starts or wakes, a look
// at its clock every 4 ms until the clock moves (the milliseconds it takes), or before it
// says 'running', a listener for its state. At a keyboard wait: the pending read (with no
// timer, but inside a key's escape sequence); the rest's timer, until the context rests after
// 10 s without a key; and, where the offset to the audio clock had grown, one timer that takes
// it afresh once what was placed has played. Once the context rests, nothing.

var LibraryCompu1Web = {
  $Compu1__postset: 'Compu1.arranca();',
  $Compu1__deps: ['$Asyncify', '$Compu1Reloj', '$Compu1Teclas', '$Compu1Sonido'],
  $Compu1: {
    durmiendo: null,     // the wait for a deadline that sleeps: its wake-up
    terminado: false,

    arranca: function() {
      Compu1Reloj.arranca();
      Compu1Teclas.arranca(Compu1Sonido.tecla, Compu1.interrumpe);
      Compu1Sonido.arranca(Module['audio'], Module['observa']);
      Module['pendientes'] = Compu1Teclas.pendientes;
      Module['teclea'] = Compu1Teclas.teclea;
      Module['ejecuta'] = Compu1.ejecuta;
    },

    observa: function(tipo, datos) {
      var o = Module['observa'];
      if (o) o(tipo, datos);
    },

    // Runs main to its end, through every wait, and then exit as the return from main does,
    // so that the handlers registered with atexit run (the console layer's end gives the
    // terminal back). The program's own exit() comes to the same end. A promise of the
    // exit status.
    ejecuta: function() {
      return new Promise(function(resuelve, rechaza) {
        Module['onExit'] = resuelve;
        Module['onAbort'] = rechaza;
        Compu1.correMain().then(function(c) { exit(c); }).catch(function(e) {
          if (!(e instanceof ExitStatus)) rechaza(e);
        });
      });
    },

    // main, run to its return through every wait: a promise of its return value, rejected
    // with what it threw (an ExitStatus when it called exit). Emscripten's own internals are
    // used here and in ejecuta above (the glue's exit and ExitStatus), as the Emscripten
    // version that consola/CMakeLists.txt checks at configure time has them: _main(argc,
    // argv) is main as the glue exports it (INVOKE_RUN=0 leaves it to be called); when main
    // unwinds at its first wait (the calls made with Asyncify.handleSleep below), _main
    // returns at once and Asyncify.currData holds the unwound stack; Asyncify.whenDone() is
    // then the promise of main's return, after the last wait has resumed it.
    correMain: function() {
      try {
        var codigo = _main(0, 0);
        return Asyncify.currData ? Asyncify.whenDone() : Promise.resolve(codigo);
      } catch (e) {
        return Promise.reject(e);
      }
    },

    // Ctrl-C: the wait for a deadline that holds the program ends now with the news (the
    // read that waits, teclas.js ends); web.cpp then ends the program as the interrupt does.
    interrumpe: function() {
      var d = Compu1.durmiendo;
      Compu1.durmiendo = null;
      if (d !== null) queueMicrotask(function() { d(1); });
    },

    // One timer for the wait, set again only if it fired early.
    esperaHasta: function(tMs, despierta) {
      Compu1Sonido.mira();
      var resta = tMs - performance.now();
      if (resta <= 0) return despierta();
      Compu1Reloj.temporiza(function() { Compu1.esperaHasta(tMs, despierta); }, Math.ceil(resta));
    },

    termina: function() {
      Compu1.terminado = true;
      Compu1Teclas.cierra();
      // No wait is left: the timers' worker goes, and what is timed after this (the context's
      // rest) is timed by the page.
      Compu1Reloj.sinTrabajador();
      Compu1Sonido.termina();
      Compu1.observa('fin', {t: performance.now()});
    },
  },

  compu1_escribe__deps: ['$Compu1'],
  compu1_escribe: function(p, n) {
    // A copy: the terminal parses what it is given later, once the program has moved on.
    var datos = HEAPU8.slice(p, p + n);
    Module['terminal'].write(datos);
    if (Module['observa']) {
      // With a reading of the audio clock, where there is one, to say where it stood then.
      var audio = Module['audio'];
      Compu1.observa('escribe', {t: performance.now(), datos: datos,
                                 reloj: audio ? audio.contexto.currentTime : null});
    }
  },

  compu1_ahora_ms: function() { return performance.now(); },

  compu1_espera_hasta__deps: ['$Compu1'],
  // 0 when the deadline has come, 1 when Ctrl-C cut the wait short.
  compu1_espera_hasta: function(tMs) {
    return Asyncify.handleSleep(function(despierta) {
      if (Compu1Teclas.interrumpido) return despierta(1);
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
    return Asyncify.handleSleep(function(despierta) { Compu1Teclas.lee(esperaMs, despierta); });
  },

  compu1_espera_teclado__deps: ['$Compu1'],
  compu1_espera_teclado: function() {
    Compu1Sonido.enTeclado();
    Compu1.observa('teclado', {t: performance.now()});
  },

  compu1_altavoz__deps: ['$Compu1'],
  compu1_altavoz: function(tMs, divisor, hz) { Compu1Sonido.cambio(tMs, divisor, hz); },

  compu1_termina__deps: ['$Compu1'],
  compu1_termina: function() { Compu1.termina(); },
};

mergeInto(LibraryManager.library, LibraryCompu1Web);
