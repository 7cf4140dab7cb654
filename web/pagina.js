// pagina.js: the page of compu1. It makes the 80x25 terminal (xterm.js) in the PC's colours
// and font and scales it to the window; compiles the program while the visitor reads; and,
// when "Iniciar" is pressed (the gesture that lets the page sound), starts a fresh program
// on that terminal with the speaker playing into Web Audio. When the program ends its last
// screen stays and the same button offers to start again.
//
// Everything is reached from the keyboard alone: "Iniciar" has the focus on load; while the
// program runs, its screen takes the keys (Tab and Shift+Tab included, characters there), and
// Esc then Tab (or Shift+Tab) leaves it, as the page says; a key that moves the focus never
// reaches the program. The screen shows whether it has the keys (a ring, and its cursor only
// then). The screen-reader mode (lector.js), on unless the visitor turned it off, announces
// what the program says and keeps the rows as text for browse mode. On a touch screen a keypad
// of the calculator's keys (teclado.js) types through the same path as the keyboard; sideways
// the screen keeps a readable font, soft keyboard or not. Offline, a service worker
// (servicio.js) serves the files of the last visit.
//
// The page has no loop of its own: between the visitor's events it only waits, like the
// program it runs.
'use strict';

(function () {
  // The screen's size and the VGA's colours, as the console layer has them (constantes.js,
  // made from its headers at build time).
  const Columnas = Compu1Pc.columnas;
  const Filas = Compu1Pc.filas;
  const Fuente = 'compu1 DejaVu Sans Mono';
  // The font size the terminal is measured at before it is scaled to the window.
  const CuerpoBase = 16;
  const CuerpoMinimo = 6;
  // The least font size on a touch screen held sideways, the soft keyboard open or not (the
  // page scrolls instead of shrinking it below what can be read on a phone).
  const CuerpoLegible = 12;
  // How long the font may take before the terminal opens in the visitor's monospace font.
  const FuentePlazoMs = 3000;

  // The VGA's 16 colours as the terminal's ANSI palette (black, red, green, yellow/brown,
  // blue ...), so that its own colours (before the first frame) are the PC's too: light grey
  // on black.
  const Ansi = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
  const Tema = {background: Compu1Pc.colores[0], foreground: Compu1Pc.colores[7],
                cursor: Compu1Pc.colores[7], cursorAccent: Compu1Pc.colores[0]};
  Ansi.forEach((nombre, i) => {
    Tema[nombre] = Compu1Pc.colores[i];
    Tema['bright' + nombre[0].toUpperCase() + nombre.slice(1)] = Compu1Pc.colores[8 + i];
  });

  const pantalla = document.getElementById('pantalla');
  const iniciar = document.getElementById('iniciar');
  const silencio = document.getElementById('silencio');
  const lectorBoton = document.getElementById('lector');
  const anuncios = document.getElementById('anuncios');
  const filasLeidas = document.getElementById('filas');
  const tactil = window.matchMedia('(pointer: coarse)');
  const dePie = window.matchMedia('(orientation: portrait)');

  let terminal = null;
  let silenciado = false;
  let lector = null;
  let teclado = null;  // the keypad (teclado.js)
  // Esc pressed on the running program's screen: the next Tab leaves it.
  let saliendo = false;

  function corre() {
    return document.body.dataset.estado === 'corre';
  }

  // The screen takes the focus from the keyboard only while a program reads it.
  function estado(e) {
    document.body.dataset.estado = e;
    if (terminal === null) return;
    terminal.textarea.tabIndex = corre() ? 0 : -1;
    // On a phone the keypad comes and the description goes as the program starts.
    ajusta();
  }

  // The program, compiled once while the page loads; each start instantiates it afresh.
  const compilado = WebAssembly.compileStreaming(fetch('compu1.wasm'))
    .catch(() => fetch('compu1.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)));

  function creaTerminal() {
    terminal = new Terminal({
      cols: Columnas, rows: Filas, scrollback: 0,
      fontFamily: `"${Fuente}", monospace`, fontSize: CuerpoBase, lineHeight: 1,
      cursorBlink: false, cursorStyle: 'underline', cursorInactiveStyle: 'none',
      theme: Tema,
    });
    terminal.open(pantalla);
    terminal.textarea.setAttribute('aria-label', 'Teclado de compu1');
    terminal.textarea.setAttribute('aria-describedby', 'salida');
    terminal.attachCustomKeyEventHandler(tecla);
    lector = new Compu1Lector(terminal, anuncios, filasLeidas);
    ponLector(Compu1Lector.guardado());
    teclado = new Compu1Teclado(terminal, document.getElementById('teclado'),
                                document.getElementById('linea'));
    window.compu1 = {terminal: terminal, lector: lector, teclado: teclado};
    ajusta();
    window.addEventListener('resize', ajusta);
    tactil.addEventListener('change', ajusta);
    if (window.visualViewport) {
      window.visualViewport.addEventListener('resize', ajusta);
      terminal.textarea.addEventListener('focus', () => {
        // The soft keyboard takes a moment to open; the resize then brings the screen into view.
        pantalla.scrollIntoView({block: 'nearest'});
      });
    }
  }

  // The keys on the screen before the terminal takes them: false keeps one from it (and the
  // browser does what it does with it). Tab is the program's while it runs, unless Esc came
  // just before it; Esc itself is never given to the program, which reads no lone Esc. A Tab
  // kept for the program is kept from the browser here too, with or without Shift, whatever
  // else listens; one that leaves is kept from the program.
  function tecla(e) {
    if (e.key === 'Escape') {
      if (e.type === 'keydown') saliendo = corre();
      return false;
    }
    if (e.key === 'Tab') {
      const sale = saliendo || !corre();
      if (e.type === 'keydown') saliendo = false;
      if (!sale) e.preventDefault();
      return !sale;
    }
    if (e.type === 'keydown' && !['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) saliendo = false;
    return true;
  }

  function ponLector(activo) {
    lector.activa(activo);
    lectorBoton.setAttribute('aria-pressed', String(activo));
  }

  // The largest font size at which the 80x25 cells fit the space between the texts and the
  // buttons: measured at the base size, scaled, then stepped down while it does not fit. On a
  // touch screen held upright the width alone binds (the keypad and the line typed, shown
  // large, stand below the screen); held sideways, never under CuerpoLegible.
  function ajusta() {
    const caja = pantalla.parentElement.getBoundingClientRect();
    // With the soft keyboard open, the visible part of the page is the visual viewport.
    const visible = window.visualViewport ? window.visualViewport.height : window.innerHeight;
    const hueco = {width: caja.width, height: Math.max(0, Math.min(caja.height, visible - Math.max(0, caja.top)))};
    if (tactil.matches && dePie.matches) hueco.height = Infinity;
    const minimo = tactil.matches && !dePie.matches ? CuerpoLegible : CuerpoMinimo;
    const medida = () => terminal.element.getBoundingClientRect();
    terminal.options.fontSize = CuerpoBase;
    const base = medida();
    let cuerpo = Math.max(minimo,
      Math.floor(2 * CuerpoBase * Math.min(hueco.width / base.width, hueco.height / base.height)) / 2);
    terminal.options.fontSize = cuerpo;
    while (cuerpo > minimo) {
      const m = medida();
      if (m.width <= hueco.width && m.height <= hueco.height) break;
      cuerpo -= 0.5;
      terminal.options.fontSize = cuerpo;
    }
    if (document.activeElement === terminal.textarea) muestraCursor();
  }

  // A screen taller than the part of the page left visible (the soft keyboard open, a
  // phone's font kept readable): its space scrolled so that the cursor's row is in view.
  function muestraCursor() {
    const caja = pantalla.parentElement;
    const m = caja.getBoundingClientRect();
    const p = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
    const alto = p.height / Filas;
    const y = p.top + terminal.buffer.active.cursorY * alto;
    const abajo = Math.min(m.bottom, window.visualViewport ? window.visualViewport.height : window.innerHeight);
    if (y + alto > abajo) caja.scrollTop += y + alto - abajo;
    else if (y < m.top) caja.scrollTop -= m.top - y;
  }

  // The page's audio context, and its one owner: made inside the first press so that the
  // browser lets it sound, and resumed in every press; kept for every program after. Each
  // program gets a lease of it (the contract is written in the platform's web.js): it rests
  // and wakes the context through the lease, and a lease lapses when the next program starts.
  const AudioPagina = {
    contexto: null,
    salida: null,     // the gain the speaker plays into, that the mute button turns down
    prestamo: null,   // the lease of the program that runs, or ran last

    // What the page's output carries besides the speaker, so that it never is silence: a
    // constant this far below full scale (some 105 dB under the tone, below the step of a
    // 16-bit output; nothing is heard). WebKitGTK renders its output about 60 ms further ahead
    // while it sounds than in silence: from the first block that is not silent on, its audio
    // clock stands 60 ms later against performance.now(), and after a silence of half a second
    // or so it stands still until it is back (measured). An offset taken in silence then found
    // every tone's end behind that clock, and the tone grew by what it lacked (20-25 ms, a few
    // times a run). Where the output always sounds, the clock keeps one pace.
    SusurroNivel: 1e-6,

    // In the press: the context made (with its never silent output) or woken.
    prepara() {
      if (AudioPagina.contexto === null) {
        try {
          // The least output latency the engine offers: Chromium then renders 128 frames a
          // time instead of 512, and its tones are heard 8-18 ms sooner (measured through
          // PulseAudio); Firefox and WebKitGTK keep their own.
          const c = new AudioContext({latencyHint: 0});
          AudioPagina.salida = c.createGain();
          AudioPagina.salida.gain.value = silenciado ? 0 : 1;
          AudioPagina.salida.connect(c.destination);
          if (c.createConstantSource) {
            const susurro = c.createConstantSource();
            susurro.offset.value = AudioPagina.SusurroNivel;
            susurro.connect(c.destination);
            susurro.start();
          }
          AudioPagina.contexto = c;
          window.compu1.audio = AudioPagina;
        } catch (e) {
          return;  // no Web Audio: the program runs silent
        }
      }
      if (AudioPagina.contexto.state === 'suspended') AudioPagina.contexto.resume();
    },

    // A lease for a new program, or null without Web Audio; the one before lapses.
    presta() {
      if (AudioPagina.contexto === null) return null;
      const p = {
        contexto: AudioPagina.contexto,
        salida: AudioPagina.salida,
        suspende: () => { if (AudioPagina.prestamo === p) AudioPagina.contexto.suspend(); },
        reanuda: () => (AudioPagina.prestamo === p ? AudioPagina.contexto.resume() : Promise.resolve()),
      };
      AudioPagina.prestamo = p;
      return p;
    },
  };

  async function empieza() {
    estado('corre');
    AudioPagina.prepara();
    terminal.reset();
    lector.empieza();
    terminal.focus();
    // The keys, from the press on: those typed before the program is ready wait for it.
    const antes = [];
    let teclea = (texto) => antes.push(texto);
    const teclas = terminal.onData((texto) => {
      lector.teclea(texto);
      teclea(texto);
    });
    const modulo = await compilado;
    const programa = await crea_compu1({
      terminal: terminal,
      audio: AudioPagina.presta(),
      observa: (tipo, datos) => {
        lector.observa(tipo, datos);
        teclado.observa(tipo);
        if (window.compu1_observa) window.compu1_observa(tipo, datos);
      },
      instantiateWasm: (importaciones, recibe) => {
        WebAssembly.instantiate(modulo, importaciones).then((i) => recibe(i));
        return {};
      },
    });
    teclea = programa.teclea;
    window.compu1.programa = programa;
    antes.forEach(teclea);
    try {
      await programa.ejecuta();
    } catch (e) {
      console.error(e);
    }
    teclas.dispose();
    iniciar.textContent = 'Empezar de nuevo';
    iniciar.title = 'Inicia compu1 otra vez';
    estado('fin');
    iniciar.focus();
  }

  iniciar.addEventListener('click', () => {
    if (document.body.dataset.estado === 'corre') return;
    empieza();
  });

  silencio.addEventListener('click', (e) => {
    silenciado = !silenciado;
    silencio.setAttribute('aria-pressed', String(silenciado));
    silencio.textContent = silenciado ? 'Con sonido' : 'Silenciar';
    if (AudioPagina.salida !== null) AudioPagina.salida.gain.value = silenciado ? 0 : 1;
    // A click gives the keys back to the program; from the keyboard the focus stays here.
    if (corre() && e.detail > 0) terminal.focus();
  });

  lectorBoton.addEventListener('click', (e) => {
    if (lector === null) return;
    ponLector(lectorBoton.getAttribute('aria-pressed') !== 'true');
    if (corre() && e.detail > 0) terminal.focus();
  });

  // The font first: the terminal measures its cells when it opens. A font that does not come
  // (blocked, failed, too slow) leaves the visitor's own monospace font, and nothing is wrong.
  let plazo = 0;
  const tarde = new Promise((listo) => { plazo = setTimeout(listo, FuentePlazoMs); });
  Promise.race([document.fonts.load(`${CuerpoBase}px "${Fuente}"`).catch(() => null), tarde]).then(() => {
    clearTimeout(plazo);
    creaTerminal();
    estado('cargando');
    return compilado;
  }).then(() => {
    iniciar.disabled = false;
    estado('lista');
    iniciar.focus();
  }, (e) => {
    console.error(e);
    iniciar.textContent = 'No se pudo cargar el programa';
    estado('error');
  });

  // Offline after one visit, and installable: the page's files kept by the service worker.
  if ('serviceWorker' in navigator) {
    window.addEventListener('load', () => {
      navigator.serviceWorker.register('servicio.js').catch((e) => console.warn(e));
    });
  }
})();
