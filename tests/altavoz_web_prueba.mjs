// The page speaker's rules (consola/web/altavoz_reglas.js) under Node, along timelines: a
// virtual browser clock, an audio context whose clock stands still when it starts, moves a
// block at a time, leaps, rests and wakes as the browsers' do (measured), timers that fire
// late, and the program's changes and keyboard waits. Each timeline says what must come of it;
// each fails when the rule it names is taken out.
//   node --test tests/altavoz_web_prueba.mjs   (COMPU1_ALTAVOZ_REGLAS: the rules' file)
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const require = createRequire(import.meta.url);
const A = require(process.env.COMPU1_ALTAVOZ_REGLAS ||
  path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'consola', 'web', 'altavoz_reglas.js'));
// The lead of a page that comes to its changes on time (an idle machine): the least.
const AdelantoMs = 1000 * A.AdelantoMinimoS;

// An audio context as a browser has it. Its clock, once it moves, stands `desfaseMs` ahead of
// the browser's clock, and is read a block at a time; started or woken, its state says
// 'running' after `despiertaMs`, and its clock moves `quietoMs` after that; woken, it goes on
// from where it stood, leaping `saltoMs` ahead.
class Contexto {
  constructor(p, sim) {
    this.p = Object.assign({desfaseMs: 1000, bloqueMs: 10, despiertaMs: 0, quietoMs: 20, saltoMs: 10}, p);
    this.sim = sim;
    this.estado = 'running';
    this.movil = false;
    this.base = 0;     // the clock, in ms, where it stands or where it was at t0
    this.t0 = 0;
    this.arranca(0);
  }
  // The clock as it runs, not as a reading shows it.
  verdad(ahora) { return this.movil ? this.base + (ahora - this.t0) : this.base; }
  reloj(ahora) {
    if (!this.movil) return this.base / 1000;
    const b = this.p.bloqueMs;
    return (this.base + Math.floor((ahora - this.t0) / b) * b) / 1000;
  }
  // Its state 'running' despiertaMs from now, its clock moving quietoMs after; the resume's
  // promise answered (listo) after the state's change is heard, as in a browser (the event's
  // listener runs before the promise's callbacks).
  arranca(ahora, listo = () => {}) {
    const corre = () => {
      // Asked again while it wakes or runs: nothing more happens.
      if (this.estado === 'running') return listo();
      this.estado = 'running';
      this.sim.estadoCambia();
      listo();
      this.sim.en(this.sim.ahora + this.p.quietoMs, () => {
        // Woken, it goes on from where it stood: the time it rested is not on it.
        this.base += this.p.saltoMs;
        this.t0 = this.sim.ahora;
        this.movil = true;
      });
    };
    if (this.p.despiertaMs === 0 && ahora === 0) {
      this.sim.en(this.p.quietoMs, () => {
        this.base = this.sim.ahora + this.p.desfaseMs;
        this.t0 = this.sim.ahora;
        this.movil = true;
      });
      return;
    }
    this.sim.en(ahora + this.p.despiertaMs, corre);
  }
  suspende(ahora) {
    this.base = this.verdad(ahora);
    this.movil = false;
    this.estado = 'suspended';
    this.sim.estadoCambia();
  }
  // The clock jumps ahead by ms (WebKitGTK's, once its output sounds).
  salta(ms) { this.base += ms; }
}

