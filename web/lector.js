// lector.js: what the page says to a screen reader. In a live region of the page's own it
// announces what the program says rather than what it draws: the texts of the screen that
// changed (the frames, shades, shadows and the banner's faces left out), a label with its
// value ("El elemento [1][1]: 6") after the other texts, and at every keyboard wait the
// prompt last. A prompt that comes again after a typed answer, with nothing else changed,
// is a refusal, and is said as one ("No válido."); an empty Enter is answered with the
// prompt again. What the visitor types is left to the screen reader's own key echo: its echo
// on the screen is not announced, nor is a typed number when it comes back in the grid. The
// screen's rows, as text without their drawing, are kept in a hidden list of their own for
// browse mode (xterm.js's own rows would be spelled out with every frame character).
//
// The mode is on unless the visitor has turned it off (the choice is kept in localStorage):
// a screen-reader user hears the program from "Iniciar" on without knowing the button, and a
// live region says nothing to anyone else. Turned on, it says the screen as it stands.
//
// While the program writes, the screen is looked at every MiradaMs, and a text is said once
// it has stayed as it is from one look to the next; after the last write, one more look, and
// then no timer at all until the program writes again. Switched off, nothing runs.
'use strict';

(function () {
  // How often the screen is looked at while the program writes, and so how long a text must
  // stay as it is before it is said: a text typed letter by letter (the programmer's name,
  // 75 ms a letter) is said once it is whole, and a part of the screen that keeps changing
  // (the banner's faces, one every 250 ms) holds nothing else back.
  const MiradaMs = 200;
  // How many rows above the cursor a prompt may reach, when its row holds nothing before
  // the cursor (the dimension prompt asks on the two rows above its field).
  const FilasDePregunta = 3;
  // Frames, shades and blocks (U+2500 to U+259F), the square bullet and the smiling faces:
  // drawing, not text.
  const Dibujo = /[\u2500-\u259f\u25a0\u263a\u263b]/;
  const Rechazo = 'No válido.';
  const Guardado = 'compu1-lector';
  const CabeLinea = 512;

  // The runs of text of a row (an array of its cells' characters): parts that are not
  // drawing, split again at three blanks or more. [{desde, hasta, texto}], hasta excluded.
  function tramos(fila) {
    const lista = [];
    let desde = -1;
    let blancos = 0;
    const cierra = (hasta) => {
      if (desde < 0) return;
      const texto = fila.slice(desde, hasta).join('').replace(/\s+/g, ' ').trim();
      if (texto !== '') lista.push({desde, hasta, texto});
      desde = -1;
    };
    for (let x = 0; x <= fila.length; ++x) {
      const c = x < fila.length ? fila[x] : '\u2500';
      if (Dibujo.test(c)) {
        cierra(x);
        blancos = 0;
        continue;
      }
      if (c === ' ') {
        blancos += 1;
        if (blancos === 3) cierra(x - 2);
        continue;
      }
      if (desde < 0) desde = x;
      blancos = 0;
    }
    return lista;
  }

  // The prompt at the cursor: the text before it on its row, or else the texts over the
  // cursor's column on the rows just above. {partes: [[y, tramo]...], texto} or null.
  function preguntaEn(filas, cx, cy) {
    const antes = tramos(filas[cy]).filter((t) => t.desde < cx);
    if (antes.length > 0) {
      const t = antes[antes.length - 1];
      return {partes: [[cy, t]], texto: t.texto};
    }
    const partes = [];
    for (let y = cy - 1; y >= 0 && y >= cy - FilasDePregunta; --y) {
      const t = tramos(filas[y]).find((u) => u.desde <= cx && cx < u.hasta + 2);
      if (!t) break;
      partes.unshift([y, t]);
    }
    if (partes.length === 0) return null;
    return {partes, texto: partes.map(([, t]) => t.texto).join(' ')};
  }

  // A text as the number the program would store for it (a float), or null.
  function numero(texto) {
    if (!/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(texto)) return null;
    return Math.fround(Number(texto));
  }

  function iguales(a, b, desde, hasta) {
    for (let x = desde; x < hasta; ++x) if (a[x] !== b[x]) return false;
    return true;
  }

  // The choice kept at the last visit ('1' on, '0' off), or null.
  function leeGuardado() {
    try {
      return window.localStorage.getItem(Guardado);
    } catch (e) {
      return null;  // storage refused (a private window's settings): the default holds
    }
  }

  window.Compu1Lector = class {
    constructor(terminal, region, lista) {
      this.terminal = terminal;
      this.region = region;
      this.lista = lista;    // the rows for browse mode
      this.activo = false;
      this.previas = null;   // the cells as last said: rows of characters
      this.vistas = null;    // the cells at the last look
      this.pregunta = null;  // the prompt of the last keyboard wait (its text)
      this.entrada = null;   // where the cursor stood at it, {x, y}: the echo goes there
      this.esperando = false; // the program waits for a line, and no Enter has come
      this.tecleado = '';    // what the visitor typed since that wait
      this.eco = null;       // the row of the echo when Enter ended the line: {y, fila}
      this.corre = false;    // a program runs
      this.mirada = 0;       // the timer of the next look
      this.escrito = false;  // written to since the last look
    }

    // Whether the mode was left on (the default) or off at the last visit.
    static guardado() {
      return leeGuardado() !== '0';
    }

    // Turns the mode on or off, and keeps the choice for the next visit.
    activa(activo) {
      this.activo = activo;
      try {
        window.localStorage.setItem(Guardado, activo ? '1' : '0');
      } catch (e) {
        // not kept: the choice lasts this visit
      }
      clearTimeout(this.mirada);
      this.mirada = 0;
      this.previas = null;
      this.vistas = null;
      if (!activo) {
        this.region.replaceChildren();
        this.lista.replaceChildren();
        return;
      }
      // The screen as it stands, and the prompt if the program waits.
      if (this.corre) this.tras(() => this.anuncia(this.esperando));
    }

    // A fresh program on a blank screen.
    empieza() {
      clearTimeout(this.mirada);
      this.mirada = 0;
      this.previas = this.vistas = null;
      this.pregunta = this.entrada = this.eco = null;
      this.esperando = false;
      this.tecleado = '';
      this.corre = true;
      this.region.replaceChildren();
      this.lista.replaceChildren();
    }

    // What the terminal sends for the visitor's keys (typed or tapped), on its way to the
    // program.
    teclea(texto) {
      // As much as a line holds (the program's input buffer takes 512 bytes): a long paste
      // costs nothing here.
      this.tecleado = (this.tecleado + texto).slice(-CabeLinea);
      if (!/[\r\x03\x1a]/.test(texto)) return;
      this.esperando = false;
      const e = this.entrada;
      if (this.activo && e !== null) this.tras(() => { this.eco = {y: e.y, fila: this.filas()[e.y]}; });
    }

    // Whether a run of text is the echo of the visitor's line: on the row of the last wait,
    // from its cursor on, while the line is typed, and after its Enter for as long as those
    // cells show what they showed then (a refused answer, during the tone), not once the
    // program writes there itself.
    esEco(filas, y, t) {
      const e = this.entrada;
      if (e === null || y !== e.y || t.hasta <= e.x) return false;
      if (this.esperando) return true;
      return this.eco !== null && this.eco.y === y && iguales(filas[y], this.eco.fila, Math.max(t.desde, e.x), t.hasta);
    }

    // The program's events (web.js's observa): writes, keyboard waits, the end.
    observa(tipo) {
      if (tipo === 'teclado') this.esperando = true;
      if (tipo === 'fin') this.corre = this.esperando = false;
      if (!this.activo) return;
      if (tipo === 'escribe') {
        this.escrito = true;
        if (this.mirada === 0) this.mirada = setTimeout(() => this.mira(), MiradaMs);
      } else if (tipo === 'teclado') {
        clearTimeout(this.mirada);
        this.mirada = 0;
        this.tras(() => this.anuncia(true));
      } else if (tipo === 'fin') {
        clearTimeout(this.mirada);
        this.mirada = 0;
        this.tras(() => this.anuncia(false, 'Fin del programa.'));
      }
    }

    // f once the terminal has parsed everything written to it.
    tras(f) {
      this.terminal.write('', f);
    }

    // The screen's characters, row by row (a blank for an empty cell).
    filas() {
      const b = this.terminal.buffer.active;
      const filas = [];
      for (let y = 0; y < this.terminal.rows; ++y) {
        const linea = b.getLine(b.viewportY + y);
        const fila = [];
        for (let x = 0; x < this.terminal.cols; ++x) fila.push(linea.getCell(x).getChars() || ' ');
        filas.push(fila);
      }
      return filas;
    }

    // A look while the program writes: what has settled since the last look is said; one
    // more look follows while anything was written since this one.
    mira() {
      this.mirada = 0;
      this.tras(() => {
        if (!this.activo) return;
        const otra = this.escrito;
        this.escrito = false;
        const filas = this.filas();
        const vistas = this.vistas;
        this.vistas = filas;
        if (vistas !== null) {
          // The echo is the visitor's own; the rest, once it has settled.
          const quieto = (y, t) => !this.esEco(filas, y, t) && tramos(vistas[y]).some((u) => u.desde === t.desde && u.texto === t.texto);
          this.di(this.cambios(filas, quieto, null));
        }
        if (otra && this.mirada === 0) this.mirada = setTimeout(() => this.mira(), MiradaMs);
      });
    }

    // The texts that changed since they were last said, each as {y, desde, hasta, texto},
    // those that `vale` lets through; a label (a text ending in a colon) with the text after
    // it on its row as one ("El elemento [1][1]: 6"), after the others. A text that is a
    // labelled value or a typed number again (the grid's copy) is left out. The cells of what
    // is given, or left out, count as said.
    cambios(filas, vale, pregunta) {
      const previas = this.previas || filas.map((f) => f.map(() => ' '));
      const escritos = (this.tecleado.match(/\S+/g) || []).map(numero).filter((n) => n !== null);
      const dePregunta = (y, t) => pregunta !== null && pregunta.partes.some(([py, pt]) => py === y && pt.desde === t.desde);
      const sueltos = [];
      const pares = [];
      const toca = [];
      for (let y = 0; y < filas.length; ++y) {
        const lista = tramos(filas[y]).filter((t) => !dePregunta(y, t));
        for (let i = 0; i < lista.length; ++i) {
          const t = lista[i];
          const nuevo = (u) => !iguales(filas[y], previas[y], u.desde, u.hasta);
          const siguiente = lista[i + 1];
          if (t.texto.endsWith(':') && siguiente && (nuevo(t) || nuevo(siguiente))) {
            i += 1;
            if (!vale(y, t) || !vale(y, siguiente)) continue;
            pares.push({y, desde: t.desde, hasta: siguiente.hasta, texto: t.texto + ' ' + siguiente.texto, valor: siguiente.texto});
          } else if (nuevo(t) && vale(y, t)) {
            sueltos.push(Object.assign({y}, t));
          }
        }
      }
      const valores = new Set(pares.map((p) => p.valor));
      const repetido = (t) => valores.has(t.texto) || (numero(t.texto) !== null && escritos.includes(numero(t.texto)));
      const dichos = sueltos.filter((t) => !repetido(t)).concat(pares);
      for (const t of sueltos.concat(pares)) toca.push(t);
      if (this.previas === null) this.previas = previas;
      for (const t of toca) {
        for (let x = t.desde; x < t.hasta; ++x) this.previas[t.y][x] = filas[t.y][x];
      }
      return dichos.map((t) => t.texto);
    }

    // At a keyboard wait (enEspera) or the end: says what changed since it was last said,
    // and at a wait the prompt last, a refusal first when it is one.
    anuncia(enEspera, final) {
      if (!this.activo) return;
      const filas = this.filas();
      const b = this.terminal.buffer.active;
      const cx = b.cursorX;
      const cy = b.cursorY;
      const aqui = enEspera ? preguntaEn(filas, cx, cy) : null;
      const lineas = this.cambios(filas, () => true, aqui);
      if (enEspera) {
        const linea = this.tecleado;
        // No prompt at the cursor: an empty Enter moved it on, and the same prompt waits.
        const texto = aqui !== null ? aqui.texto : this.pregunta;
        if (lineas.length === 0 && texto !== null && texto === this.pregunta && linea.trim() !== '') {
          lineas.push(Rechazo);
        }
        if (texto !== null) lineas.push(texto);
        this.pregunta = texto;
        this.entrada = {x: cx, y: cy};
        this.tecleado = '';
        this.eco = null;
      }
      if (final) lineas.push(final);
      this.previas = filas.map((f) => f.slice());
      this.vistas = filas;
      this.di(lineas);
    }

    // Into the live region, as a node of its own (an addition, which every screen reader
    // announces, even when it says the same as the one before); the rows for browse mode
    // follow the screen.
    di(lineas) {
      if (lineas.length > 0) {
        const nodo = document.createElement('p');
        nodo.textContent = lineas.join('\n');
        this.region.replaceChildren(nodo);
      }
      const filas = this.vistas || this.filas();
      const nuevas = [];
      for (const fila of filas) {
        const texto = tramos(fila).map((t) => t.texto).join('   ');
        if (texto === '') continue;
        const p = document.createElement('p');
        p.textContent = texto;
        nuevas.push(p);
      }
      this.lista.replaceChildren(...nuevas);
    }
  };

  window.Compu1Lector.tramos = tramos;
  window.Compu1Lector.preguntaEn = preguntaEn;
})();
