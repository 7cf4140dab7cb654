"""banco programa: the real program in a pseudo-terminal of 80x25, as a user runs it.

    /usr/bin/python3 bench/programa.py build/compu1

1. Bytes sent to the terminal for the title screen, the menu, a 10x10 entry form, and a full
   repaint (after SIGCONT, and after the terminal was made too small and large enough again),
   in 16 colours and in 24-bit colour. Each against its floor: the UTF-8 bytes of the glyphs
   of the cells that the step changes on the terminal (for a repaint, every cell), which any
   renderer must send once. The bytes are split into glyphs, cursor moves and colours.
2. CPU time (user + system, wait4 of the child) and peak memory over a whole run of the
   banner and the title screen, up to the menu's keyboard wait (the program then ended by
   SIGTERM); and over a whole run to the end through option 0. With the speaker's ALSA
   device as this machine has it, and with ALSA's null device as the default one (a HOME
   whose .asoundrc says so), so that the audio thread runs and plays.
3. The banner's 17.5 s and the exit sweep's 4 s, from when their bytes reached the terminal.

The sessions run side by side, each in a thread of its own.
"""
import concurrent.futures
import os
import re
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pty_comun import PRIMERA_ESPERA_S, PantallaPc, Sesion, celdas_de_pyte  # noqa: E402

import pyte  # noqa: E402

# The name typed out, its blanks sent as blanks or as a move over the box's own blanks.
NOMBRE = re.compile("Ximeno(?:\x1b\\[C| )Quártaval(?:\x1b\\[C| )Peréndel".encode("utf-8"))
SGR = re.compile(rb"\x1b\[[0-9;]*m")
MOVIMIENTO = re.compile(rb"\x1b\[[0-9;]*[ABCDGH]|\x1bD|\r|\n")
OTRAS = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


class Contadora(PantallaPc):
    """An 80x25 terminal that counts the glyphs drawn that change a cell (its glyph or its
    colours), with their UTF-8 bytes: what a renderer that never defers a write must send."""

    def __init__(self):
        super().__init__(80, 25)
        self.cuenta = False
        self.celdas = self.bytes = 0

    def draw(self, data):
        for ch in data:
            x, y = self.cursor.x, self.cursor.y
            if x >= self.columns:
                antes = None  # a wrap first: the cell is in the next row
            else:
                c = self.buffer[y][x]
                antes = (c.data, c.fg, c.bg)
            super().draw(ch)
            if not self.cuenta:
                continue
            if antes is not None:
                c = self.buffer[y][x]
                if (c.data, c.fg, c.bg) == antes:
                    continue
            self.celdas += 1
            self.bytes += len(ch.encode("utf-8"))


def cuenta(datos, desde, hasta):
    """The terminal's cells after the first desde and hasta bytes, and what the bytes in
    between drew that changed a cell."""
    p = Contadora()
    flujo = pyte.ByteStream(p)
    flujo.feed(datos[:desde])
    antes = celdas_de_pyte(p)
    p.cuenta = True
    flujo.feed(datos[desde:hasta])
    return antes, celdas_de_pyte(p), p.celdas, p.bytes


def desglose(trozo):
    """The bytes of a frame: glyphs, cursor moves (CR and LF too), colours, other sequences."""
    colores = sum(len(m.group()) for m in SGR.finditer(trozo))
    sin_colores = SGR.sub(b"", trozo)
    movimientos = sum(len(m.group()) for m in MOVIMIENTO.finditer(sin_colores))
    resto = MOVIMIENTO.sub(b"", sin_colores)
    otras = sum(len(m.group()) for m in OTRAS.finditer(resto))
    return len(OTRAS.sub(b"", resto)), movimientos, colores, otras


class Paso:
    """One step: its bytes, its floor, and the cells that differ from before to after."""

    def __init__(self, nombre, datos, desde, hasta, repintado=False):
        self.nombre = nombre
        trozo = datos[desde:hasta]
        self.bytes = len(trozo)
        antes, despues, self.cambios, self.suelo = cuenta(datos, desde, hasta)
        celdas = [despues[y][x] for y in range(25) for x in range(80)
                  if repintado or antes[y][x] != despues[y][x]]
        self.distintas = len(celdas)
        self.suelo_final = sum(len(c[0].encode("utf-8")) for c in celdas)
        self.glifos, self.movimientos, self.colores, self.otras = desglose(trozo)


def marca_y_espera(s, accion):
    """Does accion; returns the offsets of the output it brought, once the program is quiet
    again."""
    s.callado(0.5, 30)
    desde = s.hasta_ahora()
    accion()
    s.espera(lambda: len(s.recibido) > desde, 30)
    s.callado(0.5, 60)
    return desde, s.hasta_ahora()


