// web.js: the browser's half of the web platform, linked into the program's glue as a
// library (the calls that web.cpp declares). The page hands in, when it creates the
// program:
//   terminal  an xterm.js Terminal of 80x25, written to;
//   audio     {contexto, salida}: an AudioContext and the node the speaker plays into
//             (left out: the speaker is silent, its changes still observed); the page keeps
//             the same one for every program it starts, and the program marks it as its
//             own (dueno), so that one that has ended no longer lets it rest, and adds to
//             it, once, a constant far below hearing (susurro), so that its output is never
//             silence;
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
//
// The timers run in a Worker of their own (Compu1.temporiza). A browser throttles the timers
// of a tab that is not shown (Chromium fires them once a second, after five minutes once a
// minute; Firefox and Safari do alike), so that in a hidden tab the banner took minutes; a
// dedicated worker's timers are not throttled so, and the message with which one wakes the
// page is not a timer. The program's time, and with it every tone it schedules, stays its
// own whether the tab is shown or not. (The other ways: a tab that plays sound is spared,
// but only while it is audible, and keeping it so would keep the audio thread busy in
// silence; the audio clock gives callbacks only while its context runs, and the context
// rests in silence.)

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
    // What the page's output carries besides the speaker, so that it never is silence: a
    // constant this far below full scale (some 105 dB under the tone, below the step of a
    // 16-bit output; nothing is heard). WebKitGTK renders its output about 60 ms further ahead
    // while it sounds than in silence: from the first block that is not silent on, its audio
    // clock stands 60 ms later against performance.now(), and after a silence of half a second
    // or so it stands still until it is back (measured). An offset taken in silence then found
    // every tone's end behind that clock, and the tone grew by what it lacked (20-25 ms, a few
    // times a run). Where the output always sounds, the clock keeps one pace.
    SusurroNivel: 1e-6,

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
    // How far the offset may have grown, by changes placed later than it said, before it is
    // taken afresh at a keyboard wait.
    DesfaseCrecidoS: 0.025,
    reanclaje: 0,       // the timer that takes it afresh once what was placed has played
    // How long a keyboard wait goes without a key, the speaker off, before the audio context
    // is suspended. A running context costs the tab's main thread 0.01 % of a core in
    // Chromium and 0.5-0.8 % in Firefox, and the browser's audio threads and the sound server
    // about 2 % (Chromium) or 3-8 % (Firefox) more: a suspended one, nothing. But waking
    // one takes Firefox a second or two on some sound servers (27-31 ms on others, 2-4 ms in
    // Chromium), and a tone that comes right after a key (the refusal of a wrong entry) would
    // come that much after its screen. Most answers to a prompt are typed within this time,
    // and the first key of a line wakes a context that has rested, so that it runs again by
    // the time the line's Enter comes.
    ReposoMs: 10000,
    // How soon after the off it rests where nobody is typing: the tab is hidden, or the
    // program has ended.
    ReposoBreveMs: 500,
    reposo: 0,          // the timer that suspends it
    dormido: false,     // suspended by the speaker, and not woken since
    reanudando: false, // woken, and not yet running
    reancla: false,     // suspended since the offset was taken: the next tone takes it afresh
    apagadoS: 0,        // where on the audio clock the speaker last went off
    reposaTrasColocar: false,  // a keyboard wait came while changes waited for the clock
    pendientes: null,   // the changes made while the audio clock had not started: [tMs, divisor]
    relojQuieto: 0,     // where the audio clock stood when they began to wait
    alcanceS: -Infinity,  // the most the audio clock was seen ahead of the browser's since the
                          // offset was to be taken afresh, in seconds
    sinColocar: false,  // the offset was taken and no change was placed on it yet
    vigilando: false,   // a timer or a state change will look at the clock again
    vigilancia: 0,
    // How often the clock is looked at between the context's start and its clock's.
    VigilaMs: 4,

    // The timers' worker: each request is [id, ms] (ms < 0 cancels id); it answers with
    // the id when that timer fires.
    FuenteReloj: 'var t = new Map();' +
      'onmessage = function(e) {' +
      '  var id = e.data[0], ms = e.data[1];' +
      '  if (ms < 0) { clearTimeout(t.get(id)); t.delete(id); return; }' +
      '  t.set(id, setTimeout(function() { t.delete(id); postMessage(id); }, ms));' +
      '};',
    reloj: null,        // the worker, or null where none can be made (then setTimeout)
    urlReloj: null,     // its script's address
    temporizadores: null,  // a Map, id: {f, plazo}, what runs and when (made at the start: the
                           // library's values are written into the glue as literals)
    ultimoId: 0,

    arranca: function() {
      Compu1.codificador = new TextEncoder();
      Compu1.bytes = new Uint8Array(Compu1.CabenBytes);
      Module['pendientes'] = function() {
        return {bytes: Compu1.cuantos, descartados: Compu1.descartados};
      };
      Compu1.temporizadores = new Map();
      try {
        // The script's address lives as long as the worker: a browser may still be fetching
        // it after the worker is made.
        Compu1.urlReloj = URL.createObjectURL(
          new Blob([Compu1.FuenteReloj], {type: 'text/javascript'}));
        Compu1.reloj = new Worker(Compu1.urlReloj);
        Compu1.reloj.onmessage = function(e) { Compu1.dispara(e.data); };
        Compu1.reloj.onerror = function() { Compu1.sinReloj(); };
      } catch (e) {
        Compu1.sinReloj();
      }
      Module['teclea'] = Compu1.teclea;
      Module['ejecuta'] = Compu1.ejecuta;
      // The context that the page started in the press runs on through the banner, and the
      // offset is taken as soon as its clock runs: the first tone finds it ready.
      if (Module['audio']) {
        Module['audio'].dueno = Compu1;
        Compu1.susurra(Module['audio']);
        Compu1.ancla(Module['audio'].contexto);
        if (typeof document !== 'undefined')
          document.addEventListener('visibilitychange', Compu1.cambiaVista);
      }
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
    // used here and nowhere else, as the Emscripten version that consola/CMakeLists.txt
    // checks at configure time has them: _main(argc, argv) is main as the glue exports it
    // (INVOKE_RUN=0 leaves it to be called); when main unwinds at its first wait (the calls
    // made with Asyncify.handleSleep below), _main returns at once and Asyncify.currData
    // holds the unwound stack; Asyncify.whenDone() is then the promise of main's return,
    // after the last wait has resumed it.
    correMain: function() {
      try {
        var codigo = _main(0, 0);
        return Asyncify.currData ? Asyncify.whenDone() : Promise.resolve(codigo);
      } catch (e) {
        return Promise.reject(e);
      }
    },

    // As setTimeout(f, ms), on the timers' worker (on the page's own timers where there is
    // none): an id for Compu1.cancela, never 0.
    temporiza: function(f, ms) {
      var id = ++Compu1.ultimoId;
      Compu1.temporizadores.set(id, {f: f, plazo: performance.now() + ms});
      if (Compu1.reloj !== null) {
        Compu1.reloj.postMessage([id, ms]);
      } else {
        setTimeout(function() { Compu1.dispara(id); }, ms);
      }
      return id;
    },

    dispara: function(id) {
      var t = Compu1.temporizadores.get(id);
      if (t === undefined) return;  // cancelled while its answer was on the way
      Compu1.temporizadores.delete(id);
      t.f();
    },

    // No worker, or one that failed: the page's own timers, for those set already too.
    sinReloj: function() {
      if (Compu1.reloj !== null) Compu1.reloj.terminate();
      Compu1.reloj = null;
      if (Compu1.urlReloj) URL.revokeObjectURL(Compu1.urlReloj);
      Compu1.urlReloj = null;
      Compu1.temporizadores.forEach(function(t, id) {
        setTimeout(function() { Compu1.dispara(id); }, Math.max(0, t.plazo - performance.now()));
      });
    },

    cancela: function(id) {
      if (Compu1.temporizadores.delete(id) && Compu1.reloj !== null) Compu1.reloj.postMessage([id, -1]);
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
      // Keys usually bring output, and tones: a resting context is woken at the first key
      // of a line, not at the tone (Firefox may take a second or more to wake one), and at a
      // keyboard wait each key starts its time without keys afresh.
      if (Module['audio']) Compu1.tecla(Module['audio'].contexto);
      if (l === null || Compu1.cuantos === 0) return;
      Compu1.lectura = null;
      Compu1.cancela(l.temporizador);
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
        Compu1.cancela(l.temporizador);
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
        l.temporizador = Compu1.temporiza(function() {
          Compu1.lectura = null;
          despierta(-2);
        }, esperaMs);
      }
      Compu1.lectura = l;
    },

    // One timer for the wait, set again only if it fired early.
    esperaHasta: function(tMs, despierta) {
      if (Module['audio']) Compu1.mira(Module['audio'].contexto);
      var resta = tMs - performance.now();
      if (resta <= 0) return despierta();
      Compu1.temporiza(function() { Compu1.esperaHasta(tMs, despierta); }, Math.ceil(resta));
    },

    // The speaker: a square-wave oscillator behind a gain that switches it on and off, made
    // at the first tone. Every change is placed on the audio clock at the program's time plus
    // an offset, so that the tones and the gaps between them have the lengths the program
    // gave them. At a keyboard wait, after ReposoMs without a key and with the speaker off
    // (ReposoBreveMs after the off in a hidden tab), the audio context is suspended, so that
    // its threads do nothing while nobody types; the next key wakes it (or the next tone,
    // should none come first), and the offset is taken afresh as soon as its clock runs.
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
      if (Compu1.oscilador === null) {
        Compu1.oscilador = c.createOscillator();
        Compu1.oscilador.type = 'square';
        Compu1.volumen = c.createGain();
        Compu1.volumen.gain.value = 0;
        Compu1.oscilador.connect(Compu1.volumen).connect(audio.salida);
        Compu1.oscilador.start();
      }
      // Stopped by the browser, not by the speaker: its clock stood still meanwhile.
      if (divisor !== 0 && !Compu1.suena && c.state !== 'running' && !Compu1.reanudando)
        Compu1.reancla = true;
      Compu1.suena = divisor !== 0;
      if (divisor !== 0) Compu1.reanuda(c);
      if (Compu1.reancla) Compu1.ancla(c);
      Compu1.mira(c);
      if (Compu1.pendientes !== null) {
        Compu1.pendientes.push([tMs, divisor]);
        Compu1.vigilaReloj(c);
      } else {
        Compu1.coloca(c, tMs, divisor, false);
      }
    },

    // The constant that keeps the output from silence (see SusurroNivel), made once for the
    // page's context and kept by every program after: its clock then never changes pace
    // between programs either. It plays into the destination, beside the mute button's gain,
    // which would otherwise make silence of it.
    susurra: function(audio) {
      if (audio.susurro || !audio.contexto.createConstantSource) return;
      var c = audio.contexto;
      audio.susurro = c.createConstantSource();
      audio.susurro.offset.value = Compu1.SusurroNivel;
      audio.susurro.connect(c.destination);
      audio.susurro.start();
    },

    // The offset is to be taken afresh, once the clock runs: the changes made until then
    // wait for it. Started as soon as the context is started or woken, so that it is taken,
    // as a rule, before the next tone comes.
    ancla: function(c) {
      Compu1.reancla = true;
      Compu1.alcanceS = -Infinity;
      if (Compu1.pendientes === null) {
        Compu1.pendientes = [];
        Compu1.relojQuieto = c.currentTime;
      }
      Compu1.vigilaReloj(c);
    },

    // Places the waiting changes once the audio clock has moved from where it stood: the
    // state alone is not enough, a context reports 'running' before its clock starts.
    // While the context is still waking (a second or more in some browsers) nothing runs
    // until its state changes; once it runs, the clock moves within a few milliseconds.
    vigilaReloj: function(c) {
      if (Compu1.pendientes === null || Compu1.vigilando) return;
      Compu1.mira(c);
      if (c.state === 'running' && c.currentTime > Compu1.relojQuieto) {
        var pendientes = Compu1.pendientes;
        Compu1.pendientes = null;
        Compu1.desfaseS = Compu1.alcanceS + Compu1.AdelantoS;
        Compu1.reancla = false;
        Compu1.sinColocar = true;
        for (var i = 0; i < pendientes.length; ++i)
          Compu1.coloca(c, pendientes[i][0], pendientes[i][1], true);
        if (Compu1.reposaTrasColocar) Compu1.enTeclado();
        return;
      }
      Compu1.vigilando = true;
      var otra = function() {
        c.removeEventListener('statechange', otra);
        Compu1.cancela(Compu1.vigilancia);
        Compu1.vigilando = false;
        Compu1.vigilaReloj(c);
      };
      if (c.state === 'running') {
        Compu1.vigilancia = Compu1.temporiza(otra, Compu1.VigilaMs);
      } else {
        c.addEventListener('statechange', otra);
      }
    },

    // A reading of the audio clock against the browser's, taken whenever the page runs anyway
    // (a wait's deadline, a change, a look at a starting clock): no timer of its own.
    //
    // The offset is taken from the most the clock has been seen ahead, not from one reading:
    // a clock moves a block at a time (10 ms in Chromium, 10-20 ms in Firefox, 30-40 ms in
    // WebKitGTK), and stands still between, so one reading may be behind by a block; and in
    // its first few hundred milliseconds a context's clock has not yet got as far ahead as it
    // will stay (WebKitGTK's, by 60 ms). Until the first change is placed on an offset, a
    // reading further ahead moves it on: nothing has been measured from it yet.
    mira: function(c) {
      if (c.state !== 'running') return;
      var r = c.currentTime - performance.now() / 1000;
      if (r <= Compu1.alcanceS) return;
      Compu1.alcanceS = r;
      if (Compu1.sinColocar && Compu1.pendientes === null && !Compu1.reancla)
        Compu1.desfaseS = r + Compu1.AdelantoS;
    },

    // One change of the speaker on the audio clock, at the program's time plus the offset.
    // (espero: it waited for the clock.) It is observed as anclado when it is the first on an
    // offset taken afresh, whether it waited for the clock or the offset was taken before it
    // came (at a key): the offset, and with it what a busy tab added to it, starts there.
    coloca: function(c, tMs, divisor, espero) {
      var anclado = Compu1.sinColocar;
      Compu1.sinColocar = false;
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
        Compu1.apagadoS = t;
      }
      // (Not getOutputTimestamp: in Firefox it asks the sound server for the output's
      // latency, synchronously, holding the audio graph's lock, and the audio callback that
      // waits for that lock can leave the page's thread waiting for good.)
      if (Module['observa']) {
        Compu1.observa('altavoz', {t: tMs, audio: t, divisor: divisor, anclado: anclado,
                                    espero: espero, retenido: retenido, reloj: c.currentTime,
                                    ahora: performance.now()});
      }
    },

    // The program has come to a keyboard wait: with the speaker off, the context rests
    // ReposoMs after the off is heard, if no key comes meanwhile (ReposoBreveMs in a hidden
    // tab). (Between the waits for a deadline it runs on: the tones there come at their
    // times, not a wake-up later.)
    enTeclado: function() {
      var audio = Module['audio'];
      Compu1.reposaTrasColocar = false;
      if (!audio || Compu1.suena || Compu1.oscilador === null) return;
      if (Compu1.pendientes !== null) {
        Compu1.reposaTrasColocar = true;
        return;
      }
      var c = audio.contexto;
      Compu1.reposa(c, Math.max(Compu1.apagadoS, c.currentTime), Compu1.esperaSinTeclas());
      Compu1.cancela(Compu1.reanclaje);
      Compu1.reanclaje = 0;
      Compu1.reanclaSiCrecio(c, true);
    },

    // The offset has grown since it was taken: the changes made while a woken context was
    // starting were placed once it ran, a wake-up later, and so was every one after them; or
    // a busy machine held the page up. At a keyboard wait, the speaker off, it is taken afresh
    // once what was placed has played, so that the tones after the key come with their
    // screens again (with a rest at every wait, the wake-up itself did that). Should the key
    // come first, the tones go on at the grown offset, their lengths kept, until the next
    // keyboard wait.
    // (enLaEspera: called as the keyboard wait begins, before the program's read.)
    reanclaSiCrecio: function(c, enLaEspera) {
      if ((!enLaEspera && Compu1.lectura === null) || Compu1.suena || Compu1.pendientes !== null ||
          Compu1.dormido || Compu1.reanudando || Compu1.terminado || c.state !== 'running')
        return;
      Compu1.mira(c);
      // Against the furthest the clock has been seen ahead since the offset was taken (one
      // reading may be a block behind).
      var crecido = Compu1.desfaseS - (Compu1.alcanceS + Compu1.AdelantoS);
      if (crecido <= Compu1.DesfaseCrecidoS) return;
      var falta = Compu1.apagadoS + Compu1.GuardaS - c.currentTime;
      if (falta > 0) {
        Compu1.reanclaje = Compu1.temporiza(function() {
          Compu1.reanclaje = 0;
          Compu1.reanclaSiCrecio(c, false);
        }, Math.ceil(1000 * falta));
        return;
      }
      // Taken at once from that furthest reading, not by waiting for the clock to move as
      // after a wake: this clock runs already, and a key that came while the page waited
      // for it to move would have had its tone wait too (the sweep typed as the retake came).
      Compu1.desfaseS = Compu1.alcanceS + Compu1.AdelantoS;
      Compu1.sinColocar = true;
      Compu1.observa('reancla', {t: performance.now(), crecido: crecido});
    },

    esperaSinTeclas: function() {
      return typeof document !== 'undefined' && document.hidden ? Compu1.ReposoBreveMs
                                                                 : Compu1.ReposoMs;
    },

    // A key has come. A context that rests is woken, and its offset taken afresh as soon as
    // it runs; at a keyboard wait (its rest set, or taken) the rest is set again from now.
    tecla: function(c) {
      var esperaba = Compu1.reposo !== 0 || Compu1.dormido;
      if (Compu1.dormido) {
        Compu1.reanuda(c, 'tecla');
        Compu1.ancla(c);
      }
      if (esperaba && !Compu1.suena && !Compu1.terminado)
        Compu1.reposa(c, Math.max(Compu1.apagadoS, c.currentTime), Compu1.esperaSinTeclas());
    },

    // The tab hidden or shown at a keyboard wait: hidden, nobody types in it, and the context
    // rests soon after the off; shown again, the visitor is back and will type, and a context
    // that rests is woken before the first key.
    cambiaVista: function() {
      var audio = Module['audio'];
      if (!audio || audio.dueno !== Compu1 || Compu1.terminado || Compu1.suena) return;
      var c = audio.contexto;
      if (Compu1.dormido && !document.hidden && Compu1.lectura !== null) {
        Compu1.reanuda(c, 'vista');
        Compu1.ancla(c);
        Compu1.reposa(c, c.currentTime, Compu1.ReposoMs);
      } else if (Compu1.reposo !== 0) {
        Compu1.reposa(c, Math.max(Compu1.apagadoS, c.currentTime), Compu1.esperaSinTeclas());
      }
    },

    // The context is suspended ms after t on its clock (the off being heard by then), unless
    // a tone or a key comes first, or the program has gone on from its keyboard wait.
    reposa: function(c, t, ms) {
      Compu1.cancela(Compu1.reposo);
      ms += Math.max(0, 1000 * (t - c.currentTime));
      Compu1.reposo = Compu1.temporiza(function() {
        Compu1.reposo = 0;
        if (Module['audio'].dueno !== Compu1) return;  // a new program has it now
        // Gone on without a tone (a key came, and the program waits on a deadline): it runs
        // on until the next keyboard wait.
        if (!Compu1.terminado && (Compu1.lectura === null || Compu1.suena)) return;
        Compu1.dormido = true;
        Compu1.reancla = true;
        c.suspend();
        Compu1.observa('reposa', {t: performance.now()});
      }, ms);
    },

    // (por: what woke it, for the observer.)
    reanuda: function(c, por) {
      Compu1.cancela(Compu1.reposo);
      Compu1.reposo = 0;
      if (!Compu1.dormido && c.state === 'running') return;
      if (Compu1.dormido) Compu1.observa('despierta', {t: performance.now(), por: por || 'tono'});
      Compu1.dormido = false;
      Compu1.reanudando = true;
      var reanudado = function() { Compu1.reanudando = false; };
      c.resume().then(reanudado, reanudado);
    },

    termina: function() {
      Compu1.terminado = true;
      var l = Compu1.lectura;
      Compu1.lectura = null;
      if (l) Compu1.cancela(l.temporizador);
      // Changes still waiting for the audio clock would sound after the end: they are dropped.
      Compu1.pendientes = null;
      // No wait is left: the timers' worker goes, and what is timed after this (the context's
      // rest) is timed by the page.
      Compu1.sinReloj();
      if (typeof document !== 'undefined')
        document.removeEventListener('visibilitychange', Compu1.cambiaVista);
      if (Compu1.oscilador !== null) {
        var c = Module['audio'].contexto;
        var t = Math.max(c.currentTime, performance.now() / 1000 + Compu1.desfaseS);
        Compu1.volumen.gain.setValueAtTime(0, t);
        Compu1.oscilador.stop(t + 0.05);
        Compu1.reposa(c, t + 0.05, Compu1.ReposoBreveMs);
      }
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
  compu1_espera_teclado: function() {
    Compu1.enTeclado();
    Compu1.observa('teclado', {t: performance.now()});
  },

  compu1_altavoz__deps: ['$Compu1'],
  compu1_altavoz: function(tMs, divisor) { Compu1.altavoz(tMs, divisor); },

  compu1_termina__deps: ['$Compu1'],
  compu1_termina: function() { Compu1.termina(); },
};

mergeInto(LibraryManager.library, LibraryCompu1Web);