// The page: the browser's clock, its timers, the rules' state, and all that came of it. (A late
// timer is the program's: its change made some time after the change's own time.)
class Simulacion {
  constructor(contexto = {}) {
    this.ahora = 0;
    this.cola = [];    // [cuando, orden, f]
    this.orden = 0;
    this.c = new Contexto(contexto, this);
    this.leyendo = false;
    this.oculta = false;
    this.timers = {};
    this.escuchaEstado = false;
    this.colocados = [];
    this.eventos = [];
    this.suspensiones = 0;
    this.callado = null;
    const n = A.nuevo(this.visto());
    this.s = n.estado;
    this.hace(n.acciones);
  }
  en(cuando, f) {
    this.cola.push([cuando, this.orden++, f]);
    this.cola.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  }
  // Runs what is due up to t, in order.
  hasta(t) {
    while (this.cola.length && this.cola[0][0] <= t) {
      const [cuando, , f] = this.cola.shift();
      this.ahora = Math.max(this.ahora, cuando);
      f();
    }
    this.ahora = Math.max(this.ahora, t);
  }
  visto() {
    return {reloj: this.c.reloj(this.ahora), ahora: this.ahora, estado: this.c.estado,
            leyendo: this.leyendo, oculta: this.oculta};
  }
  regla(f, ...args) {
    const acciones = [];
    f(this.s, ...args, this.visto(), acciones);
    this.hace(acciones);
  }
  hace(acciones) {
    for (const a of acciones) {
      switch (a[0]) {
        case 'coloca':
          this.colocados.push(Object.assign({ahora: this.ahora, verdad: this.c.verdad(this.ahora)}, a[1]));
          break;
        case 'calla': this.callado = a[1]; break;
        case 'temporiza': {
          const cual = a[1];
          const id = ++this.orden;
          this.timers[cual] = id;
          this.en(this.ahora + a[2], () => {
            if (this.timers[cual] !== id) return;
            delete this.timers[cual];
            this.regla(A.vence, cual);
          });
          break;
        }
        case 'cancela': delete this.timers[a[1]]; break;
        case 'espera_estado': this.escuchaEstado = true; break;
        case 'suspende': this.suspensiones += 1; this.c.suspende(this.ahora); break;
        case 'reanuda': this.c.arranca(this.ahora, () => A.reanudado(this.s)); break;
        case 'observa': this.eventos.push(Object.assign({tipo: a[1]}, a[2])); break;
        default: throw new Error('acción desconocida: ' + a[0]);
      }
    }
  }
  estadoCambia() {
    if (!this.escuchaEstado) return;
    this.escuchaEstado = false;
    this.regla(A.vigilado);
  }

  // The program, at the browser's time `ahora` (its changes' own times may be earlier: a
  // late timer).
  cambio(ahora, tMs, divisor) {
    this.hasta(ahora);
    this.regla(A.cambio, {t: tMs, divisor, hz: divisor ? 1193181 / divisor : 0});
  }
  // A tone of `ms` at t, and silence after, each change made `tarde` ms after its time.
  tono(t, ms, divisor = 1491, tarde = 0) {
    this.cambio(t + tarde, t, divisor);
    this.cambio(t + ms + tarde, t + ms, 0);
  }
  teclado(ahora) {
    this.hasta(ahora);
    this.regla(A.enTeclado);
    this.leyendo = true;
  }
  // A key; fin: it ends the line, and the program goes on.
  tecla(ahora, fin = true) {
    this.hasta(ahora);
    this.regla(A.tecla);
    if (fin) this.leyendo = false;
  }
  vista(ahora, oculta) {
    this.hasta(ahora);
    this.oculta = oculta;
    this.regla(A.vista);
  }
  termina(ahora) {
    this.hasta(ahora);
    this.leyendo = false;
    this.regla(A.termina);
  }
}

// The delay of a change on the clock as it runs: where it sounds less where its program time
// is on that clock.
function retrasoMs(sim, c) { return 1000 * c.audio - (c.t + (sim.c.base - sim.c.t0)); }

// The lengths between the placed changes, against the program's.
function longitudes(colocados) {
  const r = [];
  for (let i = 1; i < colocados.length; ++i) {
    r.push([Math.round(1e6 * (colocados[i].audio - colocados[i - 1].audio)) / 1000,
            colocados[i].t - colocados[i - 1].t]);
  }
  return r;
}
function mismasLongitudes(colocados) {
  for (const [visto, programa] of longitudes(colocados))
    assert.ok(Math.abs(visto - programa) < 1e-6, `longitud ${visto} ms, del programa ${programa} ms`);
}

// A title screen's ticks: 50 ms on, 25 ms off, from t.
function tics(sim, t, n, tarde = 0) {
  for (let i = 0; i < n; ++i) sim.tono(t + 75 * i, 50, 11931, tarde);
  return t + 75 * n;
}

