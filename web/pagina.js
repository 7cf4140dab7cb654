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
  const Columnas = 80;
  const Filas = 25;
  const Fuente = 'compu1 DejaVu Sans Mono';
  // The font size the terminal is measured at before it is scaled to the window.
  const CuerpoBase = 16;
  const CuerpoMinimo = 6;
  // The least font size on a touch screen held sideways, the soft keyboard open or not (the
  // page scrolls instead of shrinking it below what can be read on a phone).
  const CuerpoLegible = 12;
  // How long the font may take before the terminal opens in the visitor's monospace font.
  const FuentePlazoMs = 3000;

  // The VGA's 16 colours, as the ANSI palette (black, red, green, yellow/brown, blue ...),
  // so that the terminal's own colours (before the first frame) are the PC's too.
  const Tema = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa', cursorAccent: '#000000',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
    brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
    brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  const pantalla = document.getElementById('pantalla');
  const iniciar = document.getElementById('iniciar');
  const silencio = document.getElementById('silencio');
  const lectorBoton = document.getElementById('lector');
  const anuncios = document.getElementById('anuncios');
  const filasLeidas = document.getElementById('filas');
  const tactil = window.matchMedia('(pointer: coarse)');
  const dePie = window.matchMedia('(orientation: portrait)');

  let terminal = null;
  let audio = null;  // {contexto, salida}, made at the first press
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

  // The audio graph, made inside the press so that the browser lets it sound: the program's
  // speaker plays into a gain that the mute button turns down.
  function preparaAudio() {
    if (audio === null) {
      try {
        const contexto = new AudioContext();
        const salida = contexto.createGain();
        salida.gain.value = silenciado ? 0 : 1;
        salida.connect(contexto.destination);
        audio = {contexto: contexto, salida: salida};
        window.compu1.audio = audio;
      } catch (e) {
        audio = null;  // no Web Audio: the program runs silent
      }
    }
    if (audio !== null && audio.contexto.state === 'suspended') audio.contexto.resume();
  }

  async function empieza() {
    estado('corre');
    preparaAudio();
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
      audio: audio,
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
    if (audio !== null) audio.salida.gain.value = silenciado ? 0 : 1;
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
