// navegador_ayuda.mjs: drives the page of compu1 in a real headless Chromium through
// puppeteer-core, for the browser test and the benchmark (tests/navegador_comun.py). One
// request a line on standard input, one answer a line on standard output, both JSON:
//   {"orden": "abre", "chromium": PATH, "url": URL, "ancho": W, "alto": H, "textos": B,
//    "barras": B}                                  (textos false: writes without their text;
//                                                  barras true: scrollbars shown)
//   {"orden": "recarga"}                           the page loaded again
//   {"orden": "pid"}                               the browser's process
//   {"orden": "pulsa", "selector": CSS}            a real click (a user's gesture)
//   {"orden": "espera_teclado", "n": N, "segundos": S}
//                                                  until the program has come to its Nth
//                                                  keyboard wait (from 1), then the screen
//   {"orden": "pantalla"}                          the terminal's cells and cursor, once it
//                                                  has parsed everything written to it
//   {"orden": "teclea", "teclas": [KEY, ...]}      keys pressed on the terminal: a text
//                                                  typed, or {"tecla": NAME} pressed
//                                                  ("Enter", "ArrowUp", "Control+z" ...)
//   {"orden": "espera_estado", "estado": E, "segundos": S}
//   {"orden": "eventos", "desde": K}               what the page observed, from the Kth on
//   {"orden": "evalua", "expresion": JS}
//   {"orden": "metricas"}                          the DevTools protocol's Performance metrics
//   {"orden": "captura", "ruta": PATH}
//   {"orden": "ventana", "ancho": W, "alto": H, "tactil": B}
//                                                  the viewport's size; tactil: a phone's
//                                                  (touch, mobile, landscape when wider)
//   {"orden": "bloquea", "terminan": [SUFFIX, ...]}
//                                                  requests whose URL ends so fail from now
//   {"orden": "sin_conexion", "si": B}             the network off (true) or on
//   {"orden": "prefiere", "nombre": N, "valor": V} a media feature as the visitor's
//                                                  browser would say it (prefers-...)
//   {"orden": "arbol_accesible"}                   the DevTools protocol's accessibility
//                                                  tree: its nodes' roles and names
//   {"orden": "axe", "ruta": PATH}                 axe-core (from PATH) run on the page:
//                                                  its violations
//   {"orden": "instalable"}                        why the page cannot be installed as an
//                                                  app (an empty list when it can)
//   {"orden": "cierra"}
// An answer is {"ok": true, ...} or {"ok": false, "error": TEXT}.
//
// The page is watched through the hook it offers (window.compu1_observa): every write to
// the terminal (its text and time), every keyboard wait, every change of the speaker as
// scheduled on the audio clock, the end; and the time of every click.
import {createRequire} from 'node:module';
import path from 'node:path';
import readline from 'node:readline';

const modulos = process.env.COMPU1_NODE_MODULES;
const require = createRequire(path.join(modulos, 'compu1_ayuda.js'));
const puppeteer = require('puppeteer-core');

let navegador = null;
let pagina = null;
let cdp = null;
let esperas = 0;         // keyboard waits seen
let avisados = [];       // {n, resuelve}: requests waiting for a keyboard wait

// Installed before the page's own script: collects what the page reports (the writes with
// their text, or only their times and lengths).
function observador(conTextos) {
  const eventos = [];
  const texto = new TextDecoder();
  window.__compu1_eventos = eventos;
  window.compu1_observa = (tipo, d) => {
    if (tipo === 'escribe') {
      eventos.push(conTextos ? {tipo, t: d.t, texto: texto.decode(d.datos)}
                             : {tipo, t: d.t, bytes: d.datos.length});
    } else {
      eventos.push(Object.assign({tipo}, d));
      if (tipo === 'teclado') window.__compu1_aviso();
    }
  };
  document.addEventListener('click', (e) => {
    eventos.push({tipo: 'click', t: e.timeStamp, id: e.target && e.target.id});
  }, true);
}

// Puppeteer hides the scrollbars by default; a visitor's browser shows them (barras true).
function escondeBarras(barras) {
  return barras ? ['--hide-scrollbars'] : [];
}