// A tone, then the keyboard wait it rested in; the line's first key at 12 s wakes the context
// as slowly as Firefox through a sleeping sink (1.5 s).
function despiertaLento() {
  const sim = new Simulacion();
  sim.tono(500, 50);
  sim.teclado(600);
  sim.hasta(11000);
  sim.c.p.despiertaMs = 1500;
  sim.tecla(12000);
  return sim;
}

// ---- The timelines -----------------------------------------------------------------------

test('un reloj que aún no ha arrancado: los cambios esperan y se colocan juntos, con sus longitudes', () => {
  // Chromium and Firefox: 'running' at once, the clock still for 30 ms, then a leap.
  const sim = new Simulacion({quietoMs: 30, saltoMs: 20});
  sim.tono(5, 20);          // made while the clock stands still
  sim.tono(60, 50);         // and after it moved
  sim.hasta(200);
  assert.equal(sim.colocados.length, 4);
  assert.deepEqual(sim.colocados.map((c) => c.espero), [true, true, false, false]);
  assert.ok(sim.colocados[0].anclado);
  mismasLongitudes(sim.colocados);
  // Those that waited longer than the lead go as soon as the clock runs: the first at the
  // guard ahead of the reading that let it go, every later change as much later.
  const [primero] = sim.colocados;
  assert.ok(Math.abs(primero.audio - (sim.c.reloj(primero.ahora) + A.GuardaS)) < 1e-9);
  // Once the clock runs, a change goes the lead after its time, less what the first reading
  // lagged behind the clock (a look's interval at most), and the wait's delay more.
  const espera = 1000 * primero.retenido;
  for (const c of sim.colocados) {
    const r = retrasoMs(sim, c) - espera;
    assert.ok(r <= AdelantoMs + 1e-6 && r >= AdelantoMs - A.VigilaMs - 1e-6, `retraso ${r} ms`);
  }
});

for (const bloqueMs of [10, 20]) {
  test(`un reloj que avanza a bloques de ${bloqueMs} ms: el desfase de la lectura más adelantada`, () => {
    const sim = new Simulacion({bloqueMs});
    let t = tics(sim, 500, 25);
    for (let i = 0; i < 40; ++i) sim.cambio(t + 5 * i, t + 5 * i, 1325 + i);
    sim.cambio(t + 200, t + 200, 0);
    sim.hasta(t + 500);
    mismasLongitudes(sim.colocados);
    for (const c of sim.colocados) {
      assert.equal(c.retenido, 0);
      const r = retrasoMs(sim, c);
      // Never more than the lead on the clock as it runs; less by at most what the furthest
      // reading lagged (a look's interval after a block began), not by a block.
      assert.ok(r <= AdelantoMs + 1e-6 && r >= AdelantoMs - A.VigilaMs - 1e-6, `retraso ${r} ms`);
    }
  });
}

test('un reloj que salta 60 ms al sonar (WebKitGTK): el desfase provisional lo sigue', () => {
  const sim = new Simulacion({bloqueMs: 30, quietoMs: 40});
  // The page looks at the clock at its waits; the jump comes before the first change.
  sim.hasta(150);
  sim.regla(A.mira);
  sim.c.salta(60);
  sim.hasta(300);
  sim.regla(A.mira);
  tics(sim, 400, 10);
  sim.hasta(1500);
  for (const c of sim.colocados) assert.equal(c.retenido, 0, `retenido ${c.retenido}`);
  mismasLongitudes(sim.colocados);
});

