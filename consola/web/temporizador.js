// temporizador.js: the platform's timers, on a Worker of their own. A browser throttles the
// timers of a tab that is not shown (Chromium fires them once a second, after five minutes
// once a minute; Firefox and Safari do alike), so that in a hidden tab the banner took
// minutes; a dedicated worker's timers are not throttled so, and the message with which one
// wakes the page is not a timer. The program's time, and with it every tone it schedules,
// stays its own whether the tab is shown or not. (The other ways: a tab that plays sound is
// spared, but only while it is audible, and keeping it so would keep the audio thread busy in
// silence; the audio clock gives callbacks only while its context runs, and the context rests
// in silence.)

var LibraryCompu1Reloj = {
  $Compu1Reloj: {
    // The worker: each request is [id, ms] (ms < 0 cancels id); it answers with the id when
    // that timer fires.
    Fuente: 'var t = new Map();' +
      'onmessage = function(e) {' +
      '  var id = e.data[0], ms = e.data[1];' +
      '  if (ms < 0) { clearTimeout(t.get(id)); t.delete(id); return; }' +
      '  t.set(id, setTimeout(function() { t.delete(id); postMessage(id); }, ms));' +
      '};',
    trabajador: null,   // the worker, or null where none can be made (then setTimeout)
    url: null,          // its script's address
    temporizadores: null,  // a Map, id: {f, plazo}, what runs and when (made at the start: the
                           // library's values are written into the glue as literals)
    ultimoId: 0,

    arranca: function() {
      Compu1Reloj.temporizadores = new Map();
      try {
        // The script's address lives as long as the worker: a browser may still be fetching
        // it after the worker is made.
        Compu1Reloj.url = URL.createObjectURL(
          new Blob([Compu1Reloj.Fuente], {type: 'text/javascript'}));
        Compu1Reloj.trabajador = new Worker(Compu1Reloj.url);
        Compu1Reloj.trabajador.onmessage = function(e) { Compu1Reloj.dispara(e.data); };
        Compu1Reloj.trabajador.onerror = function() { Compu1Reloj.sinTrabajador(); };
      } catch (e) {
        Compu1Reloj.sinTrabajador();
      }
    },

    // As setTimeout(f, ms), on the worker (on the page's own timers where there is none): an
    // id for cancela, never 0.
    temporiza: function(f, ms) {
      var id = ++Compu1Reloj.ultimoId;
      Compu1Reloj.temporizadores.set(id, {f: f, plazo: performance.now() + ms});
      if (Compu1Reloj.trabajador !== null) {
        Compu1Reloj.trabajador.postMessage([id, ms]);
      } else {
        setTimeout(function() { Compu1Reloj.dispara(id); }, ms);
      }
      return id;
    },

    dispara: function(id) {
      var t = Compu1Reloj.temporizadores.get(id);
      if (t === undefined) return;  // cancelled while its answer was on the way
      Compu1Reloj.temporizadores.delete(id);
      t.f();
    },

    cancela: function(id) {
      if (Compu1Reloj.temporizadores.delete(id) && Compu1Reloj.trabajador !== null)
        Compu1Reloj.trabajador.postMessage([id, -1]);
    },

    // No worker, or one that failed, or no wait left (the program has ended): the page's own
    // timers, for those set already too.
    sinTrabajador: function() {
      if (Compu1Reloj.trabajador !== null) Compu1Reloj.trabajador.terminate();
      Compu1Reloj.trabajador = null;
      if (Compu1Reloj.url) URL.revokeObjectURL(Compu1Reloj.url);
      Compu1Reloj.url = null;
      Compu1Reloj.temporizadores.forEach(function(t, id) {
        setTimeout(function() { Compu1Reloj.dispara(id); }, Math.max(0, t.plazo - performance.now()));
      });
    },
  },
};

mergeInto(LibraryManager.library, LibraryCompu1Reloj);
