// navegador_ayuda.mjs: drives the page of compu1 in a real browser, for the browser tests and
// the benchmark (tests/navegador_comun.py). One engine a session, chosen at "abre":
//   chromium  Debian's Chromium, headless, through puppeteer-core (the DevTools protocol);
//   firefox   Debian's Firefox ESR, headless, through puppeteer-core over WebDriver BiDi;
//   webkit    WebKitGTK's MiniBrowser, through Debian's WebKitWebDriver and selenium-webdriver
//             (classic WebDriver), on the X display that the caller gives in DISPLAY.
// Every order below works in every engine, except those marked with the engines they need.
// One request a line on standard input, one answer a line on standard output, both JSON:
//   {"orden": "abre", "motor": M, "ejecutable": PATH, "url": URL, "ancho": W, "alto": H,
//    "textos": B, "estrangula": B, "barras": B, "lector": B, "audible": B}
//          textos false: writes without their text; estrangula true (chromium): the browser's
//          own throttling of hidden tabs' timers left on, as a user's browser has it; barras
//          true (chromium): scrollbars shown, as a visitor's browser shows them; lector true
//          (chromium, firefox): a window on the X display of DISPLAY, with the accessibility
//          that a screen reader there (tests/orca_comun.py) reads, the page its only content;
//          audible true (chromium, firefox): the sound not muted, for a recording of the
//          private sound server that PULSE_SERVER names
//   {"orden": "recarga"}                           the page loaded again
//   {"orden": "pid"}                               the browser's process (webkit: its driver's)
//   {"orden": "pulsa", "selector": CSS}            a real click (a user's gesture)
//   {"orden": "espera_teclado", "n": N, "segundos": S}
//                                                  until the program has come to its Nth
//                                                  keyboard wait (from 1), then the screen
//   {"orden": "pantalla"}                          the terminal's cells and cursor, once it
//                                                  has parsed everything written to it
//   {"orden": "teclea", "teclas": [KEY, ...]}      keys pressed on the focused element: a text
//                                                  typed, or {"tecla": NAME} pressed
//                                                  ("Enter", "ArrowUp", "Control+z" ...)
//   {"orden": "espera_estado", "estado": E, "segundos": S}
//   {"orden": "eventos", "desde": K}               what the page observed, from the Kth on
//   {"orden": "evalua", "expresion": JS}           a JavaScript expression's value (a promise
//                                                  is awaited)
//   {"orden": "oculta"}                            (chromium, firefox) another tab brought to
//                                                  the front: the page's is hidden
//   {"orden": "muestra"}                           (chromium, firefox) the page's tab in front
//   {"orden": "metricas"}                          (chromium) the DevTools protocol's
//                                                  Performance metrics
//   {"orden": "ventana", "ancho": W, "alto": H, "tactil": B}
//                                                  (chromium) the viewport's size; tactil: a
//                                                  phone's (touch, mobile, landscape when wider)
//   {"orden": "toca", "selector": CSS}             (chromium) a tap on the touch screen that
//                                                  "ventana" with tactil gave
//   {"orden": "bloquea", "terminan": [SUFFIX, ...]}
//                                                  (chromium) requests whose URL ends so fail
//                                                  from now
//   {"orden": "sin_conexion", "si": B}             (chromium) the network off (true) or on
//   {"orden": "prefiere", "nombre": N, "valor": V} (chromium) a media feature as the
//                                                  visitor's browser would say it (prefers-...)
//   {"orden": "arbol_accesible"}                   (chromium) the DevTools protocol's
//                                                  accessibility tree: its nodes' roles and names
//   {"orden": "axe", "ruta": PATH}                 (chromium) axe-core (from PATH) run on the
//                                                  page: its violations
//   {"orden": "instalable"}                        (chromium) why the page cannot be installed
//                                                  as an app (an empty list when it can)
//   {"orden": "captura", "ruta": PATH}
//   {"orden": "cierra"}
// An answer is {"ok": true, ...} or {"ok": false, "error": TEXT}.
//
// The page is watched through the hook it offers (window.compu1_observa, read when the
// program starts): every write to the terminal (its text and time), every keyboard wait, every
// change of the speaker as scheduled on the audio clock, the end; and the time of every
// click. The watcher is put in the page each time it has loaded, before anything is pressed.
import {createRequire} from 'node:module';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const modulos = process.env.COMPU1_NODE_MODULES;
const require = createRequire(path.join(modulos, 'compu1_ayuda.js'));

