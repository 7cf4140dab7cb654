"""What the recording scripts share: an asciicast (asciinema's format, version 2) read back,
played through a terminal emulator at its times, and read by asciinema itself.

Not a test itself (its name does not end in _prueba.py); the scripts import it from their
own folder, after pty_comun (which brings pyte, or skips).
"""
import json
import os
import pty
import shutil

from omision import omite
from pty_comun import PantallaPc, VGA, celdas_de_pyte
import pyte


class Grabacion:
    """A recording: its header, and its events as (seconds, code, text)."""

    def __init__(self, texto):
        lineas = texto.split("\n")
        if lineas and lineas[-1] == "":
            lineas.pop()
        self.cabecera = json.loads(lineas[0])
        self.eventos = [tuple(json.loads(l)) for l in lineas[1:]]

    @classmethod
    def de_fichero(cls, ruta):
        with open(ruta, encoding="utf-8") as f:
            return cls(f.read())

    def salidas(self):
        return [(t, d) for t, c, d in self.eventos if c == "o"]

    def marcas(self):
        return [(t, d) for t, c, d in self.eventos if c == "m"]

    def datos(self):
        """Every byte the terminal was sent, in order."""
        return "".join(d for _, d in self.salidas()).encode("utf-8")

    def pantalla_hasta(self, t):
        """The screen of a terminal emulator of the header's size fed, in order, with every
        event before the time t (the output, and the resizes): what a player shows at t."""
        pantalla = PantallaPc(self.cabecera["width"], self.cabecera["height"])
        flujo = pyte.ByteStream(pantalla)
        for cuando, codigo, datos in self.eventos:
            if cuando >= t:
                break
            if codigo == "o":
                flujo.feed(datos.encode("utf-8"))
            elif codigo == "r":
                columnas, filas = (int(n) for n in datos.split("x"))
                pantalla.resize(filas, columnas)
        return pantalla


def paleta_vga():
    """The theme's palette that a recording of the PC's screen must have: the VGA colours in
    the order of the ANSI colour numbers (red 1, blue 4; the bright half likewise)."""
    ansi_de_pc = [0, 4, 2, 6, 1, 5, 3, 7]
    return ":".join("#" + VGA[(i & 8) | ansi_de_pc[i & 7]] for i in range(16))


def igual_al_modelo(pantalla, modelo):
    """Whether the emulator shows the driver's screen: every cell, and the cursor."""
    c = pantalla.cursor
    return (c.x + 1, c.y + 1) == (modelo.cx, modelo.cy) and celdas_de_pyte(pantalla) == modelo.celdas()


def asciinema_cat(ruta):
    """What `asciinema cat` (Debian's asciinema) writes for a recording, in a terminal of its
    own (it wants one); skips where asciinema is missing."""
    programa = shutil.which("asciinema")
    if programa is None:
        omite("falta asciinema (el paquete asciinema de Debian)")
    pid, maestro = pty.fork()
    if pid == 0:
        try:
            os.execv(programa, [programa, "cat", ruta])
        finally:
            os._exit(127)
    salida = bytearray()
    while True:
        try:
            trozo = os.read(maestro, 65536)
        except OSError:  # EIO: the terminal's other end is closed
            break
        if not trozo:
            break
        salida += trozo
    _, estado = os.waitpid(pid, 0)
    os.close(maestro)
    return bytes(salida), os.waitstatus_to_exitcode(estado)