for (const [tardeMs, crece] of [[3, false], [8, false], [50, true], [150, true]]) {
  test(`un temporizador ${tardeMs} ms tarde: ${crece ? 'el desfase crecido se toma de nuevo en el teclado, con el adelanto que pide' : 'las longitudes se guardan'}`, () => {
    // Firefox's clock: blocks of 20 ms, so that the offset taken afresh from one reading
    // could be short by most of one.
    const sim = new Simulacion({bloqueMs: 20});
    tics(sim, 500, 3);
    // One change made late (the off of the 4th tick), the rest on time.
    sim.cambio(725, 725, 11931);
    sim.cambio(775 + tardeMs, 775, 0);
    tics(sim, 800, 3);
    const antes = sim.colocados.slice();
    // After the late one, every change as much later: only the tone it ended grew, by at most
    // what it came late past the lead (and a block of the clock's reading).
    const hueco = tardeMs - (AdelantoMs - 1000 * A.GuardaS);
    longitudes(antes).forEach(([visto, programa], i) => {
      if (i !== 6) {
        assert.ok(Math.abs(visto - programa) < 1e-6, `cambio ${i + 1}: ${visto} ms, ${programa} ms`);
      } else {
        assert.ok(visto - programa >= -1e-6 && visto - programa <= Math.max(0, hueco) + 10 + 1e-6,
                  `creció ${visto - programa} ms`);
      }
    });
    if (hueco <= 0) assert.ok(antes.every((c) => c.retenido === 0));
    // The keyboard wait, a key 2 s later, and the refusal's tone.
    sim.teclado(1100);
    sim.tecla(3100);
    sim.tono(3110, 50, 1491);
    sim.hasta(4000);
    const reancla = sim.eventos.filter((e) => e.tipo === 'reancla');
    assert.equal(reancla.length, crece ? 1 : 0);
    const tono = sim.colocados[sim.colocados.length - 2];
    const r = retrasoMs(sim, tono);
    if (crece) {
      // Taken afresh with the least lead: one late change is a one-off, not the page's pace.
      assert.equal(tono.adelanto, A.AdelantoMinimoS);
      assert.ok(r <= AdelantoMs + 1e-6 && r >= AdelantoMs - A.VigilaMs - 1e-6, `tras la tecla, ${r} ms`);
    }
    mismasLongitudes(sim.colocados.slice(-2));
  });
}

test('la pantalla que tarda en pintarse retrasa sus tonos una vez; el teclado que sigue lo quita', () => {
  // Chromium's clock with the least latency (blocks of 128 frames, 3 ms): the terminal painting
  // the title screen holds the page 16 ms at its first tick's start.
  const sim = new Simulacion({bloqueMs: 3});
  sim.cambio(516, 500, 11931);
  sim.cambio(550, 550, 0);
  tics(sim, 575, 5);
  const titulo = sim.colocados.slice();
  // Every tick as long as the program's: the title's tones all that much later.
  mismasLongitudes(titulo);
  assert.ok(titulo[0].retenido > 0.005);
  // At the menu the offset is taken afresh, and the refusal after a key comes at the lead.
  sim.teclado(1100);
  sim.tecla(3100);
  sim.tono(3110, 50, 1491);
  sim.hasta(4000);
  assert.equal(sim.eventos.filter((e) => e.tipo === 'reancla').length, 1);
  const r = retrasoMs(sim, sim.colocados[sim.colocados.length - 2]);
  assert.ok(r <= AdelantoMs + 1e-6 && r >= AdelantoMs - 3 - 1e-6, `tras la tecla, ${r} ms`);
});

test('tras un despertar, el adelanto cubre lo tarde que la página llegó a sus cambios', () => {
  // A busy machine: every change at a deadline made 15 ms after its time.
  const sim = new Simulacion();
  tics(sim, 500, 10, 15);
  sim.teclado(1300);
  sim.hasta(11400);
  assert.equal(sim.suspensiones, 1);
  // The line's key wakes the context; the tones after it come late as before.
  sim.tecla(12000);
  sim.hasta(12100);
  const desde = sim.colocados.length;
  tics(sim, 12100, 10, 15);
  sim.hasta(13200);
  const tras = sim.colocados.slice(desde);
  assert.equal(tras.length, 20);
  // The lead was taken from that lateness: nothing placed after the wake came too late for it,
  // and every length is the program's.
  for (const c of tras) assert.equal(c.retenido, 0, `retenido ${c.retenido}`);
  assert.ok(Math.abs(1000 * tras[0].adelanto - (15 + 1000 * A.GuardaS)) < 1e-6);
  mismasLongitudes(tras);
});

