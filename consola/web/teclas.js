// teclas.js: the keys typed and not yet read. The page passes in what its terminal sends for
// the keys, through one entry, the program's teclea(text) (Compu1Teclas.teclea): Enter as CR,
// Backspace as DEL, a letter as its UTF-8 bytes, an arrow or a function key as its escape
// sequence, as a terminal sends them. Anything else that types for the visitor (a keypad
// of its own) sends through the same entry, as text. The keyboard decoder of the console
// layer makes keys of the bytes, as on the real terminal. Ctrl-C (byte 3) ends the program
// at once, whatever is queued before it, as the interrupt does on a terminal.

var LibraryCompu1Teclas = {
  $Compu1Teclas__deps: ['$Compu1Reloj', '$Compu1Constantes'],
  $Compu1Teclas: {
    // The ring holds this many bytes, as a terminal's input buffer holds 4 KB. What a paste
    // brings beyond it is dropped.
    CabenBytes: 4096,
    bytes: null,         // the ring (a Uint8Array), made at start
    primero: 0,          // where the oldest byte not read stands in it
    cuantos: 0,          // how many bytes it holds
    descartados: 0,      // bytes dropped because the ring was full, since the start
    lectura: null,       // the read that waits: {despierta, temporizador}
    interrumpido: false, // Ctrl-C typed: every read from now on says so
    cerrado: false,      // the program has ended: no key is taken
    codificador: null,
    // Called at every key that comes (the speaker wakes its context at it), and at Ctrl-C.
    alTeclear: null,
    alInterrumpir: null,

    arranca: function(alTeclear, alInterrumpir) {
      Compu1Teclas.codificador = new TextEncoder();
      Compu1Teclas.bytes = new Uint8Array(Compu1Teclas.CabenBytes);
      Compu1Teclas.alTeclear = alTeclear;
      Compu1Teclas.alInterrumpir = alInterrumpir;
    },

    // What is queued and what was dropped, for the page's tests.
    pendientes: function() {
      return {bytes: Compu1Teclas.cuantos, descartados: Compu1Teclas.descartados};
    },

    // Whether the program waits for a key now.
    leyendo: function() { return Compu1Teclas.lectura !== null; },

    // The one entry of typed text. The read that waits gets the first byte once the caller
    // has finished with its event.
    teclea: function(texto) {
      if (Compu1Teclas.cerrado || Compu1Teclas.interrumpido) return;
      var b = Compu1Teclas.codificador.encode(texto);
      if (b.indexOf(3) >= 0) return Compu1Teclas.interrumpe();
      Compu1Teclas.encola(b);
      Compu1Teclas.alTeclear();
      var l = Compu1Teclas.lectura;
      if (l === null || Compu1Teclas.cuantos === 0) return;
      Compu1Teclas.lectura = null;
      Compu1Reloj.cancela(l.temporizador);
      queueMicrotask(function() { l.despierta(Compu1Teclas.saca()); });
    },

    // Into the ring, as much as fits; the rest is counted and dropped.
    encola: function(b) {
      var caben = Compu1Teclas.CabenBytes - Compu1Teclas.cuantos;
      var n = Math.min(caben, b.length);
      var fin = (Compu1Teclas.primero + Compu1Teclas.cuantos) % Compu1Teclas.CabenBytes;
      var hastaElFinal = Math.min(n, Compu1Teclas.CabenBytes - fin);
      Compu1Teclas.bytes.set(b.subarray(0, hastaElFinal), fin);
      Compu1Teclas.bytes.set(b.subarray(hastaElFinal, n), 0);
      Compu1Teclas.cuantos += n;
      Compu1Teclas.descartados += b.length - n;
    },

    saca: function() {
      var b = Compu1Teclas.bytes[Compu1Teclas.primero];
      Compu1Teclas.primero = (Compu1Teclas.primero + 1) % Compu1Teclas.CabenBytes;
      Compu1Teclas.cuantos -= 1;
      return b;
    },

    // Ctrl-C: what is queued is dropped, the read that waits ends now with the news, and so
    // does whatever else holds the program (alInterrumpir).
    interrumpe: function() {
      Compu1Teclas.interrumpido = true;
      Compu1Teclas.cuantos = 0;
      var l = Compu1Teclas.lectura;
      Compu1Teclas.lectura = null;
      if (l !== null) {
        Compu1Reloj.cancela(l.temporizador);
        queueMicrotask(function() { l.despierta(Compu1Constantes.Interrumpido); });
      }
      Compu1Teclas.alInterrumpir();
    },

    // The next byte, to despierta: at once when one is queued, else when it comes; SinByte
    // once esperaMs have passed (never with a negative esperaMs); FinDeEntrada once the
    // program has ended; Interrumpido once Ctrl-C was typed.
    lee: function(esperaMs, despierta) {
      if (Compu1Teclas.interrumpido) return despierta(Compu1Constantes.Interrumpido);
      if (Compu1Teclas.cuantos > 0) return despierta(Compu1Teclas.saca());
      if (Compu1Teclas.cerrado) return despierta(Compu1Constantes.FinDeEntrada);
      var l = {despierta: despierta, temporizador: 0};
      if (esperaMs >= 0) {
        l.temporizador = Compu1Reloj.temporiza(function() {
          Compu1Teclas.lectura = null;
          despierta(Compu1Constantes.SinByte);
        }, esperaMs);
      }
      Compu1Teclas.lectura = l;
    },

    // The program has ended: the read that waits (there is none as a rule) is dropped.
    cierra: function() {
      Compu1Teclas.cerrado = true;
      var l = Compu1Teclas.lectura;
      Compu1Teclas.lectura = null;
      if (l) Compu1Reloj.cancela(l.temporizador);
    },
  },
};

mergeInto(LibraryManager.library, LibraryCompu1Teclas);
