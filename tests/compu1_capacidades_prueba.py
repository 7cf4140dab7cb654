"""The real program on other terminals than a UTF-8 xterm of 256 colours.

- LANG=C and TERM=xterm, read by an emulator in 8-bit mode (pyte without UTF-8): at every
  keyboard wait each cell is the driver's as such a terminal can show it: ASCII as it is, the
  lines from DEC's set (single where the screen has double), the shade as its checker-board,
  an accented letter as its base letter, anything else as a printable ASCII character; the
  colours in 8, with bold for the bright foregrounds. A Latin-1 á typed at the menu arrives as
  the á the driver reads from UTF-8. Nothing the program sends holds a byte 0x80-0x9F or a
  control byte outside the renderer's own sequences, and the terminal is given back in ASCII.
- TERM=linux in UTF-8: every glyph exact, the colours in 8 with bold.
- TERM=dumb, TERM unset, or dumb with the standard output in a file: one line on standard
  error, status 1, nothing else written and the terminal's modes untouched.

The sessions run side by side, each in a thread of its own, from the start of the module.
"""
import concurrent.futures
import os
import re
import sys
import tempfile
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import (COMPU1, DRIVER, OTRA_ESPERA_S, PRIMERA_ESPERA_S, Sesion,  # noqa: E402
                       corre_driver, lineas, numero_de_color, stty)

# ---- What an 8-colour terminal without UTF-8 can show ---------------------------------------

# DEC Special Graphics as the emulator shows it: the checker-board and the single lines.
TABLERO = "▒"
LINEAS_DEC = set("─│┌┐└┘├┤┬┴┼")


def linea_sencilla(glifo):
    """A box-drawing glyph as the DEC set can draw it: the same shape in single lines."""
    nombre = unicodedata.name(glifo)
    if "LIGHT" in nombre:
        return glifo
    nombre = nombre.replace(" DOUBLE", "").replace(" SINGLE", "")
    return unicodedata.lookup(nombre.replace("BOX DRAWINGS ", "BOX DRAWINGS LIGHT "))


def glifo_sin_utf8(glifo):
    """What the terminal should show for a code page glyph: a character, or None when any
    printable ASCII character (or DEC glyph) will do."""
    if " " <= glifo <= "~":
        return glifo
    if unicodedata.name(glifo, "").startswith("BOX DRAWINGS"):
        return linea_sencilla(glifo)
    if glifo in "░▒▓":
        return TABLERO
    base = unicodedata.normalize("NFD", glifo)[0]
    if base != glifo and " " <= base <= "~":
        return base  # an accented letter: its letter
    return None


def coincide_glifo(esperado, visto):
    if esperado is None:
        return (" " < visto <= "~") or visto in LINEAS_DEC or visto in "◆·°±≤≥π£"
    return esperado == visto


def celdas_ocho(pantalla):
    """Rows of (glyph, foreground 0-7, background 0-7, bold) as the emulator shows them."""
    return tuple(tuple((c.data, numero_de_color(c.fg), numero_de_color(c.bg), c.bold)
                       for c in (pantalla.buffer[y][x] for x in range(80))) for y in range(25))


def esperadas_ocho(modelo, utf8):
    """The driver's cells as an 8-colour terminal shows them: (glyph or None, foreground,
    background, bold)."""
    return tuple(tuple((g if utf8 else glifo_sin_utf8(g), t & 7, f, t >= 8) for g, t, f in fila)
                 for fila in modelo.celdas())


def distintas(esperadas, vistas):
    malas = []
    for y in range(25):
        for x in range(80):
            e, v = esperadas[y][x], vistas[y][x]
            if not (coincide_glifo(e[0], v[0]) and e[1:] == v[1:]):
                malas.append("(%d, %d) %r / %r" % (x + 1, y + 1, e, v))
    return malas


# The escape sequences the renderer sends (moves, erases, colours), with the designations of
# G0; and the control bytes a frame may hold.
SECUENCIAS = re.compile(rb"\x1b\[[0-9;?]*[ABCDGHJKXdmhn]|\x1bD|\x1b\([0B]")


def controles(datos, utf8):
    """The bytes (or, in UTF-8, the characters) that a terminal takes as control codes,
    outside the renderer's own sequences: C1 (0x80-0x9F), C0 other than CR, LF, TAB and BS,
    DEL, and ESC anywhere else. A list of (offset, bytes)."""
    limpio = SECUENCIAS.sub(lambda m: b"\0" * len(m.group()), datos)
    texto = limpio.decode("utf-8") if utf8 else limpio.decode("latin-1")
    malos = []
    for i, ch in enumerate(texto):
        if ch == "\0":
            continue
        b = ord(ch)
        if (b < 0x20 and ch not in "\r\n\t\b") or 0x7F <= b <= 0x9F:
            malos.append((i, texto[max(0, i - 8):i + 8]))
    return malos[:10]


# ---- The sessions --------------------------------------------------------------------------

class Visto:
    """What a session showed: the waits seen, where it failed, the status, the modes."""

    def __init__(self):
        self.vistas = 0
        self.fallo = None
        self.estado = None
        self.modos_iguales = None
        self.ultima = None
        self.recibido = b""
        self.g0_ascii = None