const Carga = 30000;  // ms for the page to be ready

// Put in the page: collects what it reports (the writes with their text, or only their
// times and lengths) and counts the keyboard waits, which espera_teclado waits for inside the
// page. Done once a document.
function observador(conTextos) {
  if (window.__compu1_eventos) return;
  const eventos = [];
  const texto = new TextDecoder();
  const avisados = [];  // {n, resuelve}
  window.__compu1_eventos = eventos;
  window.__compu1_esperas = 0;
  window.__compu1_espera = (n, ms) => new Promise((resuelve) => {
    if (window.__compu1_esperas >= n) return resuelve(true);
    const a = {n, resuelve};
    avisados.push(a);
    setTimeout(() => { avisados.splice(avisados.indexOf(a) >>> 0, 1); resuelve(false); }, ms);
  });
  window.compu1_observa = (tipo, d) => {
    if (tipo === 'escribe') {
      const e = conTextos ? {tipo, t: d.t, texto: texto.decode(d.datos)}
                          : {tipo, t: d.t, bytes: d.datos.length};
      if (d.reloj !== undefined && d.reloj !== null) e.reloj = d.reloj;
      eventos.push(e);
      return;
    }
    eventos.push(Object.assign({tipo}, d));
    if (tipo !== 'teclado') return;
    window.__compu1_esperas += 1;
    for (let i = avisados.length - 1; i >= 0; --i) {
      if (avisados[i].n <= window.__compu1_esperas) avisados.splice(i, 1)[0].resuelve(true);
    }
  };
  document.addEventListener('click', (e) => {
    eventos.push({tipo: 'click', t: e.timeStamp, id: e.target && e.target.id});
  }, true);
}

// Read in the page: the terminal's cells, once it has parsed all it was given.
async function leePantalla() {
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
}

// A call of a page function with JSON arguments, as an expression.
const llamada = (f, ...args) => `(${f.toString()})(${args.map((a) => JSON.stringify(a)).join(',')})`;

// A fresh Chromium profile that offers no translation: the page is in Spanish, and the
// offer's alert would be the first thing a screen reader says.
function perfilSinTraductor() {
  const carpeta = fs.mkdtempSync(path.join(os.tmpdir(), 'compu1_perfil_'));
  fs.mkdirSync(path.join(carpeta, 'Default'));
  fs.writeFileSync(path.join(carpeta, 'Default', 'Preferences'),
                   JSON.stringify({translate: {enabled: false}}));
  return carpeta;
}

function noEn(motor, orden) {
  return new Error(`la orden ${orden} no existe en ${motor}`);
}

// ---- Chromium and Firefox: puppeteer-core ------------------------------------------------------

class ConPuppeteer {
  constructor(motor) {
    this.motor = motor;
    this.puppeteer = require('puppeteer-core');
  }

  async abre({ejecutable, url, ancho, alto, estrangula, barras, lector, audible}) {
    const ventana = lector ? {headless: false, userDataDir: perfilSinTraductor()} : {headless: true};
    if (this.motor === 'chromium') {
      const argumentos = [
        '--disable-gpu', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--no-first-run', '--disable-quic',
      ];
      // Muted (puppeteer's own default too) unless what it plays is to be recorded from the
      // private sound server.
      if (!audible) argumentos.push('--mute-audio');
      // Chromium's sandbox does not start as root; a user's browser keeps it.
      if (process.getuid && process.getuid() === 0) argumentos.push('--no-sandbox');
      // A screen reader's: the page in a window of its own (no address bar to hold the
      // focus), its accessibility on from the start.
      if (lector) {
        argumentos.push('--force-renderer-accessibility', '--app=' + url, '--window-position=0,0',
                        `--window-size=${ancho},${alto}`);
      }
      // puppeteer turns the throttling of hidden tabs off; a user's browser has it.
      const sinEstrangular = ['--disable-background-timer-throttling',
        '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding'];
      // puppeteer hides the scrollbars; a visitor's browser shows them.
      const sinBarras = barras ? ['--hide-scrollbars'] : [];
      this.navegador = await this.puppeteer.launch(Object.assign({
        executablePath: ejecutable, args: argumentos,
        ignoreDefaultArgs: (estrangula ? sinEstrangular : []).concat(
            sinBarras, audible ? ['--mute-audio'] : []),
      }, ventana));
    } else {
      this.navegador = await this.puppeteer.launch({
        browser: 'firefox', executablePath: ejecutable, headless: !lector,
        args: lector ? [`--width=${ancho}`, `--height=${alto}`] : [],
        extraPrefsFirefox: audible ? {} : {'media.volume_scale': '0.0'},
      });
    }
    this.pagina = (await this.navegador.pages())[0] || await this.navegador.newPage();
    if (!lector) await this.pagina.setViewport({width: ancho, height: alto});
    await this.pagina.goto(url);
    // The keys go where the window's focus is: in the page, not in the address bar.
    if (lector) await this.pagina.bringToFront();
    if (this.motor === 'chromium') {
      this.cdp = await this.pagina.createCDPSession();
      await this.cdp.send('Performance.enable');
    }
  }