const ordenes = {
  async abre({chromium, url, ancho, alto, textos = true, barras = false}) {
    const argumentos = [
      '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic', '--mute-audio',
    ];
    // Chromium's sandbox does not start as root; a user's browser keeps it.
    if (process.getuid && process.getuid() === 0) argumentos.push('--no-sandbox');
    navegador = await puppeteer.launch({executablePath: chromium, headless: true, args: argumentos,
                                        ignoreDefaultArgs: escondeBarras(barras)});
    pagina = (await navegador.pages())[0] || await navegador.newPage();
    await pagina.setViewport({width: ancho, height: alto});
    await pagina.exposeFunction('__compu1_aviso', () => {
      esperas += 1;
      avisados = avisados.filter((a) => (a.n <= esperas ? (a.resuelve(), false) : true));
    });
    await pagina.evaluateOnNewDocument(observador, textos);
    await pagina.goto(url);
    await pagina.waitForSelector('body[data-estado="lista"]', {timeout: 30000});
    cdp = await pagina.createCDPSession();
    await cdp.send('Performance.enable');
    return {};
  },

  // The page loaded afresh: a program that ran is gone, the next press starts a new one.
  async recarga() {
    esperas = 0;
    await pagina.reload();
    await pagina.waitForSelector('body[data-estado="lista"]', {timeout: 30000});
    return {};
  },

  // The browser's own process, for the benchmark to add up its processes' CPU time.
  async pid() {
    return {pid: navegador.process().pid};
  },

  async pulsa({selector}) {
    await pagina.click(selector);
    return {};
  },

  async espera_teclado({n, segundos}) {
    if (esperas < n) {
      let plazo;
      const llegada = new Promise((resuelve) => avisados.push({n, resuelve}));
      const tarde = new Promise((resuelve) => { plazo = setTimeout(resuelve, segundos * 1000); });
      await Promise.race([llegada, tarde]);
      clearTimeout(plazo);
    }
    if (esperas < n) return {llegada: false, esperas};
    return Object.assign({llegada: true, esperas}, await ordenes.pantalla());
  },

  async pantalla() {
    return pagina.evaluate(async () => {
      const t = window.compu1.terminal;
      await new Promise((r) => t.write('', r));
      const b = t.buffer.active;
      const color = (c, fondo) => {
        const rgb = fondo ? c.isBgRGB() : c.isFgRGB();
        const paleta = fondo ? c.isBgPalette() : c.isFgPalette();
        const v = fondo ? c.getBgColor() : c.getFgColor();
        if (rgb) return 'rgb:' + v.toString(16).padStart(6, '0');
        if (paleta) return 'paleta:' + v;
        return 'defecto';
      };
      const filas = [];
      for (let y = 0; y < t.rows; ++y) {
        const linea = b.getLine(b.viewportY + y);
        const fila = [];
        for (let x = 0; x < t.cols; ++x) {
          const c = linea.getCell(x);
          fila.push([c.getChars() || ' ', color(c, false), color(c, true)]);
        }
        filas.push(fila);
      }
      return {filas, cursor: [b.cursorX + 1, b.cursorY + 1], base: b.baseY};
    });
  },

  async teclea({teclas}) {
    for (const k of teclas) {
      if (typeof k === 'string') {
        await pagina.keyboard.type(k);
        continue;
      }
      const partes = k.tecla.split('+');
      const tecla = partes.pop();
      for (const m of partes) await pagina.keyboard.down(m);
      await pagina.keyboard.press(tecla);
      for (const m of partes.reverse()) await pagina.keyboard.up(m);
    }
    return {};
  },

  async espera_estado({estado, segundos}) {
    try {
      await pagina.waitForSelector(`body[data-estado="${estado}"]`, {timeout: segundos * 1000});
      return {llegado: true};
    } catch (e) {
      return {llegado: false};
    }
  },

  async eventos({desde}) {
    return {eventos: await pagina.evaluate((k) => window.__compu1_eventos.slice(k), desde)};
  },

  async evalua({expresion}) {
    return {valor: await pagina.evaluate(expresion)};
  },

  async metricas() {
    const m = await cdp.send('Performance.getMetrics');
    return {metricas: Object.fromEntries(m.metrics.map((x) => [x.name, x.value]))};
  },

  async captura({ruta}) {
    await pagina.screenshot({path: ruta});
    return {};
  },

  async ventana({ancho, alto, tactil = false}) {
    await pagina.setViewport({width: ancho, height: alto, isMobile: tactil, hasTouch: tactil,
                              isLandscape: tactil && ancho > alto});
    return {};
  },

  async bloquea({terminan}) {
    // Every request the page's own, not the service worker's (which would fetch around it).
    await pagina.setBypassServiceWorker(true);
    await pagina.setCacheEnabled(false);
    await pagina.setRequestInterception(true);
    pagina.on('request', (r) => {
      if (r.isInterceptResolutionHandled()) return;
      if (terminan.some((t) => r.url().endsWith(t))) r.abort('blockedbyclient');
      else r.continue();
    });
    return {};
  },

  async prefiere({nombre, valor}) {
    await pagina.emulateMediaFeatures([{name: nombre, value: valor}]);
    return {};
  },

  async sin_conexion({si}) {
    await pagina.setOfflineMode(si);
    return {};
  },

  async arbol_accesible() {
    const {nodes} = await cdp.send('Accessibility.getFullAXTree');
    return {nodos: nodes.filter((n) => !n.ignored).map((n) => ({
      rol: n.role && n.role.value,
      nombre: n.name && n.name.value,
      vivo: (n.properties || []).some((p) => p.name === 'live' && p.value.value !== 'off'),
    }))};
  },

  async axe({ruta}) {
    if (!(await pagina.evaluate(() => typeof window.axe !== 'undefined'))) {
      await pagina.addScriptTag({path: ruta});
    }
    const r = await pagina.evaluate(async () => {
      const resultado = await window.axe.run(document);
      return resultado.violations.map((v) => ({
        id: v.id, impacto: v.impact, ayuda: v.help,
        nodos: v.nodes.map((n) => n.target.join(' ')),
      }));
    });
    return {violaciones: r};
  },

  async instalable() {
    const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
    return {errores: installabilityErrors.map((e) => e.errorId)};
  },

  async cierra() {
    if (navegador !== null) await navegador.close();
    navegador = null;
    return {};
  },
};

const lineas = readline.createInterface({input: process.stdin});
for await (const linea of lineas) {
  let respuesta;
  try {
    const peticion = JSON.parse(linea);
    respuesta = Object.assign({ok: true}, await ordenes[peticion.orden](peticion));
  } catch (e) {
    respuesta = {ok: false, error: String(e && e.stack || e)};
  }
  process.stdout.write(JSON.stringify(respuesta) + '\n');
  if (JSON.parse(linea).orden === 'cierra') break;
}
if (navegador !== null) await navegador.close();
