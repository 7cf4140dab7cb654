// altavoz_reglas.js: the page speaker's rules, with no browser object inside: where each of
// the program's changes goes on the audio clock, when the audio context rests and wakes, when
// the offset to its clock is taken and taken afresh. altavoz.js feeds it what it sees (a
// reading of the audio clock and of the browser's clock, the context's state, whether the
// program reads the keyboard, whether the tab is hidden) and carries out what it answers (a
// list of actions); tests/altavoz_web_prueba.mjs drives it under Node along timelines.
//
// The speaker's phase (estado.fase), and what moves it:
//
//   arrancando   the context was made or woken and its clock has not moved yet: a clock that
//                has just started stands still and then leaps ahead by what it renders at
//                once, so an offset taken then would put the next changes behind it. The
//                changes made meanwhile wait, in order, and are placed all together once the
//                clock has moved (-> provisional, then anclado as they are placed). The
//                program never waits for the sound.
//   provisional  the offset is taken and nothing has been placed on it yet: a reading of the
//                clock further ahead moves it on (the clock moves a block at a time, and in
//                its first few hundred milliseconds a context's clock has not got as far
//                ahead as it will stay). The first change placed -> anclado.
//   anclado      the offset is in use: it only grows, by what a change came too late for it
//                (a busy page), so that every change after a late one is as much later and
//                the lengths stay. At a keyboard wait, the speaker off, an offset grown by
//                more than DesfaseCrecidoS is taken afresh once what was placed has played
//                (-> provisional, at once: the clock runs), with the lead that the page's
//                latest lateness asks for.
//   dormido      the context is suspended by the speaker's rest: a keyboard wait without a
//                key for ReposoMs after the off (ReposoBreveMs in a hidden tab, and after
//                the end). A key, a tone, or the tab shown at a keyboard wait wakes it
//                (-> arrancando).
//
// The actions answered, in order:
//   ['coloca', cambio]      a change on the audio clock: the program's change ({t, divisor,
//                           hz}: its time in ms, the timer's divisor, 0 for off, and the tone)
//                           with audio (the clock's seconds), anclado (the first change on an
//                           offset taken afresh), espero (it waited for the clock to move) and
//                           retenido (how late it came for the offset, seconds) and
//                           adelanto (the lead of the offset it was placed on, seconds)
//   ['calla', audioS]       the program has ended: silence from there, the oscillator stopped
//   ['temporiza', cual, ms] a timer ('vigila', 'reposo' or 'reanclaje'), in place of the one
//                           of that name; the rules are told with vence(cual)
//   ['cancela', cual]
//   ['espera_estado']       the rules are told with vigilado() when the context's state changes
//   ['suspende'], ['reanuda']   the context's rest and its wake
//   ['observa', tipo, datos]    an event for the page's observer ('reposa', 'despierta', 'reancla')
//
// What each call takes (lo visto): {reloj: the audio clock's currentTime (s), ahora:
// performance.now() (ms), estado: the context's state, leyendo: whether the program waits for
// a key now, oculta: whether the tab is hidden}.