  async recarga() { await this.pagina.reload(); }
  async evalua(expresion) { return this.pagina.evaluate(expresion); }
  async pulsa(selector) { await this.pagina.click(selector); }
  pid() { return this.navegador.process().pid; }

  async teclea(teclas) {
    const teclado = this.pagina.keyboard;
    for (const k of teclas) {
      if (typeof k === 'string') {
        await teclado.type(k);
        continue;
      }
      const partes = k.tecla.split('+');
      const tecla = partes.pop();
      for (const m of partes) await teclado.down(m);
      await teclado.press(tecla);
      for (const m of partes.reverse()) await teclado.up(m);
    }
  }

  async oculta() {
    this.otra = this.otra || await this.navegador.newPage();
    await this.otra.bringToFront();
  }

  async muestra() { await this.pagina.bringToFront(); }

  async metricas() {
    const m = await this.devtools('metricas').send('Performance.getMetrics');
    return Object.fromEntries(m.metrics.map((x) => [x.name, x.value]));
  }

  // The DevTools protocol's session, for the orders that only Chromium has.
  devtools(orden) {
    if (!this.cdp) throw noEn(this.motor, orden);
    return this.cdp;
  }

  async ventana({ancho, alto, tactil = false}) {
    this.devtools('ventana');
    await this.pagina.setViewport({width: ancho, height: alto, isMobile: tactil, hasTouch: tactil,
                                   isLandscape: tactil && ancho > alto});
  }

  async toca({selector}) {
    this.devtools('toca');
    await this.pagina.tap(selector);
  }

  async bloquea({terminan}) {
    this.devtools('bloquea');
    // Every request the page's own, not the service worker's (which would fetch around it).
    await this.pagina.setBypassServiceWorker(true);
    await this.pagina.setCacheEnabled(false);
    await this.pagina.setRequestInterception(true);
    this.pagina.on('request', (r) => {
      if (r.isInterceptResolutionHandled()) return;
      if (terminan.some((t) => r.url().endsWith(t))) r.abort('blockedbyclient');
      else r.continue();
    });
  }

  async prefiere({nombre, valor}) {
    this.devtools('prefiere');
    await this.pagina.emulateMediaFeatures([{name: nombre, value: valor}]);
  }

  async sin_conexion({si}) {
    this.devtools('sin_conexion');
    await this.pagina.setOfflineMode(si);
  }

  async arbol_accesible() {
    const {nodes} = await this.devtools('arbol_accesible').send('Accessibility.getFullAXTree');
    return {nodos: nodes.filter((n) => !n.ignored).map((n) => ({
      rol: n.role && n.role.value,
      nombre: n.name && n.name.value,
      vivo: (n.properties || []).some((p) => p.name === 'live' && p.value.value !== 'off'),
    }))};
  }

  async axe({ruta}) {
    this.devtools('axe');
    if (!(await this.pagina.evaluate(() => typeof window.axe !== 'undefined'))) {
      await this.pagina.addScriptTag({path: ruta});
    }
    const r = await this.pagina.evaluate(async () => {
      const resultado = await window.axe.run(document);
      return resultado.violations.map((v) => ({
        id: v.id, impacto: v.impact, ayuda: v.help,
        nodos: v.nodes.map((n) => n.target.join(' ')),
      }));
    });
    return {violaciones: r};
  }