def recorre(s, corrida, tecleadas, utf8, visto):
    """Types each line once the emulator shows the driver's screen at that wait."""
    for k, (modelo, linea) in enumerate(zip(corrida.esperas(), tecleadas)):
        esperadas = esperadas_ocho(modelo, utf8)

        def igual():
            c = s.pantalla.cursor
            return ((c.x, c.y) == (modelo.cx - 1, modelo.cy - 1)
                    and not distintas(esperadas, celdas_ocho(s.pantalla)))
        if not s.espera(igual, PRIMERA_ESPERA_S if k == 0 else OTRA_ESPERA_S):
            with s.cond:
                malas = distintas(esperadas, celdas_ocho(s.pantalla))
                texto = list(s.pantalla.display)
            visto.fallo = "espera %d: %d celdas distintas: %s\n%s" % (
                k, len(malas), "; ".join(malas[:6]), "\n".join(texto))
            return
        visto.vistas += 1
        s.escribe(linea)


def ocho_colores(entorno, teclas_driver, teclas_terminal, utf8):
    corrida = corre_driver(teclas_driver)
    visto = Visto()
    s = Sesion([COMPU1], responde=True, entorno=entorno)
    if not utf8:
        s.flujo.use_utf8 = False  # an 8-bit terminal: every byte is a character or a control
    try:
        recorre(s, corrida, lineas(teclas_terminal), utf8, visto)
        if visto.fallo is None:
            visto.estado = s.termina(OTRA_ESPERA_S)
            visto.modos_iguales = stty(s.esclavo) == s.modos_antes
            with s.cond:
                malas = distintas(esperadas_ocho(corrida.fin(), utf8), celdas_ocho(s.pantalla))
                visto.g0_ascii = s.pantalla.g0_charset is not None and \
                    s.pantalla.g0_charset[ord("q")] == "q"
            visto.ultima = malas
        visto.recibido = bytes(s.recibido)
        visto.corrida = corrida
    finally:
        s.cierra()
    return visto


def rechazo(entorno, a_fichero=False):
    """A terminal that cannot position the cursor: what the program wrote, on the terminal and
    in the file, its status, and whether the modes are as they were."""
    with tempfile.TemporaryFile() as f:
        s = Sesion([COMPU1], entorno=entorno, salida=f.fileno() if a_fichero else None)
        try:
            estado = s.termina(10)
            modos = stty(s.esclavo) == s.modos_antes
            recibido = bytes(s.recibido)
        finally:
            s.cierra()
        f.seek(0)
        return estado, modos, recibido, f.read()


EN_MARCHA = {}

# At the menu: an á (refused, echoed), then 0 and the farewell.
TECLAS = "á\r0\r"


def setUpModule():
    hilos = concurrent.futures.ThreadPoolExecutor(max_workers=3)
    EN_MARCHA["ascii"] = hilos.submit(ocho_colores, {"LANG": "C", "TERM": "xterm"},
                                      TECLAS.encode("utf-8"), TECLAS.encode("latin-1"), False)
    EN_MARCHA["linux"] = hilos.submit(ocho_colores, {"TERM": "linux"},
                                      TECLAS.encode("utf-8"), TECLAS.encode("utf-8"), True)
    EN_MARCHA["dumb"] = hilos.submit(rechazo, {"TERM": "dumb"})
    EN_MARCHA["sin_term"] = hilos.submit(rechazo, {"TERM": None})
    EN_MARCHA["dumb_fichero"] = hilos.submit(rechazo, {"TERM": "dumb"}, True)
    hilos.shutdown(wait=False)


class OchoColores(unittest.TestCase):
    def comprueba(self, nombre):
        v = EN_MARCHA[nombre].result()
        self.assertIsNone(v.fallo, v.fallo)
        # The menu twice (the á refused), then the farewell.
        self.assertEqual(v.vistas, 2)
        self.assertEqual(v.estado, 0)
        self.assertEqual(v.ultima, [])
        self.assertTrue(v.modos_iguales)
        return v

    def test_sin_utf8_en_una_xterm_de_8_bits(self):
        v = self.comprueba("ascii")
        self.assertEqual(controles(v.recibido, False), [])
        self.assertTrue(v.g0_ascii, "G0 queda en ASCII al devolver la terminal")
        # The lines came from DEC's set, and no byte of the upper half was needed.
        self.assertIn(b"\x1b(0", v.recibido)
        self.assertFalse(any(b >= 0x80 for b in v.recibido))

    def test_la_consola_de_linux_en_8_colores(self):
        v = self.comprueba("linux")
        self.assertEqual(controles(v.recibido, True), [])
        # No SGR 90-97: bold instead.
        numeros = {int(n) for sgr in re.findall(rb"\x1b\[([0-9;]*)m", v.recibido)
                   for n in sgr.split(b";") if n}
        self.assertEqual(numeros & set(range(90, 98)), set())
        self.assertIn(1, numeros)


class SinCursor(unittest.TestCase):
    def comprueba(self, nombre, que_dice):
        estado, modos, recibido, fichero = EN_MARCHA[nombre].result()
        self.assertEqual(estado, 1)
        self.assertTrue(modos)
        texto = recibido.decode("utf-8")
        # One line, and nothing before or after it.
        self.assertTrue(texto.endswith("\r\n"), texto)
        self.assertEqual(texto.count("\n"), 1, texto)
        self.assertIn("hace falta una terminal que sitúe el cursor", texto)
        self.assertIn(que_dice, texto)
        self.assertEqual(fichero, b"")

    def test_term_dumb(self):
        self.comprueba("dumb", "TERM=dumb")

    def test_sin_term(self):
        self.comprueba("sin_term", "TERM no está definida")

    def test_term_dumb_con_la_salida_en_un_fichero(self):
        self.comprueba("dumb_fichero", "TERM=dumb")


if __name__ == "__main__":
    if not COMPU1 or not DRIVER:
        sys.exit("COMPU1 y COMPU1_SIN_TERMINAL deben dar las rutas de los programas")
    unittest.main()
