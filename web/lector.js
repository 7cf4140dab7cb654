// lector.js: the page's screen-reader mode. Switched on, it keeps the terminal's rows in the
// accessibility tree (xterm.js's screenReaderMode) and announces, in a live region of the
// page's own, what the program says rather than what it draws: the texts of the screen that
// changed (the frames, shades and shadows left out), and at every keyboard wait the prompt
// last. A prompt that comes again with nothing else changed is a refusal, and is announced
// as one. xterm.js's own live region, which would spell out every cell written, frames
// included, is kept from the screen readers.
//
// It works from the terminal's buffer only, when the program writes or waits for a key, so
// it runs nothing while the program waits; switched off, nothing at all.
'use strict';

(function () {
  // Quiet this long after a write, the screen's new texts are announced (the display form
  // shows an element every second; the title screen types a name letter by letter).
  const CalmaMs = 400;
  // How many rows above the cursor a prompt may reach, when its row holds nothing before
  // the cursor (the dimension prompt asks on the two rows above its field).
  const FilasDePregunta = 3;
  // Frames, shades and blocks (U+2500 to U+259F) and the square bullet: drawing, not text.
  const Dibujo = /[\u2500-\u259f\u25a0]/;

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

  function iguales(a, b, desde, hasta) {
    for (let x = desde; x < hasta; ++x) if (a[x] !== b[x]) return false;
    return true;
  }

  window.Compu1Lector = class {
    constructor(terminal, region) {
      this.terminal = terminal;
      this.region = region;
      this.activo = false;
      this.previas = null;  // the rows at the last announcement
      this.pregunta = null; // the prompt of the last keyboard wait
      this.entrada = null;  // where the cursor stood at it: {x, y}, where the echo goes
      this.hablado = false; // something announced since it
      this.calma = 0;
    }

    activa(activo) {
      this.activo = activo;
      this.terminal.options.screenReaderMode = activo;
      clearTimeout(this.calma);
      if (!activo) {
        this.region.textContent = '';
        return;
      }
      const propia = this.terminal.element.querySelector('.live-region');
      if (propia !== null) {
        propia.removeAttribute('aria-live');
        propia.setAttribute('aria-hidden', 'true');
      }
      this.previas = null;
    }

    // A fresh program on a blank screen.
    empieza() {
      clearTimeout(this.calma);
      this.previas = null;
      this.pregunta = null;
      this.entrada = null;
      this.hablado = false;
      this.region.textContent = '';
    }

    // The program's events (web.js's observa): writes, keyboard waits, the end.
    observa(tipo) {
      if (!this.activo) return;
      if (tipo === 'escribe') {
        clearTimeout(this.calma);
        this.calma = setTimeout(() => this.tras(() => this.anuncia(false)), CalmaMs);
      } else if (tipo === 'teclado') {
        clearTimeout(this.calma);
        this.tras(() => this.anuncia(true));
      } else if (tipo === 'fin') {
        clearTimeout(this.calma);
        this.tras(() => this.anuncia(false, 'Fin del programa.'));
      }
    }

    // f once the terminal has parsed everything written to it.
    tras(f) {
      this.terminal.write('', f);
    }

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

    // The prompt at the cursor: the text before it on its row, or else the texts over the
    // cursor's column on the rows just above. {filas: [y...], texto} or null.
    preguntaEn(filas, cx, cy) {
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

    // Whether a run of text between two waits is the echo of what the visitor types: on the
    // row of the last wait, from its cursor on, or where the cursor is now on that row.
    esEco(y, t, cx, cy) {
      const e = this.entrada;
      return e !== null && y === e.y && (t.desde >= e.x || (y === cy && t.desde <= cx && cx <= t.hasta));
    }

    // Says what changed since the last announcement; at a keyboard wait, the prompt last.
    // Between waits, the echo of the keys is left out (the visitor's screen reader says the
    // keys) and left for later.
    anuncia(enEspera, final) {
      if (!this.activo) return;
      const filas = this.filas();
      const b = this.terminal.buffer.active;
      const cx = b.cursorX;
      const cy = b.cursorY;
      const previas = this.previas || filas.map((f) => f.map(() => ' '));
      const pregunta = enEspera ? this.preguntaEn(filas, cx, cy) : null;
      const dePregunta = (y, t) => pregunta !== null && pregunta.partes.some(([py, pt]) => py === y && pt.desde === t.desde);
      const lineas = [];
      const guardadas = filas.map((f) => f.slice());
      for (let y = 0; y < filas.length; ++y) {
        for (const t of tramos(filas[y])) {
          if (iguales(filas[y], previas[y], t.desde, t.hasta) || dePregunta(y, t)) continue;
          if (!enEspera && this.esEco(y, t, cx, cy)) {
            for (let x = t.desde; x < t.hasta; ++x) guardadas[y][x] = previas[y][x];
            continue;
          }
          lineas.push(t.texto);
        }
      }
      if (pregunta !== null) {
        // The same prompt again with nothing said meanwhile: the answer was refused.
        if (lineas.length === 0 && !this.hablado && this.pregunta === pregunta.texto) {
          lineas.push('No válido.');
        }
        lineas.push(pregunta.texto);
        this.pregunta = pregunta.texto;
      }
      if (enEspera) {
        this.entrada = {x: cx, y: cy};
        this.hablado = false;
      } else if (lineas.length > 0) {
        this.hablado = true;
      }
      if (final) lineas.push(final);
      this.previas = guardadas;
      if (lineas.length > 0) this.region.textContent = lineas.join('\n');
    }
  };
})();