def bytes_por_paso(entorno):
    tramos = []
    s = Sesion([PROGRAMA], responde=True, entorno=entorno)
    try:
        if not s.muestra("Seleccione Opcion:", PRIMERA_ESPERA_S):
            raise RuntimeError("no menu")
        s.callado(0.5, 30)
        datos = bytes(s.recibido)
        inicio = datos.find(b"\x1b[0m\x1b[2J")
        fin_titulo = NOMBRE.search(datos, inicio).end()
        tramos.append(("title screen", inicio, fin_titulo, False))
        tramos.append(("menu", fin_titulo, len(datos), False))

        s.senal(signal.SIGTSTP)
        s.bombea(5, lambda: s.estado() == "T")
        tramos.append(("full repaint after SIGCONT", *marca_y_espera(s, lambda: s.senal(signal.SIGCONT)), True))
        s.redimensiona(60, 20)
        s.muestra("80×25", 10)
        tramos.append(("full repaint after a resize", *marca_y_espera(s, lambda: s.redimensiona(80, 25)), True))

        for linea in (b"1\r", b"10\r", b"10"):
            marca_y_espera(s, lambda: s.escribe(linea))
        tramos.append(("10x10 entry form, with its caption window", *marca_y_espera(s, lambda: s.escribe(b"\r")), False))
        s.escribe(b"\x03")
        s.termina(10)
    finally:
        s.cierra()
    datos = bytes(s.recibido)
    return [Paso(nombre, datos, desde, hasta, repintado) for nombre, desde, hasta, repintado in tramos]


def uso(entorno, hasta_el_fin):
    s = Sesion([PROGRAMA], responde=True, entorno=entorno)
    try:
        if not s.muestra("Seleccione Opcion:", PRIMERA_ESPERA_S):
            raise RuntimeError("no menu")
        s.callado(0.3, 30)
        if hasta_el_fin:
            tecleado = time.monotonic()
            s.escribe(b"0\r")
        else:
            s.senal(signal.SIGTERM)
        s.termina(60)
        pared = time.monotonic() - s.inicio
        datos = bytes(s.recibido)
        uno = datos.find(b"Programa Quelvaro")
        banner = s.llegada(datos.find(b"\x1b[2J", uno)) - s.llegada(uno)
        barrido = None
        if hasta_el_fin:
            tiempos = [t for t, _ in s.llegadas if t >= tecleado]
            barrido = max(b - a for a, b in zip(tiempos, tiempos[1:]))
        return s.uso, pared, banner, barrido
    finally:
        s.cierra()


def main():
    casa = tempfile.TemporaryDirectory(prefix="banco_programa_")
    with open(os.path.join(casa.name, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\n")
    nulo = {"HOME": casa.name}
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as hilos:
        colores = {nombre: hilos.submit(bytes_por_paso, e) for nombre, e in
                   (("16 colours", None), ("24-bit colour", {"COLORTERM": "truecolor"}))}
        usos = {(nombre, fin): hilos.submit(uso, e, fin) for nombre, e in
                (("the machine's ALSA default", None), ("ALSA null device as default", nulo))
                for fin in (False, True)}

        print("Bytes sent to an 80x25 terminal (compu1 in a pseudo-terminal, TERM=xterm-256color)")
        for nombre, futuro in colores.items():
            print("\n  %s:" % nombre)
            print("  %-42s %6s %6s %6s  %6s %6s %6s %5s  %6s %6s" % (
                "", "bytes", "floor", "ratio", "glyphs", "moves", "colour", "other", "cells", "final"))
            for p in futuro.result():
                print("  %-42s %6d %6d %6.2f  %6d %6d %6d %5d  %6d %6d" % (
                    p.nombre, p.bytes, p.suelo, p.bytes / p.suelo, p.glifos, p.movimientos,
                    p.colores, p.otras, p.distintas, p.suelo_final))

        print("\nCPU time and peak memory of the program (wait4), and its real-time waits")
        for (nombre, fin), futuro in usos.items():
            u, pared, banner, barrido = futuro.result()
            cpu = u.usuario + u.sistema
            que = "whole run through option 0" if fin else "banner + title screen + menu"
            print("  %s, %s:" % (nombre, que))
            print("    %.3f s wall, CPU %.1f ms (user %.1f, system %.1f) = %.3f%% of one core; "
                  "peak memory %d KiB" % (pared, cpu * 1e3, u.usuario * 1e3, u.sistema * 1e3,
                                          100 * cpu / pared, u.memoria_kib))
            print("    banner %.4f s (nominal 17.5 s, %+.2f%%)" % (banner, 100 * (banner / 17.5 - 1)), end="")
            if barrido is not None:
                print("; exit sweep %.4f s (nominal 4 s, %+.2f%%)" % (barrido, 100 * (barrido / 4 - 1)))
            else:
                print()
    casa.cleanup()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("uso: /usr/bin/python3 bench/programa.py RUTA/compu1")
    PROGRAMA = os.path.abspath(sys.argv[1])
    main()