test('el reposo tras 10 s sin teclas, contado desde la última tecla; nada corre después', () => {
  const sim = new Simulacion();
  sim.tono(500, 50);
  sim.teclado(600);
  sim.tecla(4000, false);  // a key of the line, not its Enter
  sim.hasta(13900);
  assert.equal(sim.suspensiones, 0, 'reposó aunque hubo una tecla');
  sim.hasta(14100);
  assert.equal(sim.suspensiones, 1);
  assert.deepEqual(sim.eventos.map((e) => e.tipo), ['reposa']);
  // A rested keyboard wait has nothing left to run.
  assert.deepEqual(Object.keys(sim.timers), []);
  assert.equal(sim.cola.length, 0);
});

test('sin teclado no reposa: entre esperas de un plazo el contexto sigue', () => {
  const sim = new Simulacion();
  sim.tono(500, 50);
  sim.teclado(600);
  sim.tecla(700);
  sim.hasta(20000);
  assert.equal(sim.suspensiones, 0);
});

for (const [nombre, despiertaMs] of [['rápido (Chromium)', 3], ['lento (Firefox por un sumidero dormido)', 1500]]) {
  test(`un reposo y un despertar ${nombre}`, () => {
    const sim = new Simulacion();
    sim.tono(500, 50);
    sim.teclado(600);
    sim.hasta(11000);
    assert.equal(sim.suspensiones, 1);
    // Woken, its state says 'running' and its clock stands still for 50 ms more, where it
    // stood: readings meanwhile say nothing of where it will run.
    Object.assign(sim.c.p, {despiertaMs, quietoMs: 50, saltoMs: 0});
    // The line's first key wakes it; its Enter, 400 ms later, brings the refusal.
    sim.tecla(12000, false);
    assert.deepEqual(sim.eventos.map((e) => [e.tipo, e.por]), [['reposa', undefined], ['despierta', 'tecla']]);
    sim.tecla(12400);
    sim.tono(12400, 50, 1491);
    sim.teclado(12500);
    sim.hasta(16000);
    const [on, off] = sim.colocados.slice(-2);
    mismasLongitudes([on, off]);
    assert.ok(on.anclado);
    if (despiertaMs < 400) {
      assert.ok(!on.espero);
      const r = retrasoMs(sim, on);
      assert.ok(r <= AdelantoMs + 1e-6 && r >= AdelantoMs - A.VigilaMs - 1e-6, `${r} ms`);
    } else {
      // It waited for the clock, placed once it moved, a wake-up later: the offset grew, and
      // is taken afresh at the keyboard wait once the tone has played.
      assert.ok(on.espero);
      assert.equal(sim.eventos.filter((e) => e.tipo === 'reancla').length, 1);
    }
    // A key and its tone after that come on time, without waiting.
    sim.tecla(17000);
    sim.tono(17000, 50, 1325);
    sim.hasta(17500);
    const ultimo = sim.colocados[sim.colocados.length - 2];
    assert.ok(!ultimo.espero);
    assert.ok(Math.abs(retrasoMs(sim, ultimo) - AdelantoMs) <= 10 + 1e-6, `${retrasoMs(sim, ultimo)} ms`);
  });
}

test('la tecla que llega cuando el desfase se toma de nuevo: su tono no espera', () => {
  const sim = despiertaLento();
  const fin = tics(sim, 12010, 20);   // the title screen, made while the context wakes
  sim.teclado(fin);
  // Run to the moment the offset is taken afresh, and type there.
  while (!sim.eventos.some((e) => e.tipo === 'reancla')) sim.hasta(sim.cola[0][0]);
  const ahora = sim.ahora;
  sim.tecla(ahora);
  sim.cambio(ahora, ahora, 1325);
  const barrido = sim.colocados[sim.colocados.length - 1];
  assert.equal(barrido.divisor, 1325);
  assert.ok(!barrido.espero, 'esperó al reloj que ya corría');
  assert.ok(Math.abs(retrasoMs(sim, barrido) - AdelantoMs) <= 10 + 1e-6, `${retrasoMs(sim, barrido)} ms`);
});

