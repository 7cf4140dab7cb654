"""The whole program on the in-memory driver, under a few hundred random key streams.

Each stream is made, from a fixed seed, the way a user might type: menu options (mostly the
four operations, sometimes a wrong one, now and then 0), counts (mostly small valid ones,
sometimes refused ones), elements in every syntax of a number and some that are none, several
to a line or one at a time, and answers to the exit prompt; mixed into its lines are the keys
a terminal sends besides (Backspace, control bytes, escape sequences, UTF-8 letters with and
without a glyph of the code page, broken UTF-8, NUL and 0xFF, CR for Enter, Ctrl-D, rarely
Ctrl-Z) and lines far longer than the input buffer. Each stream ends with the end of the
input, wherever the program then stands.

For every run: the program ends within a few seconds of real time, with status 0 (option 0)
or 1 (the input ended), nothing on its standard error (so no sanitizer report); its output is
made only of well-formed records: screens numbered in turn, at keyboard waits and one at the
end, on a virtual clock that never goes back, with the cursor on the screen and no attribute
with the blink bit; tones above 18 Hz. A run that ends through option 0 ends on the farewell
screen, in silence. Over all the runs, every operation's result screen and the farewell are
reached at least once, so the streams still get deep into the program.

A failing stream is written to a file whose name is printed, to be replayed by hand:
    compu1_sin_terminal --maquina FILE
"""
import concurrent.futures
import os
import random
import re
import subprocess
import tempfile
import unittest

DRIVER = os.environ.get("COMPU1_SIN_TERMINAL")
SEMILLA = 19880412
GUIONES = 300
TIEMPO_MAXIMO_S = 10  # real seconds per run, far beyond what a run takes even under ASan

# ---- The key streams ---------------------------------------------------------------------

NUMEROS_BUENOS = ["0", "1", "-1", "+7", "2.5", "-.5", "5.", ".25", "1e3", "2E-2", "-3.75",
                  "100.1", "123.456", "1e38", "-1e38", "1e39", "-1e39", "1e-40", "1e-50",
                  "16777216", "0.000123", "65537", "0x1F", "010", "-0", "3.4028235e38",
                  "1" * 60, "0." + "0" * 50 + "1", "9" * 30 + "e-20", "7e+0"]
NUMEROS_MALOS = ["abc", "e5", ".", "-", "+", "2e", "2e+", "1,5", "3abc", "S", "x", "--1",
                 ".e1", "0x", "1e-", "#"]
CUENTAS_MALAS = ["0", "-1", "11", "65537", "-32768", "abc", "0x0", "012", "1e1", "."]
ESCAPES = ["\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[15;2~", "\x1bOP", "\x1b", "\x1b[",
           "\x1b\x1b", "\x1bx", "\x1b[" + "1;" * 30 + "H", "\x1b[200~", "\x1b]0;t\x07"]
