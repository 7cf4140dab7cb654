"""banco programa: the real program in a pseudo-terminal of 80x25, as a user runs it.

    /usr/bin/python3 bench/programa.py build/compu1

1. Bytes sent to the terminal for the title screen, the menu, a 10x10 entry form, and a full
   repaint (after SIGCONT, and after the terminal was made too small and large enough again),
   in 16 colours and in 24-bit colour. Each against its floor: the fewest bytes a renderer
   that never defers a write must send (the test driver's --suelo, replaying the program's
   operations on the screen model), and beside it the step's glyph bytes: the UTF-8 bytes of
   the glyphs of the cells that the step changes on the terminal (for a repaint, every cell).
   The bytes are split into glyphs, cursor moves and colours. And the program's write() calls
   up to the menu's keyboard wait (the kernel's count, /proc/PID/io) against the frames that
   the driver's renderer (--render) makes of the same operations: one write a frame.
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
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pty_comun import PRIMERA_ESPERA_S, PantallaPc, Sesion, celdas_de_pyte, fin_del_banner  # noqa: E402

import pyte  # noqa: E402

# The name typed out, its blanks sent as blanks or as a move over the box's own blanks.
NOMBRE = re.compile("Ximeno(?:\x1b\\[C| )Quártaval(?:\x1b\\[C| )Peréndel".encode("utf-8"))
SGR = re.compile(rb"\x1b\[[0-9;]*m")
MOVIMIENTO = re.compile(rb"\x1b\[[0-9;]*[ABCDGHd`]|\x1bD|\r|\n|\x08")
OTRAS = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


class Contadora(PantallaPc):
    """A terminal that counts the glyphs drawn that change a cell (its glyph or its colours),
    with their UTF-8 bytes: the glyph bytes."""

    def __init__(self, columnas, filas):
        super().__init__(columnas, filas)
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


def bytes_de_glifos(datos, desde, hasta, columnas, filas, repintado):
    """The glyph bytes of the bytes in between: the UTF-8 bytes of the glyphs they drew
    that changed a cell (for a repaint, of every cell of the region)."""
    p = Contadora(columnas, filas)
    flujo = pyte.ByteStream(p)
    flujo.feed(datos[:desde])
    p.cuenta = True
    flujo.feed(datos[desde:hasta])
    if repintado:
        ox, oy = (columnas - 80) // 2, (filas - 25) // 2
        return sum(len(c[0].encode("utf-8")) for fila in celdas_de_pyte(p, ox, oy) for c in fila)
    return p.bytes


def desglose(trozo):
    """The bytes of a frame: glyphs, cursor moves (CR, LF and BS too), colours, the rest
    (erases, the cursor shown)."""
    colores = sum(len(m.group()) for m in SGR.finditer(trozo))
    sin_colores = SGR.sub(b"", trozo)
    movimientos = sum(len(m.group()) for m in MOVIMIENTO.finditer(sin_colores))
    resto = MOVIMIENTO.sub(b"", sin_colores)
    otras = sum(len(m.group()) for m in OTRAS.finditer(resto))
    return len(OTRAS.sub(b"", resto)), movimientos, colores, otras


# The keys of a session: the sum of two 2x2 matrices (its entry forms, display form and exit
# prompt), then the title screen again and a 10x10 sum up to its first element.
SUMA = [b"1\r", b"2\r", b"2\r", b"1 2\r", b"3 4\r", b"5 6\r"]
ULTIMA_DE_B = b"7 8\r"
ELEMENTOS = 4
DIEZ = [b"S\r", b"1\r", b"10\r"]
TECLAS_DRIVER = (b"".join(SUMA) + ULTIMA_DE_B + b"".join(DIEZ) + b"10\r").replace(b"\r", b"\n")


class Suelo:
    """The floor of each step, from the test driver replaying the program's own operations on
    the screen model (--suelo): bytes of glyphs, moves, colours and erases at every wait."""

    def __init__(self, columnas, filas, directo):
        opcion = "%dx%d%s" % (columnas, filas, ",directo" if directo else "")
        with tempfile.NamedTemporaryFile(prefix="banco_teclas_") as f:
            f.write(TECLAS_DRIVER)
            f.flush()
            r = subprocess.run([DRIVER, "--maquina", "--suelo", opcion, "--render", opcion, f.name],
                               stdout=subprocess.PIPE, timeout=120, check=False)
        self.esperas = []    # (t_ms, (glyphs, moves, colours, erases)) at every wait
        self.teclado = []    # index in esperas of every keyboard wait
        self.repintados = []  # the floor of a full repaint at every keyboard wait
        self.render = []     # the renderer's (frames, bytes) so far at every wait
        for linea in r.stdout.decode("ascii").splitlines():
            campos = linea.split()
            if campos[0] == "render":
                self.render.append((int(campos[4]), int(campos[5])))
            elif campos[0] == "suelo":
                self.esperas.append((int(campos[1]), tuple(int(c) for c in campos[2:6])))
            elif campos[0] == "repintado":
                self.teclado.append(len(self.esperas) - 1)
                self.repintados.append(tuple(int(c) for c in campos[2:6]))

    def hasta_el_menu(self):
        """The renderer's frames and bytes up to the menu's keyboard wait."""
        return self.render[self.teclado[0]]

    def entre(self, i, j):
        return tuple(b - a for a, b in zip(self.esperas[i][1], self.esperas[j][1]))

    def pasos(self):
        """The floor of each step, by its name."""
        menu = self.teclado[0]
        salida = self.teclado[7]
        forma = self.teclado[11]
        inicio_muestra = salida - 2 - 2 * ELEMENTOS
        t = [e[0] for e in self.esperas]
        # The display form starts after the 3 s pause that follows the second operand and
        # ends at the 3 s pause before the exit prompt.
        assert t[inicio_muestra + 1] - t[inicio_muestra] == 3000, "display form not found"
        assert t[salida] - t[salida - 1] == 3000, "exit prompt not found"
        cero = (0, 0, 0, 0)
        return {
            "title screen": self.entre(0, menu - 2) if menu >= 2 else cero,
            "menu": self.entre(menu - 2, menu),
            "full repaint after SIGCONT": self.repintados[0],
            "full repaint after a resize": self.repintados[0],
            "display form (2x2)": self.entre(inicio_muestra, salida - 1),
            "exit prompt": self.entre(salida - 1, salida),
            "10x10 entry form, with its caption window": self.entre(self.teclado[10], forma),
        }


class Paso:
    """One step: the bytes sent, split, its floor and its glyph bytes."""

    def __init__(self, nombre, datos, desde, hasta, columnas, filas, suelo, repintado=False):
        self.nombre = nombre
        trozo = datos[desde:hasta]
        self.bytes = len(trozo)
        self.bytes_de_glifos = bytes_de_glifos(datos, desde, hasta, columnas, filas, repintado)
        self.suelo = sum(suelo)
        self.suelo_desglose = suelo
        self.glifos, self.movimientos, self.colores, self.otras = desglose(trozo)


def marca_y_espera(s, accion, texto=None):
    """Does accion; returns the offsets of the output it brought, once the program is quiet
    again (and shows texto)."""
    s.callado(0.5, 30)
    desde = s.hasta_ahora()
    accion()
    s.espera(lambda: len(s.recibido) > desde, 30)
    if texto is not None:
        s.muestra(texto, 60)
    s.callado(0.5, 60)
    return desde, s.hasta_ahora()


def tramos_por_pausas(s, desde, hasta, pausa_s=2.5):
    """The offsets of the pieces of output in [desde, hasta) that pauses of pausa_s part."""
    cortes = [desde]
    anterior = None
    with s.cond:
        llegadas = list(s.llegadas)
    for t, o in llegadas:
        if o < desde or o >= hasta:
            continue
        if anterior is not None and t - anterior >= pausa_s:
            cortes.append(o)
        anterior = t
    cortes.append(hasta)
    return list(zip(cortes, cortes[1:]))


def bytes_por_paso(columnas, filas, directo):
    entorno = {"COLORTERM": "truecolor"} if directo else None
    suelo = Suelo(columnas, filas, directo)
    suelos = suelo.pasos()
    tramos = []
    s = Sesion([PROGRAMA], columnas=columnas, filas=filas, responde=True, entorno=entorno)
    try:
        if not s.muestra("Seleccione Opcion:", PRIMERA_ESPERA_S):
            raise RuntimeError("no menu")
        s.callado(0.5, 30)
        escrituras = escrituras_de(s.pid)
        datos = bytes(s.recibido)
        nombre = NOMBRE.search(datos)
        inicio = datos.rfind("☻".encode("utf-8"), 0, nombre.start()) + len("☻".encode("utf-8"))
        tramos.append(("title screen", inicio, nombre.end(), False))
        tramos.append(("menu", nombre.end(), len(datos), False))

        s.senal(signal.SIGTSTP)
        s.bombea(5, lambda: s.estado() == "T")
        tramos.append(("full repaint after SIGCONT", *marca_y_espera(s, lambda: s.senal(signal.SIGCONT)), True))
        s.redimensiona(60, 20)
        s.muestra("80×25", 10)
        tramos.append(("full repaint after a resize",
                       *marca_y_espera(s, lambda: s.redimensiona(columnas, filas)), True))

        for linea in SUMA:
            marca_y_espera(s, lambda: s.escribe(linea))
        desde, hasta = marca_y_espera(s, lambda: s.escribe(ULTIMA_DE_B), "Escriba S para salir.")
        piezas = tramos_por_pausas(s, desde, hasta)
        if len(piezas) != 3:
            raise RuntimeError("the display form and the exit prompt not found: %r" % piezas)
        tramos.append(("display form (2x2)", *piezas[1], False))
        tramos.append(("exit prompt", *piezas[2], False))

        marca_y_espera(s, lambda: s.escribe(DIEZ[0]), "Seleccione Opcion:")
        for linea in DIEZ[1:]:
            marca_y_espera(s, lambda: s.escribe(linea))
        tramos.append(("10x10 entry form, with its caption window",
                       *marca_y_espera(s, lambda: s.escribe(b"10\r")), False))
        s.escribe(b"\x03")
        s.termina(10)
    finally:
        s.cierra()
    datos = bytes(s.recibido)
    pasos = [Paso(nombre, datos, desde, hasta, columnas, filas, suelos[nombre], repintado)
             for nombre, desde, hasta, repintado in tramos]
    return pasos, escrituras, suelo.hasta_el_menu()


def escrituras_de(pid):
    """The write() calls and bytes written of a process so far, as the kernel counts them."""
    with open("/proc/%d/io" % pid) as f:
        campos = dict(linea.split(": ") for linea in f.read().splitlines())
    return int(campos["syscw"]), int(campos["wchar"])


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
        banner = s.llegada(fin_del_banner(datos, uno)) - s.llegada(uno)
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
        colores = {(c, f, d): hilos.submit(bytes_por_paso, c, f, d)
                   for c, f in ((80, 25), (100, 30)) for d in (False, True)}
        usos = {(nombre, fin): hilos.submit(uso, e, fin) for nombre, e in
                (("the machine's ALSA default", None), ("ALSA null device as default", nulo))
                for fin in (False, True)}

        print("Bytes sent to the terminal (compu1 in a pseudo-terminal, TERM=xterm-256color) against")
        print("the floor of a renderer that never defers a write (the driver's --suelo), and the")
        print("glyph bytes (the UTF-8 bytes of the glyphs of the cells the step changed)")
        for (c, f, d), futuro in colores.items():
            print("\n  %dx%d%s, %s:" % (c, f, " (the 80x25 region centred)" if c > 80 else "",
                                        "24-bit colour" if d else "16 colours"))
            print("  %-42s %6s %6s %6s  %6s  %6s %6s %6s %5s  %s" % (
                "", "bytes", "floor", "ratio", "glyphs", "glyphs", "moves", "colour", "other",
                "floor: glyphs moves colour erase"))
            pasos, _, _ = futuro.result()
            for p in pasos:
                g, m, k, b = p.suelo_desglose
                print("  %-42s %6d %6d %6.3f  %6d  %6d %6d %6d %5d  %6d %5d %5d %5d" % (
                    p.nombre, p.bytes, p.suelo, p.bytes / max(p.suelo, 1), p.bytes_de_glifos, p.glifos,
                    p.movimientos, p.colores, p.otras, g, m, k, b))

        print("\nThe program's write() calls up to the menu's keyboard wait (/proc/PID/io), against the")
        print("non-empty frames the driver's renderer makes of the same operations (--render)")
        for (c, f, d), futuro in colores.items():
            _, (llamadas, escritos), (marcos, bytes_marcos) = futuro.result()
            print("  %dx%d, %s: %d write() calls, %d bytes; %d frames, %d bytes; %d call(s) and "
                  "%d bytes besides the frames (the question of the cursor's position)" % (
                      c, f, "24-bit colour" if d else "16 colours", llamadas, escritos, marcos,
                      bytes_marcos, llamadas - marcos, escritos - bytes_marcos))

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
    if len(sys.argv) not in (2, 3):
        sys.exit("uso: /usr/bin/python3 bench/programa.py RUTA/compu1 [RUTA/compu1_sin_terminal]")
    PROGRAMA = os.path.abspath(sys.argv[1])
    DRIVER = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else
                             os.path.join(os.path.dirname(PROGRAMA), "compu1_sin_terminal"))
    main()