  async instalable() {
    const {installabilityErrors} =
      await this.devtools('instalable').send('Page.getInstallabilityErrors');
    return {errores: installabilityErrors.map((e) => e.errorId)};
  }

  async captura(ruta) { await this.pagina.screenshot({path: ruta}); }
  async cierra() { await this.navegador.close(); }
}

// ---- WebKitGTK: WebKitWebDriver and selenium-webdriver ------------------------------------------

// puppeteer's key names, as classic WebDriver's key codes.
function teclasWebDriver(Key) {
  const t = {
    Enter: Key.ENTER, Backspace: Key.BACK_SPACE, Tab: Key.TAB, Escape: Key.ESCAPE,
    Delete: Key.DELETE, Insert: Key.INSERT, Home: Key.HOME, End: Key.END,
    PageUp: Key.PAGE_UP, PageDown: Key.PAGE_DOWN, ArrowUp: Key.ARROW_UP,
    ArrowDown: Key.ARROW_DOWN, ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT,
    Control: Key.CONTROL, Shift: Key.SHIFT, Alt: Key.ALT, Meta: Key.META, Space: ' ',
  };
  for (let i = 1; i <= 12; ++i) t['F' + i] = Key['F' + i];
  return t;
}

function puertoLibre() {
  return new Promise((resuelve, rechaza) => {
    const s = net.createServer();
    s.once('error', rechaza);
    s.listen(0, '127.0.0.1', () => {
      const {port} = s.address();
      s.close(() => resuelve(port));
    });
  });
}

class ConWebDriver {
  constructor() {
    this.motor = 'webkit';
    this.selenium = require('selenium-webdriver');
    this.teclas = teclasWebDriver(this.selenium.Key);
  }