test('una pestaña oculta reposa pronto; mostrada en el teclado, despierta antes de la tecla', () => {
  const sim = new Simulacion();
  sim.tono(500, 50);
  sim.teclado(600);
  sim.vista(1000, true);
  sim.hasta(1400);
  assert.equal(sim.suspensiones, 0);
  sim.hasta(1600);
  assert.equal(sim.suspensiones, 1);
  sim.vista(3000, false);
  assert.deepEqual(sim.eventos.map((e) => [e.tipo, e.por]), [['reposa', undefined], ['despierta', 'vista']]);
  sim.hasta(3100);
  assert.equal(sim.c.estado, 'running');
  // Shown, the visitor has the whole rest's time again.
  sim.hasta(12900);
  assert.equal(sim.suspensiones, 1);
  sim.hasta(13100);
  assert.equal(sim.suspensiones, 2);
});

test('el programa termina con cambios en cola: no suenan, y el contexto reposa', () => {
  const sim = despiertaLento();
  tics(sim, 12010, 5);
  const colocados = sim.colocados.length;
  sim.termina(12500);
  const reloj = sim.c.reloj(12500);
  sim.hasta(20000);
  assert.equal(sim.colocados.length, colocados, 'sonó después del fin');
  // Silent from no earlier than the clock then.
  assert.ok(sim.callado !== null && sim.callado >= reloj);
  assert.equal(sim.c.estado, 'suspended');
});

// ---- The decisions, at their edges -------------------------------------------------------

test('el lugar de un cambio: con el desfase, o lo antes posible y retenido', () => {
  const casos = [
    // desfaseS, tMs, relojS -> audio, retenido
    [1.04, 100, 1.0, 1.14, 0],
    [1.04, 100, 1.135, 1.14, 0],          // exactly at the guard
    [1.04, 100, 1.2, 1.205, 0.065],       // held up: as soon as it can be
  ];
  for (const [d, t, r, audio, retenido] of casos) {
    const l = A.lugar(d, t, r);
    assert.ok(Math.abs(l.audio - audio) < 1e-9 && Math.abs(l.retenido - retenido) < 1e-9,
              JSON.stringify([d, t, r, l]));
  }
  assert.ok(Math.abs(A.esperaDelReposo(2.5, 2.0, 10000) - 10500) < 1e-9);
  assert.equal(A.esperaDelReposo(1.0, 2.0, 500), 500);
  assert.equal(A.sinTeclas({oculta: true}), A.ReposoBreveMs);
});

test('el adelanto: el de lo tarde que llegó casi siempre la página, y la guarda, entre el mínimo y el máximo', () => {
  const veces = (n, x) => Array(n).fill(x);
  const casos = [
    // how late the page came to its latest changes (s) -> lead (s)
    [[], A.AdelantoMinimoS],
    [veces(64, 0.001), A.AdelantoMinimoS],
    [veces(9, 0.012).concat(veces(55, 0)), 0.012 + A.GuardaS],
    [veces(8, 0.2).concat(veces(56, 0)), A.AdelantoMinimoS],
    [veces(9, 0.2), A.AdelantoMaximoS],
    [[0.03, 0.02], 0.02 + A.GuardaS],   // fewer than it may leave out: the least of them
  ];
  for (const [tardanzas, adelanto] of casos)
    assert.ok(Math.abs(A.adelantoPara(tardanzas) - adelanto) < 1e-9, JSON.stringify(tardanzas));
  // A one-off long task asks for no lead; as many late changes as it may leave out and one
  // more do, until the latest TardanzasN have gone past them.
  const s = {tardanzas: []};
  for (let i = 0; i < A.TardanzasN; ++i) A.tarda(s, 0);
  for (let i = 0; i < A.TardanzasFuera; ++i) A.tarda(s, 0.03);
  assert.equal(A.adelantoPara(s.tardanzas), A.AdelantoMinimoS);
  A.tarda(s, 0.02);
  assert.ok(Math.abs(A.adelantoPara(s.tardanzas) - 0.025) < 1e-9);
  for (let i = 0; i < A.TardanzasN - A.TardanzasFuera - 1; ++i) A.tarda(s, 0);
  assert.ok(Math.abs(A.adelantoPara(s.tardanzas) - 0.025) < 1e-9);
  A.tarda(s, 0);
  assert.equal(A.adelantoPara(s.tardanzas), A.AdelantoMinimoS);
});