UTF8 = ["á", "é", "ñ", "Ñ", "¿", "¡", "ü", "°", "€", "😀", "ß", "½", "ΩΣ", "│", "░"]
UTF8_ROTO = [b"\xc3", b"\xe2\x82", b"\xc0\xaf", b"\x80", b"\xbf\xbf", b"\xf8\x88\x80\x80",
             b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc3\x1b[A"]


def elige(r, pares):
    """One of the weighted choices [(weight, value), ...]."""
    total = sum(p for p, _ in pares)
    x = r.random() * total
    for p, v in pares:
        x -= p
        if x < 0:
            return v
    return pares[-1][1]


def cuenta_valida(r):
    return elige(r, [(35, 1), (30, 2), (20, 3), (10, r.randint(4, 6)), (5, r.randint(7, 10))])


def numero(r):
    if r.random() < 0.12:
        return r.choice(NUMEROS_MALOS)
    if r.random() < 0.5:
        return r.choice(NUMEROS_BUENOS)
    return elige(r, [(3, str(r.randint(-99, 99))),
                     (3, "%.*f" % (r.randint(0, 6), r.uniform(-1000, 1000))),
                     (1, "%.3e" % r.uniform(-1e30, 1e30))])


def ruido(r, linea):
    """The line with keys other than its characters mixed in."""
    b = bytearray(linea.encode("latin-1"))
    for _ in range(elige(r, [(5, 1), (2, 2), (1, 4)])):
        pos = r.randint(0, len(b))
        extra = elige(r, [
            (4, b"\x7f" * r.randint(1, 3)),
            (2, b"\x08"),
            (3, bytes([r.choice([0x01, 0x03, 0x07, 0x09, 0x0b, 0x0c, 0x1c, 0x1f])])),
            (4, r.choice(ESCAPES).encode()),
            (3, r.choice(UTF8).encode()),
            (2, r.choice(UTF8_ROTO)),
            (2, b"\x00"),
            (2, b"\xff"),
            (2, b" " * r.randint(1, 5)),
            (1, b"\t"),
            (1, bytes(r.randrange(256) for _ in range(r.randint(1, 8)))),
        ])
        b[pos:pos] = extra
    return bytes(b)


def linea_larga(r):
    relleno = elige(r, [(2, "7"), (1, "1 "), (1, " "), (1, "x"), (1, "9.")])
    return (relleno * (r.randint(520, 2500) // len(relleno)))[:2500]


def fin_de_linea(r):
    return elige(r, [(20, b"\n"), (3, b"\r"), (2, b"\r\n"), (1, b"\x04\n")])


class Guion:
    """A key stream, made line by line."""

    def __init__(self, r):
        self.r = r
        self.bytes = bytearray()

    def linea(self, texto):
        r = self.r
        if r.random() < 0.03:
            texto = linea_larga(r) if r.random() < 0.5 else texto + " " + linea_larga(r)
        datos = ruido(r, texto) if r.random() < 0.2 else texto.encode("latin-1")
        self.bytes += datos + fin_de_linea(r)
        if r.random() < 0.03:
            self.bytes += b"\n" * r.randint(1, 3)  # empty lines, passed over

    def cuenta(self):
        while self.r.random() < 0.15:
            self.linea(self.r.choice(CUENTAS_MALAS))
        return cuenta_valida(self.r)

    def elementos(self, cuantos):
        """cuantos numbers, one to five to a line."""
        r = self.r
        while cuantos > 0:
            en_linea = min(cuantos, elige(r, [(4, 1), (2, 2), (1, r.randint(3, 5))]))
            self.linea(" ".join(numero(r) for _ in range(en_linea)))
            cuantos -= en_linea

    def operacion(self, op):
        r = self.r
        cuentas = []
        for _ in range(3 if op == 3 else 2):
            c = self.cuenta()
            cuentas.append(c)
            self.linea(str(c))
        n, p = cuentas[0], cuentas[1]
        if op in (1, 2):
            self.elementos(2 * n * p)
        elif op == 3:
            self.elementos(n * p + p * cuentas[2])
        else:
            self.elementos(n * p)
        while r.random() < 0.3:
            self.linea(r.choice(["s", "x", "SALIR", "1", "", "n"]))
        self.linea(r.choice(["S", "S", "S", "Si", " S", "sS"]))

    def menu(self):
        r = self.r
        while r.random() < 0.2:
            self.linea(r.choice(["5", "9", "10", "-1", "100", "abc", "010", "", "0x", "x1"]))
        return elige(r, [(20, r.randint(1, 4)), (2, "0x3"), (2, "02"), (4, 0)])


def guion(r):
    g = Guion(r)
    for _ in range(elige(r, [(4, 1), (3, 2), (1, 3)])):
        op = g.menu()
        g.linea(str(op))
        if op == 0:
            break
        g.operacion({"0x3": 3, "02": 2}.get(op, op))
    else:
        if r.random() < 0.3:
            g.linea("0")
    datos = bytes(g.bytes)
    if r.random() < 0.25:
        datos = datos[:r.randint(0, len(datos))]  # the input ends somewhere in the middle
    if r.random() < 0.03:
        pos = r.randint(0, len(datos))
        datos = datos[:pos] + b"\x1a" + datos[pos:]  # Ctrl-Z ends the input there
    return datos


# ---- The driver's records ----------------------------------------------------------------

FILA = re.compile(rb"[0-9a-f]{320}\n")
CABECERA = re.compile(rb"pantalla (\d+) (teclado|fin) (\d+) (\d+) (\d+) ([0-9a-f]{2})\n")
TONO = re.compile(rb"tono (\d+) (\d+\.\d{3})\n")
SILENCIO = re.compile(rb"(silencio|campana) (\d+)\n")


class Ejecucion:
    """What one run printed, parsed and checked as it is read."""

    def __init__(self, salida):
        self.pantallas = []  # (reason, cursor, rows of bytes: character, attribute, ...)
        self.ultimo_sonido = None
        lineas = salida.splitlines(keepends=True)
        t = 0
        i = 0
        while i < len(lineas):
            l = lineas[i]
            m = CABECERA.fullmatch(l)
            if m:
                numero, motivo = int(m[1]), m[2].decode()
                t = self.avanza(t, int(m[3]), l)
                x, y, atributo = int(m[4]), int(m[5]), int(m[6], 16)
                if numero != len(self.pantallas) + 1:
                    raise AssertionError("screen %d after %d" % (numero, len(self.pantallas)))
                if self.pantallas and self.pantallas[-1][0] == "fin":
                    raise AssertionError("a screen after the last one")
                if not (1 <= x <= 80 and 1 <= y <= 25):
                    raise AssertionError("cursor off the screen: %r" % l)
                if atributo & 0x80:
                    raise AssertionError("current attribute with the blink bit: %r" % l)
                filas = []
                for fila in lineas[i + 1:i + 26]:
                    if not FILA.fullmatch(fila):
                        raise AssertionError("malformed row of screen %d: %r" % (numero, fila[:60]))
                    celdas = bytes.fromhex(fila[:320].decode())
                    if any(a & 0x80 for a in celdas[1::2]):
                        raise AssertionError("a cell with the blink bit on screen %d" % numero)
                    filas.append(celdas)
                if len(filas) != 25:
                    raise AssertionError("screen %d cut short" % numero)
                self.pantallas.append((motivo, (x, y), filas))
                i += 26
                continue
            m = TONO.fullmatch(l)
            if m:
                t = self.avanza(t, int(m[1]), l)
                if not 18 < float(m[2]) <= 1193181:
                    raise AssertionError("tone out of range: %r" % l)
                self.ultimo_sonido = "tono"
                i += 1
                continue
            m = SILENCIO.fullmatch(l)
            if m:
                t = self.avanza(t, int(m[2]), l)
                if m[1] == b"silencio":
                    self.ultimo_sonido = "silencio"
                i += 1
                continue
            raise AssertionError("unknown record: %r" % l[:80])
        if not self.pantallas or self.pantallas[-1][0] != "fin":
            raise AssertionError("no last screen")

    @staticmethod
    def avanza(t, nuevo, linea):
        if nuevo < t:
            raise AssertionError("the virtual clock went back: %r" % linea)
        return nuevo

    @staticmethod
    def texto(filas, y):
        return filas[y - 1][0::2].decode("cp437")

    def resultados(self):
        """The operations whose exit prompt was reached: the caption names the operation
        while its elements are typed, and the exit prompt then covers the caption."""
        hechas, actual = set(), None
        for _, _, filas in self.pantallas:
            for nombre, titulo in TITULOS.items():
                if titulo in self.texto(filas, 21):
                    actual = nombre
            if actual and "Escriba S para salir." in self.texto(filas, 22):
                hechas.add(actual)
        return hechas


TITULOS = {"suma": " Suma de Matrices. ", "resta": " Resta de Matrices. ",
           "producto": "Multiplicacion de Matrices.", "transpuesta": " Transpuesta. "}


def corre(indice, datos, directorio):
    """Runs one stream; returns (what it reached, None) or (None, failure text)."""
    try:
        p = subprocess.run([DRIVER, "--maquina"], input=datos, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=TIEMPO_MAXIMO_S)
        if p.returncode not in (0, 1):
            raise AssertionError("exit status %d" % p.returncode)
        if p.stderr:
            raise AssertionError("standard error: %s" % p.stderr.decode(errors="replace")[-3000:])
        e = Ejecucion(p.stdout)
        alcanzado = set()
        if p.returncode == 0:
            _, _, filas = e.pantallas[-1]
            if not (Ejecucion.texto(filas, 1).startswith("   Quelvaro. ") and
                    Ejecucion.texto(filas, 2).startswith("        (Ver.001) ")):
                raise AssertionError("option 0 without the farewell screen")
            if e.ultimo_sonido != "silencio":
                raise AssertionError("the program ended with a tone sounding")
            alcanzado.add("despedida")
        alcanzado |= e.resultados()
        return alcanzado, None
    except (AssertionError, subprocess.TimeoutExpired) as fallo:
        fichero = os.path.join(directorio, "azar_%03d.teclas" % indice)
        with open(fichero, "wb") as f:
            f.write(datos)
        return None, "stream %d (%s): %s" % (indice, fichero, fallo)


class Azar(unittest.TestCase):
    @unittest.skipUnless(DRIVER, "COMPU1_SIN_TERMINAL names the driver")
    def test_flujos_de_teclas_al_azar(self):
        r = random.Random(SEMILLA)
        guiones = [guion(r) for _ in range(GUIONES)]
        directorio = tempfile.mkdtemp(prefix="compu1_azar_")
        alcanzado = set()
        fallos = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as grupo:
            for a, fallo in grupo.map(lambda par: corre(par[0], par[1], directorio), enumerate(guiones)):
                if fallo:
                    fallos.append(fallo)
                else:
                    alcanzado |= a
        self.assertEqual(fallos, [], "\n".join(fallos[:10]))
        self.assertEqual(alcanzado, set(TITULOS) | {"despedida"}, "the streams no longer reach every screen")
        os.rmdir(directorio)


if __name__ == "__main__":
    unittest.main()