  // ejecutable: WebKitWebDriver; the browser it runs is MiniBrowser, from COMPU1_MINIBROWSER.
  async abre({ejecutable, url, ancho, alto}) {
    const puerto = await puertoLibre();
    this.driver = spawn(ejecutable, ['--port=' + puerto, '--host=127.0.0.1'],
                        {stdio: ['ignore', 'ignore', 'inherit']});
    const servidor = `http://127.0.0.1:${puerto}`;
    const plazo = Date.now() + 10000;
    for (;;) {
      try {
        const r = await fetch(servidor + '/status');
        if (r.ok) break;
      } catch (e) {
        if (Date.now() > plazo) throw new Error('WebKitWebDriver no responde en ' + servidor);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    const capacidades = {
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': {binary: process.env.COMPU1_MINIBROWSER, args: ['--automation']},
    };
    this.sesion = await new this.selenium.Builder().usingServer(servidor)
      .withCapabilities(capacidades).build();
    await this.sesion.manage().setTimeouts({script: 300000, pageLoad: Carga});
    await this.sesion.manage().window().setRect({x: 0, y: 0, width: ancho, height: alto});
    await this.sesion.get(url);
  }

  async recarga() { await this.sesion.navigate().refresh(); }
  async evalua(expresion) { return this.sesion.executeScript(`return (${expresion});`); }
  async pulsa(selector) { await this.sesion.findElement(this.selenium.By.css(selector)).click(); }
  pid() { return this.driver.pid; }

  async teclea(teclas) {
    for (const k of teclas) {
      const acciones = this.sesion.actions();
      if (typeof k === 'string') {
        await acciones.sendKeys(k).perform();
        continue;
      }
      const partes = k.tecla.split('+').map((p) => {
        if (!(p in this.teclas) && p.length !== 1) throw new Error('tecla desconocida: ' + p);
        return this.teclas[p] || p;
      });
      const tecla = partes.pop();
      for (const m of partes) acciones.keyDown(m);
      acciones.keyDown(tecla).keyUp(tecla);
      for (const m of partes.reverse()) acciones.keyUp(m);
      await acciones.perform();
    }
  }

  async oculta() { throw noEn(this.motor, 'oculta'); }
  async muestra() { throw noEn(this.motor, 'muestra'); }
  async metricas() { throw noEn(this.motor, 'metricas'); }

  async captura(ruta) {
    fs.writeFileSync(ruta, Buffer.from(await this.sesion.takeScreenshot(), 'base64'));
  }

  async cierra() {
    try {
      await this.sesion.quit();
    } finally {
      this.driver.kill();
    }
  }
}

// ---- The orders ---------------------------------------------------------------------------------

let motor = null;
let conTextos = true;

// Once the page has loaded: ready to start, and watched.
async function lista() {
  const plazo = Date.now() + Carga;
  while (await motor.evalua('document.body.dataset.estado') === 'cargando') {
    if (Date.now() > plazo) throw new Error('la página no llegó a estar lista');
    await new Promise((r) => setTimeout(r, 50));
  }
  await motor.evalua(llamada(observador, conTextos));
}

async function propia(orden, p) {
  if (typeof motor[orden] !== 'function') throw noEn(motor.motor, orden);
  return await motor[orden](p) || {};
}

const ordenes = {
  async abre(p) {
    conTextos = p.textos !== false;
    motor = p.motor === 'webkit' ? new ConWebDriver() : new ConPuppeteer(p.motor || 'chromium');
    await motor.abre(p);
    await lista();
    return {};
  },

  // The page loaded afresh: a program that ran is gone, the next press starts a new one.
  async recarga() {
    await motor.recarga();
    await lista();
    return {};
  },

  // The browser's own process, for the benchmark to add up its processes' CPU time.
  async pid() { return {pid: motor.pid()}; },

  async pulsa({selector}) {
    await motor.pulsa(selector);
    return {};
  },

  // Waited for in the page a second at a time: a promise that a protocol leaves pending
  // for long is not needed, and a page that stops answering shows as such.
  async espera_teclado({n, segundos}) {
    const plazo = Date.now() + segundos * 1000;
    let llegada = false;
    while (!llegada && Date.now() < plazo) {
      llegada = await motor.evalua(`window.__compu1_espera(${n}, ${Math.min(1000, Math.max(1, plazo - Date.now()))})`);
    }
    const esperas = await motor.evalua('window.__compu1_esperas');
    if (!llegada) return {llegada: false, esperas};
    return Object.assign({llegada: true, esperas}, await ordenes.pantalla());
  },

  async pantalla() { return motor.evalua(llamada(leePantalla)); },

  async teclea({teclas}) {
    await motor.teclea(teclas);
    return {};
  },

  async espera_estado({estado, segundos}) {
    const plazo = Date.now() + segundos * 1000;
    for (;;) {
      if (await motor.evalua('document.body.dataset.estado') === estado) return {llegado: true};
      if (Date.now() > plazo) return {llegado: false};
      await new Promise((r) => setTimeout(r, 50));
    }
  },

  async eventos({desde}) {
    return {eventos: await motor.evalua(`window.__compu1_eventos.slice(${desde | 0})`)};
  },

  async evalua({expresion}) { return {valor: await motor.evalua(expresion)}; },

  async oculta() {
    await motor.oculta();
    return {};
  },

  async muestra() {
    await motor.muestra();
    return {};
  },

  async metricas() { return {metricas: await motor.metricas()}; },

  // Orders of one engine alone (ConPuppeteer's, for Chromium): passed on as they come.
  ventana: (p) => propia('ventana', p),
  toca: (p) => propia('toca', p),
  bloquea: (p) => propia('bloquea', p),
  prefiere: (p) => propia('prefiere', p),
  sin_conexion: (p) => propia('sin_conexion', p),
  arbol_accesible: (p) => propia('arbol_accesible', p),
  axe: (p) => propia('axe', p),
  instalable: (p) => propia('instalable', p),

  async captura({ruta}) {
    await motor.captura(ruta);
    return {};
  },

  async cierra() {
    if (motor !== null) await motor.cierra();
    motor = null;
    return {};
  },
};

const lineas = readline.createInterface({input: process.stdin});
for await (const linea of lineas) {
  let respuesta;
  let orden = null;
  try {
    const peticion = JSON.parse(linea);
    orden = peticion.orden;
    if (!(orden in ordenes)) throw new Error('orden desconocida: ' + orden);
    respuesta = Object.assign({ok: true}, await ordenes[orden](peticion));
  } catch (e) {
    respuesta = {ok: false, error: String(e && e.stack || e)};
  }
  process.stdout.write(JSON.stringify(respuesta) + '\n');
  if (orden === 'cierra') break;
}
if (motor !== null) await motor.cierra();
