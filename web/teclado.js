// teclado.js: the calculator's own keys on a touch screen. Everything the program asks for
// (an option, a count, a real number, the S that ends a result) is typed with these: the
// digits, the point, the signs, the exponent's E, a blank (numbers may share a line),
// Backspace and Enter, and the capital S; one more key opens the device's own keyboard for
// anything else. A key sends what the keyboard's key sends, through the terminal's own input
// (xterm.js's input()), so that it reaches the program by the same path and type-ahead as a
// typed key; the soft keyboard, with its composition faults, is needed for none of them.
//
// Beside the keys, the line being typed, large: upright, the 80 columns across a phone's width
// leave the screen's own text too small to read. Both show only where the pointer is coarse
// (the style sheet decides); elsewhere this does nothing.
'use strict';

(function () {
  // The keys, row by row: what each shows, what it sends (null: the device's keyboard), its
  // name for a screen reader where what it shows is not a word, and how many columns it takes.
  const Teclas = [
    [{k: '7'}, {k: '8'}, {k: '9'}, {k: '\u232b', envia: '\x7f', nombre: 'Borrar'}],
    [{k: '4'}, {k: '5'}, {k: '6'}, {k: '-', nombre: 'Menos'}],
    [{k: '1'}, {k: '2'}, {k: '3'}, {k: '+', nombre: 'Más'}],
    [{k: '0'}, {k: '.', nombre: 'Punto'}, {k: 'E'}, {k: '\u2423', envia: ' ', nombre: 'Blanco'}],
    [{k: 'S'}, {k: '\u2328', envia: null, nombre: 'Teclado del dispositivo'},
     {k: 'Intro', envia: '\r', columnas: 2}],
  ];
  const Tactil = '(pointer: coarse)';
  // A monospace letter's width, in ems (DejaVu Sans Mono's advance).
  const AnchoDeLetra = 0.602;

  window.Compu1Teclado = class {
    constructor(terminal, contenedor, linea) {
      this.terminal = terminal;
      this.linea = linea;
      this.tactil = window.matchMedia(Tactil);
      this.pendiente = false;
      for (const fila of Teclas) {
        for (const t of fila) {
          const boton = document.createElement('button');
          boton.type = 'button';
          boton.textContent = t.k;
          boton.dataset.tecla = t.k;
          if (t.nombre) boton.setAttribute('aria-label', t.nombre);
          if (t.columnas) boton.style.gridColumn = 'span ' + t.columnas;
          const envia = t.envia === undefined ? t.k : t.envia;
          boton.dataset.envia = envia === null ? '' : envia;
          // A tap keeps the focus where it is (on the screen, whose ring says it has the keys).
          boton.addEventListener('pointerdown', (e) => e.preventDefault());
          boton.addEventListener('click', () => (envia === null ? this.abreTeclado() : this.envia(envia)));
          contenedor.appendChild(boton);
        }
      }
      this.cambia();
      this.tactil.addEventListener('change', () => this.cambia());
    }

    // Where the keypad is shown, focusing the screen does not open the soft keyboard.
    cambia() {
      const t = this.terminal.textarea;
      if (this.tactil.matches) t.setAttribute('inputmode', 'none');
      else t.removeAttribute('inputmode');
    }

    // A key, as the keyboard would send it.
    envia(texto) {
      if (this.tactil.matches) this.terminal.textarea.setAttribute('inputmode', 'none');
      this.terminal.input(texto, true);
    }

    // The device's own keyboard, for anything else: the screen focused with a text keyboard.
    abreTeclado() {
      const t = this.terminal.textarea;
      t.setAttribute('inputmode', 'text');
      t.blur();
      this.terminal.focus();
    }

    // The program's events: after a write or at a wait, the line shown again (once a frame).
    observa(tipo) {
      if (!this.tactil.matches || this.pendiente || (tipo !== 'escribe' && tipo !== 'teclado')) return;
      this.pendiente = true;
      requestAnimationFrame(() => this.terminal.write('', () => {
        this.pendiente = false;
        this.muestraLinea();
      }));
    }

    // The texts before the cursor on its row (the prompt and what is being typed), or, where
    // its row has none, the prompt on the rows above it.
    muestraLinea() {
      const b = this.terminal.buffer.active;
      const cx = b.cursorX;
      const cy = b.cursorY;
      const filas = [];
      for (let y = 0; y < this.terminal.rows; ++y) {
        const l = b.getLine(b.viewportY + y);
        const fila = [];
        for (let x = 0; x < this.terminal.cols; ++x) fila.push(l.getCell(x).getChars() || ' ');
        filas.push(fila);
      }
      const antes = Compu1Lector.tramos(filas[cy]).filter((t) => t.desde < cx).map((t) => t.texto);
      let texto = antes.join(' ');
      if (texto === '') {
        const p = Compu1Lector.preguntaEn(filas, cx, cy);
        texto = p === null ? '' : p.texto;
      }
      // Its end, where it is longer than the box is wide: that is where the typing goes.
      const caben = Math.max(8, Math.floor(this.linea.clientWidth / (AnchoDeLetra * parseFloat(getComputedStyle(this.linea).fontSize))) - 2);
      this.linea.textContent = texto.length > caben ? '\u2026' + texto.slice(texto.length - caben + 1) : texto;
    }
  };
})();