var LibraryCompu1AltavozReglas = {
  $Compu1Altavoz: {
    // A change reaches the audio clock its lead after the program made it, so that it is still
    // ahead of what the audio thread renders when the page came to it late (a timer that fired
    // after the change's time, a busy page), by up to the lead less GuardaS. The lead is drawn
    // from how late the page came to its latest TardanzasN changes: the lateness that all but
    // TardanzasFuera of them kept within, plus GuardaS, never less than AdelantoMinimoS nor
    // more than AdelantoMaximoS. (A one-off long task, as the terminal painting a whole screen,
    // 15-50 ms, grows the offset once; a lead that covered it would keep every tone after it
    // that much later until 64 more changes had gone.) It is set where the offset is taken
    // (the clock's start, a wake, a retake at a keyboard wait), never in the middle of what is
    // placed. A change made later than the lead allows (a machine that got busy) is placed as
    // soon as it can be, and every change after it as much later: the tone that was sounding
    // grows, once, and the offset has grown to cover that delay. On an idle machine the page
    // comes to a change at a deadline within 1-4 ms of its time, and the least lead is what
    // keeps every length exact there against a clock read a block at a time (5 ms was not:
    // measured, a tone in a run came 1-6 ms long or short).
    AdelantoMinimoS: 0.010,
    AdelantoMaximoS: 0.040,
    TardanzasN: 64,
    TardanzasFuera: 8,
    // The least time ahead of the audio thread at which a change is placed.
    GuardaS: 0.005,
    // How far the offset may have grown before it is taken afresh at a keyboard wait: every
    // tone after it is heard that much later (the terminal painting a whole screen holds the
    // page 15-50 ms once, in the title screen, and the refusals at the menu after it would
    // come 10-40 ms late), and a retake costs nothing there.
    DesfaseCrecidoS: 0.005,
    // How long a keyboard wait goes without a key, the speaker off, before the context rests.
    // A running context costs the tab's main thread 0.01 % of a core in Chromium and 0.5-0.8 %
    // in Firefox, and the browser's audio threads and the sound server about 2 % (Chromium) or
    // 3-8 % (Firefox) more: a suspended one, nothing. But waking one takes Firefox a second or
    // two on some sound servers (27-31 ms on others, 2-4 ms in Chromium), and a tone that comes
    // right after a key (the refusal of a wrong entry) would come that much after its screen.
    // Most answers to a prompt are typed within this time, and the first key of a line wakes a
    // context that has rested, so that it runs again by the time the line's Enter comes.
    ReposoMs: 10000,
    // How soon after the off it rests where nobody is typing: the tab is hidden, or the
    // program has ended.
    ReposoBreveMs: 500,
    // How often the clock is looked at between the context's start and its clock's.
    VigilaMs: 4,

    // A fresh speaker, its context just made (or the page's, kept from a program before):
    // its offset is to be taken as soon as the clock runs.
    nuevo: function(visto) {
      var s = {
        fase: 'arrancando',
        pendientes: [],      // the changes made while arrancando
        relojQuieto: visto.reloj,  // where the clock stood when they began to wait
        desfaseS: 0,         // audio clock less the browser's, in seconds, plus adelantoS
        adelantoS: Compu1Altavoz.AdelantoMinimoS,  // the lead of the offset now in use
        tardanzas: [],       // how late the page came to its latest changes, in seconds
        alcanceS: -Infinity, // the most the clock was seen ahead of the browser's since the
                             // offset was to be taken afresh
        apagadoS: 0,         // where on the audio clock the speaker last went off
        suena: false,
        hayTono: false,      // a change was made: the oscillator exists
        despertando: false,  // resume asked, not yet answered
        vigilando: false,    // a timer or a state change will look at the clock again
        reposoPuesto: false, // the rest's timer is set
        reposaTrasColocar: false,  // a keyboard wait came while changes waited for the clock
        terminado: false,
      };
      var acciones = [];
      Compu1Altavoz.vigila(s, visto, acciones);
      return {estado: s, acciones: acciones};
    },

    // ---- Decisions: pure functions of their inputs ----------------------------------------

    // How far the audio clock stands ahead of the browser's in one reading, in seconds.
    adelantoDe: function(visto) { return visto.reloj - visto.ahora / 1000; },

    // The offset from the furthest reading and the lead: a clock moves a block at a time
    // (3-10 ms in Chromium, 10-20 ms in Firefox, 30-40 ms in WebKitGTK) and stands still
    // between, so one reading may be behind by a block.
    desfaseDe: function(alcanceS, adelantoS) { return alcanceS + adelantoS; },

    // The lead for an offset taken now, from how late the page came to its latest changes.
    adelantoPara: function(tardanzas) {
      var A = Compu1Altavoz;
      var orden = tardanzas.slice().sort(function(a, b) { return b - a; });
      var t = orden.length ? orden[Math.min(orden.length - 1, A.TardanzasFuera)] : 0;
      return Math.min(A.AdelantoMaximoS, Math.max(A.AdelantoMinimoS, t + A.GuardaS));
    },

    // Where a change of program time tMs goes on the clock at relojS, with the offset
    // desfaseS: {audio, retenido}, retenido > 0 when the offset said a place already behind
    // the clock's guard.
    lugar: function(desfaseS, tMs, relojS) {
      var t = tMs / 1000 + desfaseS;
      var antes = relojS + Compu1Altavoz.GuardaS;
      // (Short of the guard by less than a microsecond is the sum's rounding, not late.)
      return t < antes - 1e-6 ? {audio: antes, retenido: antes - t} : {audio: t, retenido: 0};
    },

    // By how much the offset stands past what the clock's furthest reading and the lead
    // give.
    crecido: function(desfaseS, alcanceS, adelantoS) {
      return desfaseS - Compu1Altavoz.desfaseDe(alcanceS, adelantoS);
    },

    // How long until a rest due ms after the clock reaches t (the off heard by then).
    esperaDelReposo: function(t, relojS, ms) { return ms + Math.max(0, 1000 * (t - relojS)); },

    // How long a keyboard wait goes without a key before the rest.
    sinTeclas: function(visto) {
      return visto.oculta ? Compu1Altavoz.ReposoBreveMs : Compu1Altavoz.ReposoMs;
    },

    // ---- The calls: each moves the state and pushes its actions ---------------------------

    // A reading of the clock, taken whenever the page runs anyway (a wait's deadline, a
    // change, a look at a starting clock). Readings of a clock that has not moved since it was
    // started say nothing of where it will run.
    mira: function(s, visto) {
      if (visto.estado !== 'running') return;
      if (s.fase === 'arrancando' && visto.reloj <= s.relojQuieto) return;
      var r = Compu1Altavoz.adelantoDe(visto);
      if (r <= s.alcanceS) return;
      s.alcanceS = r;
      if (s.fase === 'provisional') s.desfaseS = Compu1Altavoz.desfaseDe(r, s.adelantoS);
    },

    // The offset is to be taken afresh once the clock runs: the changes made until then wait.
    ancla: function(s, visto, acciones) {
      if (s.fase !== 'arrancando') {
        s.fase = 'arrancando';
        s.pendientes = [];
        s.relojQuieto = visto.reloj;
        s.alcanceS = -Infinity;
      }
      Compu1Altavoz.vigila(s, visto, acciones);
    },

    // Places the waiting changes once the clock has moved from where it stood: the state alone
    // is not enough, a context reports 'running' before its clock starts. While the context is
    // still waking nothing runs until its state changes; once it runs, the clock moves within
    // a few milliseconds.
    vigila: function(s, visto, acciones) {
      if (s.fase !== 'arrancando' || s.vigilando) return;
      Compu1Altavoz.mira(s, visto);
      if (visto.estado === 'running' && visto.reloj > s.relojQuieto) {
        var pendientes = s.pendientes;
        s.pendientes = null;
        s.fase = 'provisional';
        s.adelantoS = Compu1Altavoz.adelantoPara(s.tardanzas);
        s.desfaseS = Compu1Altavoz.desfaseDe(s.alcanceS, s.adelantoS);
        for (var i = 0; i < pendientes.length; ++i)
          Compu1Altavoz.coloca(s, pendientes[i], true, visto, acciones);
        if (s.reposaTrasColocar) Compu1Altavoz.enTeclado(s, visto, acciones);
        return;
      }
      s.vigilando = true;
      acciones.push(visto.estado === 'running' ? ['temporiza', 'vigila', Compu1Altavoz.VigilaMs]
                                               : ['espera_estado']);
    },

    // The timer of the look, or the state's change, has come.
    vigilado: function(s, visto, acciones) {
      if (!s.vigilando) return;
      s.vigilando = false;
      acciones.push(['cancela', 'vigila']);
      Compu1Altavoz.vigila(s, visto, acciones);
    },

    coloca: function(s, c, espero, visto, acciones) {
      var anclado = s.fase === 'provisional';
      s.fase = 'anclado';
      var l = Compu1Altavoz.lugar(s.desfaseS, c.t, visto.reloj);
      // Held up past the offset (a busy tab): from here on, later by as much.
      s.desfaseS += l.retenido;
      if (c.divisor === 0) s.apagadoS = l.audio;
      acciones.push(['coloca', {t: c.t, divisor: c.divisor, hz: c.hz, audio: l.audio,
                                anclado: anclado, espero: espero, retenido: l.retenido,
                                adelanto: s.adelantoS}]);
    },

    // How late the page came to a change (s): the latest TardanzasN are kept.
    tarda: function(s, tardanzaS) {
      s.tardanzas.push(tardanzaS);
      if (s.tardanzas.length > Compu1Altavoz.TardanzasN) s.tardanzas.shift();
    },

    // One change of the speaker, c = {t, divisor, hz}: from the program's time t (ms) the timer
    // divides by divisor, a tone of hz (divisor 0: off).
    cambio: function(s, c, visto, acciones) {
      if (s.terminado) return;
      var divisor = c.divisor;
      s.hayTono = true;
      Compu1Altavoz.tarda(s, Math.max(0, visto.ahora - c.t) / 1000);
      // Stopped by the browser, not by the speaker: its clock stood still meanwhile.
      var parado = divisor !== 0 && !s.suena && visto.estado !== 'running' && !s.despertando;
      s.suena = divisor !== 0;
      if (divisor !== 0) Compu1Altavoz.reanuda(s, visto, 'tono', acciones);
      if (parado) Compu1Altavoz.ancla(s, visto, acciones);
      Compu1Altavoz.mira(s, visto);
      if (s.fase === 'arrancando') {
        s.pendientes.push(c);
        Compu1Altavoz.vigila(s, visto, acciones);
      } else {
        Compu1Altavoz.coloca(s, c, false, visto, acciones);
      }
    },

    // The program has come to a keyboard wait: with the speaker off, the context rests
    // ReposoMs after the off is heard, if no key comes meanwhile (between the waits for a
    // deadline it runs on: the tones there come at their times, not a wake-up later); and an
    // offset that has grown is taken afresh once what was placed has played.
    enTeclado: function(s, visto, acciones) {
      s.reposaTrasColocar = false;
      if (s.suena || !s.hayTono || s.terminado || s.fase === 'dormido') return;
      if (s.fase === 'arrancando') {
        s.reposaTrasColocar = true;
        return;
      }
      Compu1Altavoz.reposa(s, Math.max(s.apagadoS, visto.reloj), Compu1Altavoz.sinTeclas(visto),
                           visto, acciones);
      acciones.push(['cancela', 'reanclaje']);
      Compu1Altavoz.reanclaSiCrecio(s, visto, true, acciones);
    },

    // The offset has grown since it was taken: the changes made while a woken context was
    // starting were placed once it ran, a wake-up later, and so was every one after them; or a
    // busy machine held the page up. At a keyboard wait, the speaker off, it is taken afresh
    // from the furthest reading once what was placed has played, at once (the clock runs: a
    // key that came while it waited for the clock to move would have had its tone wait too).
    // Should the key come first, the tones go on at the grown offset, their lengths kept,
    // until the next keyboard wait. (enLaEspera: as the wait begins, before the program's
    // read.)
    reanclaSiCrecio: function(s, visto, enLaEspera, acciones) {
      if ((!enLaEspera && !visto.leyendo) || s.suena || s.terminado ||
          (s.fase !== 'anclado' && s.fase !== 'provisional') || visto.estado !== 'running')
        return;
      Compu1Altavoz.mira(s, visto);
      var adelanto = Compu1Altavoz.adelantoPara(s.tardanzas);
      var crecido = Compu1Altavoz.crecido(s.desfaseS, s.alcanceS, adelanto);
      if (crecido <= Compu1Altavoz.DesfaseCrecidoS) return;
      var falta = s.apagadoS + Compu1Altavoz.GuardaS - visto.reloj;
      if (falta > 0) {
        acciones.push(['temporiza', 'reanclaje', Math.ceil(1000 * falta)]);
        return;
      }
      s.adelantoS = adelanto;
      s.desfaseS = Compu1Altavoz.desfaseDe(s.alcanceS, adelanto);
      s.fase = 'provisional';
      acciones.push(['observa', 'reancla', {t: visto.ahora, crecido: crecido}]);
    },

    // A key has come. A context that rests is woken; at a keyboard wait (its rest set, or
    // taken) the rest is set again from now.
    tecla: function(s, visto, acciones) {
      if (s.terminado) return;
      var esperaba = s.reposoPuesto || s.fase === 'dormido';
      if (s.fase === 'dormido') Compu1Altavoz.reanuda(s, visto, 'tecla', acciones);
      if (esperaba && !s.suena)
        Compu1Altavoz.reposa(s, Math.max(s.apagadoS, visto.reloj), Compu1Altavoz.sinTeclas(visto),
                             visto, acciones);
    },

    // The tab hidden or shown: hidden, nobody types in it, and the context rests soon after
    // the off; shown again at a keyboard wait, the visitor is back and will type, and a context
    // that rests is woken before the first key.
    vista: function(s, visto, acciones) {
      if (s.terminado || s.suena) return;
      if (s.fase === 'dormido' && !visto.oculta && visto.leyendo) {
        Compu1Altavoz.reanuda(s, visto, 'vista', acciones);
        Compu1Altavoz.reposa(s, visto.reloj, Compu1Altavoz.ReposoMs, visto, acciones);
      } else if (s.reposoPuesto) {
        Compu1Altavoz.reposa(s, Math.max(s.apagadoS, visto.reloj), Compu1Altavoz.sinTeclas(visto),
                             visto, acciones);
      }
    },

    // The rest, ms after t on the clock, unless a tone or a key comes first.
    reposa: function(s, t, ms, visto, acciones) {
      s.reposoPuesto = true;
      acciones.push(['temporiza', 'reposo', Compu1Altavoz.esperaDelReposo(t, visto.reloj, ms)]);
    },

    // A timer has come: 'vigila', 'reposo' or 'reanclaje'.
    vence: function(s, cual, visto, acciones) {
      if (cual === 'vigila') return Compu1Altavoz.vigilado(s, visto, acciones);
      if (cual === 'reanclaje') return Compu1Altavoz.reanclaSiCrecio(s, visto, false, acciones);
      s.reposoPuesto = false;
      // Gone on without a tone (a key came, and the program waits on a deadline): it runs on
      // until the next keyboard wait. Changes still waiting for the clock rest after they are
      // placed.
      if (!s.terminado && (!visto.leyendo || s.suena)) return;
      if (s.fase === 'arrancando') {
        s.reposaTrasColocar = !s.terminado;
        return;
      }
      s.fase = 'dormido';
      acciones.push(['suspende'], ['observa', 'reposa', {t: visto.ahora}]);
    },

    // The context is asked to run (por: what woke it, for the observer); its offset is taken
    // afresh as soon as its clock runs.
    reanuda: function(s, visto, por, acciones) {
      acciones.push(['cancela', 'reposo']);
      s.reposoPuesto = false;
      if (s.fase !== 'dormido' && visto.estado === 'running') return;
      var dormido = s.fase === 'dormido';
      if (dormido) acciones.push(['observa', 'despierta', {t: visto.ahora, por: por}]);
      s.despertando = true;
      acciones.push(['reanuda']);
      if (dormido) Compu1Altavoz.ancla(s, visto, acciones);
    },

    // The context's resume has been answered.
    reanudado: function(s) { s.despertando = false; },

    // The program has ended: changes still waiting for the clock would sound after the end and
    // are dropped; the speaker is silent from now, and the context rests soon after.
    termina: function(s, visto, acciones) {
      if (s.terminado) return;
      s.terminado = true;
      s.pendientes = null;
      if (s.fase === 'arrancando') s.fase = 'anclado';
      s.vigilando = false;
      acciones.push(['cancela', 'vigila'], ['cancela', 'reanclaje']);
      if (!s.hayTono) return;
      var t = Math.max(visto.reloj, visto.ahora / 1000 + s.desfaseS);
      acciones.push(['calla', t]);
      s.suena = false;
      if (s.fase !== 'dormido') Compu1Altavoz.reposa(s, t + 0.05, Compu1Altavoz.ReposoBreveMs, visto, acciones);
    },
  },
};

// In Emscripten's library the rules go into the program's glue; under Node (the tests), they
// are the module.
if (typeof mergeInto === 'function') {
  mergeInto(LibraryManager.library, LibraryCompu1AltavozReglas);
} else {
  globalThis.Compu1Altavoz = module.exports = LibraryCompu1AltavozReglas.$Compu1Altavoz;
}
