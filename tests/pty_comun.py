"""What the end-to-end scripts share: a program in a pseudo-terminal read by a terminal
emulator, and the screens of the two renderings made comparable.

Sesion starts a program in a pseudo-terminal of its own, in the foreground process group
under a session leader, as a shell would start it (so that a stop signal does stop it). A
thread pumps what the program writes into pyte, with the time each piece arrived; the test
types, waits for what the screen shows, reads the terminal's modes with `stty -g`, resizes
the terminal, and takes the exit status and the resources the program used (wait4).

The screens: the test driver's `--maquina` records and pyte's screen both become rows of
cells (glyph, foreground colour number 0-15, background colour number 0-7), so that the same
keys give two screens that can be compared cell by cell.

Not a test itself (its name does not end in _prueba.py); the scripts import it from their
own folder.
"""
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

try:
    import pyte
    from pyte import graphics  # noqa: F401
except ImportError:
    from omision import omite
    omite("falta el emulador de terminal pyte (el paquete python3-pyte de Debian)")

# The glyphs, the colours and the driver's screens (shared with the README's picture tool).
from pantalla_pc import GLIFOS, NOMBRES, VGA, pantallas_de

COMPU1 = os.environ.get("COMPU1")
DRIVER = os.environ.get("COMPU1_SIN_TERMINAL")
# Set by the build for the sanitizers' build, whose programs keep no real-time figures.
SANEADORES = os.environ.get("COMPU1_SANEADORES") == "1"

# ---- Code page 437 and the colours ---------------------------------------------------------

def numero_de_color(nombre):
    """The PC colour number of a colour as pyte names it: an ANSI name (0-7), the same name
    with "bright" before it (8-15), or six hex digits of a VGA colour. None for the
    terminal's default; anything else is returned as it is, to show in a failure."""
    if nombre == "default":
        return None
    if nombre in NOMBRES:
        return NOMBRES.index(nombre)
    if nombre.startswith("bright") and nombre[6:] in NOMBRES:
        return NOMBRES.index(nombre[6:]) + 8
    if nombre.lower() in VGA:
        return VGA.index(nombre.lower())
    return nombre


class PantallaPc(pyte.Screen):
    """pyte's screen, with SGR 90-97 and 100-107 named as the bright colours ("bright" and
    the name) as xterm shows them; pyte 0.8 gives them the plain name and a bold that stays.
    What the screen answers to a question (the cursor's position) is kept in `respuestas`."""

    def __init__(self, columnas, filas):
        super().__init__(columnas, filas)
        self.respuestas = b""

    def write_process_input(self, datos):
        self.respuestas += datos.encode("utf-8")

    def select_graphic_rendition(self, *attrs, **opciones):
        negrita = self.cursor.attrs.bold
        tinta = fondo = None
        i = 0
        while i < len(attrs):
            a = attrs[i]
            if a in (graphics.FG_256, graphics.BG_256):
                ancho = {5: 3, 2: 5}.get(attrs[i + 1] if i + 1 < len(attrs) else None, 1)
                if a == graphics.FG_256:
                    tinta = None
                else:
                    fondo = None
                i += ancho
                continue
            if a == 0:
                negrita, tinta, fondo = False, None, None
            elif a == 1:
                negrita = True
            elif a == 22:
                negrita = False
            elif a in graphics.FG_ANSI:
                tinta = None
            elif a in graphics.BG_ANSI:
                fondo = None
            elif a in graphics.FG_AIXTERM:
                tinta = graphics.FG_AIXTERM[a]
            elif a in graphics.BG_AIXTERM:
                fondo = graphics.BG_AIXTERM[a]
            i += 1
        super().select_graphic_rendition(*attrs, **opciones)
        brillante = lambda n: n if n.startswith("bright") else "bright" + n
        cambios = {"bold": negrita}
        if tinta is not None:
            cambios["fg"] = brillante(tinta)
        if fondo is not None:
            cambios["bg"] = brillante(fondo)
        self.cursor.attrs = self.cursor.attrs._replace(**cambios)


def celdas_de_pyte(pantalla, ox=0, oy=0):
    """The 80x25 cells that pyte shows from column ox, row oy (from 0): rows of
    (glyph, foreground, background)."""
    filas = []
    for y in range(25):
        linea = pantalla.buffer[oy + y]
        filas.append(tuple((c.data, numero_de_color(c.fg), numero_de_color(c.bg))
                           for c in (linea[ox + x] for x in range(80))))
    return tuple(filas)


# ---- The test driver -------------------------------------------------------------------------

class Corrida:
    """A run of the driver: its screens, its tones (t_ms, hz; hz 0 for silence), the same
    tones cut at the keyboard waits (`tramos`: those before the first wait, then those after
    each), its status."""

    def __init__(self, texto, estado):
        self.pantallas = pantallas_de(texto)
        self.tonos = []
        self.tramos = [[]]
        self.estado = estado
        for l in texto.split("\n"):
            partes = l.split()
            if l.startswith("pantalla ") and partes[2] == "teclado":
                self.tramos.append([])
                continue
            if l.startswith("tono "):
                tono = (int(partes[1]), float(partes[2]))
            elif l.startswith("silencio "):
                tono = (int(partes[1]), 0.0)
            else:
                continue
            self.tonos.append(tono)
            self.tramos[-1].append(tono)

    def esperas(self):
        """The screens at keyboard waits, in order."""
        return [p for p in self.pantallas if p.motivo == "teclado"]

    def fin(self):
        return self.pantallas[-1]


def corre_driver(teclas, *opciones):
    """Runs the test driver on the keys (bytes, as a terminal sends them)."""
    with tempfile.NamedTemporaryFile(prefix="compu1_teclas_") as f:
        f.write(teclas)
        f.flush()
        r = subprocess.run([DRIVER, "--maquina", *opciones, f.name], stdout=subprocess.PIPE,
                           timeout=120)
    return Corrida(r.stdout.decode("ascii"), r.returncode)


def lineas(teclas):
    """The keys cut into lines, each with its Enter (CR), as typed one at a time."""
    partes = teclas.split(b"\r")
    return [p + b"\r" for p in partes[:-1]] + ([partes[-1]] if partes[-1] else [])


# ---- Comparing screens ----------------------------------------------------------------------

def texto_de(celdas):
    return ["".join(c[0] for c in fila) for fila in celdas]


def diferencias(esperadas, vistas, cuantas=8):
    """What differs between two screens of cells, for a failure's message ('' when none)."""
    malas = [(x, y) for y in range(25) for x in range(80) if esperadas[y][x] != vistas[y][x]]
    if not malas:
        return ""
    partes = ["%d celdas distintas; (columna, fila) esperada / vista:" % len(malas)]
    for x, y in malas[:cuantas]:
        partes.append("  (%d, %d) %r / %r" % (x + 1, y + 1, esperadas[y][x], vistas[y][x]))
    partes.append("esperada:")
    partes += ["  |%s|" % f for f in texto_de(esperadas)]
    partes.append("vista:")
    partes += ["  |%s|" % f for f in texto_de(vistas)]
    return "\n".join(partes)


# The escape sequences that the renderer sends: CSI with the finals it uses (cursor moves,
# row and position, clear, erase in the row and of cells, colours, the cursor shown, the
# position question) and IND.
SECUENCIAS_DEL_RENDER = re.compile(rb"\x1b\[[0-9;?]*[ABCDGHJKXdmhn]|\x1bD")
CONTROLES_PERMITIDOS = b"\r\n\t\b"


def fin_del_banner(datos, desde=0):
    """The offset just after the banner's 66th smiling face, where the title screen's first
    frame starts, or -1."""
    cara = "\u263b".encode("utf-8")
    i = desde
    for _ in range(66):
        i = datos.find(cara, i)
        if i < 0:
            return -1
        i += len(cara)
    return i


def bytes_ajenos(datos):
    """What the program sent that the renderer never sends on its own: bytes that are not
    UTF-8, C0 control bytes other than CR, LF, TAB and BS, DEL, and ESC outside the
    renderer's own sequences (a key's sequence echoed raw, say). A list of (offset, bytes)."""
    malos = []
    try:
        datos.decode("utf-8")
    except UnicodeDecodeError as e:
        malos.append((e.start, datos[e.start:e.start + 8]))
    limpio = SECUENCIAS_DEL_RENDER.sub(lambda m: b"\0" * len(m.group()), datos)
    for i, b in enumerate(limpio):
        if b == 0 and datos[i] != 0:
            continue
        if (b < 0x20 and bytes([b]) not in CONTROLES_PERMITIDOS) or b == 0x7F:
            malos.append((i, datos[max(0, i - 8):i + 8]))
            if len(malos) > 10:
                break
    return malos


# ---- The terminal ---------------------------------------------------------------------------

def stty(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, stdout=subprocess.PIPE, check=True).stdout.strip()


def pon_medida(fd, columnas, filas):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", filas, columnas, 0, 0))


# The session leader, a fresh one-thread Python: it takes the pseudo-terminal as its
# controlling terminal, starts the program in a process group of its own in the terminal's
# foreground, waits for it (wait4) and reports its pid, then its status and resources, on the
# pipe. Arguments: terminal, input, output, pipe (input -2: closed; -1: the terminal), then
# the program and its arguments.
LIDER = r"""
import fcntl, os, signal, sys, termios
esclavo, entrada, salida, aviso = (int(a) for a in sys.argv[1:5])
fcntl.ioctl(esclavo, termios.TIOCSCTTY, 0)
pid = os.fork()
if pid == 0:
    try:
        os.setpgid(0, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(esclavo, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.dup2(entrada if entrada >= 0 else esclavo, 0)
        os.dup2(salida if salida >= 0 else esclavo, 1)
        os.dup2(esclavo, 2)
        os.closerange(3, 1024)
        if entrada == -2:
            os.close(0)
        os.execv(sys.argv[5], sys.argv[5:])
    finally:
        os._exit(127)
try:
    os.setpgid(pid, pid)  # also done by the child; too late once it has started the program
except OSError:
    pass
os.write(aviso, b"%d\n" % pid)
_, estado, uso = os.wait4(pid, 0)
os.write(aviso, b"%d %.6f %.6f %d\n" % (estado, uso.ru_utime, uso.ru_stime, uso.ru_maxrss))
sys.exit(128 + os.WTERMSIG(estado) if os.WIFSIGNALED(estado) else os.WEXITSTATUS(estado))
"""

CERRADA = -2  # entrada=CERRADA: the program starts without a standard input

# How long the real program may take to reach its first keyboard wait (the banner's 17.5 s
# and the title screen's 2 s, on a loaded machine or under the sanitizers), and any later one.
PRIMERA_ESPERA_S = 120
OTRA_ESPERA_S = 60


class Uso:
    """What wait4 said of the program: CPU seconds (user, system) and peak memory (KiB)."""

    def __init__(self, linea):
        estado, self.usuario, self.sistema, self.memoria_kib = linea.split()
        self.estado = int(estado)
        self.usuario, self.sistema = float(self.usuario), float(self.sistema)
        self.memoria_kib = int(self.memoria_kib)


class Sesion:
    """A program started in a pseudo-terminal of columnas x filas, its output pumped into
    pyte by a thread of its own. `antes` is written on the terminal first, as a shell's
    earlier output; `entrada`/`salida` replace the program's standard input or output (a
    descriptor, or CERRADA); `entorno` changes the environment (None: without that variable);
    `contesta` is sent as the terminal's answer to the first cursor
    position question, or, with responde, the emulator answers every question itself. With
    sana, the terminal starts in the modes that `stty sane` sets, as a shell's would be."""

    def __init__(self, programa, columnas=80, filas=25, antes=b"", entrada=None, salida=None,
                 contesta=None, responde=False, entorno=None, sana=False):
        self.maestro, self.esclavo = os.openpty()
        pon_medida(self.esclavo, columnas, filas)
        if sana:
            subprocess.run(["stty", "sane"], stdin=self.esclavo, check=True)
        self.leyendo = threading.Event()
        self.leyendo.set()
        self.pantalla = PantallaPc(columnas, filas)
        self.flujo = pyte.ByteStream(self.pantalla)
        self.recibido = bytearray()
        self.llegadas = []  # (monotonic time, offset in recibido) of every piece read
        self.contesta = contesta
        self.responde = responde
        self.cond = threading.Condition()
        self.parar = False
        self.uso = None
        self.estado_final = None
        self.bomba = threading.Thread(target=self._bombea, daemon=True)
        self.bomba.start()
        if antes:
            os.write(self.esclavo, antes)
            self.callado(0.1, 5)
        self.modos_antes = stty(self.esclavo)

        env = dict(os.environ)
        # A UTF-8 xterm of 256 colours, whatever the test's own environment says; a session may
        # ask for another terminal or locale through entorno.
        env["TERM"] = "xterm-256color"
        env["LANG"] = "C.UTF-8"
        for nombre in ("COLORTERM", "LC_ALL", "LC_CTYPE"):
            env.pop(nombre, None)
        # The session leader is Python, which would otherwise turn a C locale into C.UTF-8 for
        # the program it starts (setting LC_CTYPE).
        env["PYTHONCOERCECLOCALE"] = "0"
        # A sanitizer's build lets the program's own crash handler run (it hands the crash
        # on to the sanitizer after giving the terminal back).
        env["ASAN_OPTIONS"] = "allow_user_segv_handler=1:" + env.get("ASAN_OPTIONS", "")
        for nombre, valor in (entorno or {}).items():
            if valor is None:
                env.pop(nombre, None)  # a variable the program is started without
            else:
                env[nombre] = valor
        lector, self._aviso = os.pipe()
        fds = [self.esclavo, self._aviso] + [fd for fd in (entrada, salida) if fd is not None and fd >= 0]
        self.lider = subprocess.Popen(
            [sys.executable, "-c", LIDER, str(self.esclavo),
             str(-1 if entrada is None else entrada), str(-1 if salida is None else salida),
             str(self._aviso)] + list(programa),
            pass_fds=fds, start_new_session=True, env=env, stdin=subprocess.DEVNULL)
        os.close(self._aviso)
        self.aviso = os.fdopen(lector, "rb")
        self.pid = int(self.aviso.readline())
        self.inicio = time.monotonic()

    # ---- The pump ----

    def _bombea(self):
        while not self.parar:
            if not self.leyendo.is_set():
                time.sleep(0.02)  # a terminal that no longer reads
                continue
            try:
                listos, _, _ = select.select([self.maestro], [], [], 0.05)
            except (OSError, ValueError):
                break
            if not listos:
                continue
            # Read with the screen held, so that whoever holds it and finds nothing pending
            # on the master (pendiente) has seen every byte written so far.
            with self.cond:
                try:
                    datos = os.read(self.maestro, 65536)
                except (OSError, ValueError):
                    break
                t = time.monotonic()
                self.llegadas.append((t, len(self.recibido)))
                self.recibido += datos
                self.flujo.feed(datos)
                respuesta = b""
                if self.contesta is not None and b"\x1b[6n" in datos:
                    respuesta, self.contesta = self.contesta, None
                if self.responde:
                    respuesta += self.pantalla.respuestas
                self.pantalla.respuestas = b""
                self.cond.notify_all()
            if respuesta:
                os.write(self.maestro, respuesta)

    def espera(self, condicion, segundos):
        """Waits until condicion() holds (it runs with the screen still), at most segundos."""
        limite = time.monotonic() + segundos
        with self.cond:
            while True:
                if condicion():
                    return True
                resta = limite - time.monotonic()
                if resta <= 0:
                    return False
                self.cond.wait(min(resta, 0.1))

    def bombea(self, segundos, hasta=None):
        """Lets the output flow for a while, or until hasta() holds; returns hasta()."""
        if hasta is None:
            time.sleep(segundos)
            return False
        return self.espera(hasta, segundos)

    def pendiente(self):
        """Bytes written to the terminal that the pump has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.maestro, termios.FIONREAD, b"\0\0\0\0"))[0]

    def callado(self, segundos, maximo):
        """Waits until nothing has arrived for segundos and nothing written is left unread by a
        terminal that reads (at most maximo); True if so. On a busy machine the pump may not have run since the
        program's last write, however long ago that was."""
        limite = time.monotonic() + maximo
        while time.monotonic() < limite:
            with self.cond:
                ultima = self.llegadas[-1][0] if self.llegadas else 0
                leido = not self.leyendo.is_set() or self.pendiente() == 0
                if time.monotonic() - ultima >= segundos and leido:
                    return True
            time.sleep(0.02)
        return False

    # ---- What the screen shows ----

    def fila(self, n):
        with self.cond:
            return self.pantalla.display[n - 1]

    def texto(self):
        with self.cond:
            return list(self.pantalla.display)

    def cursor(self):
        """(column, row), from 1, and whether the cursor is hidden."""
        with self.cond:
            c = self.pantalla.cursor
            return c.x + 1, c.y + 1, c.hidden

    def celdas(self, ox=0, oy=0):
        with self.cond:
            return celdas_de_pyte(self.pantalla, ox, oy)

    def muestra(self, texto, segundos=3):
        return self.espera(lambda: any(texto in l for l in self.pantalla.display), segundos)

    def muestra_pantalla(self, modelo, segundos, ox=0, oy=0):
        """Waits until the emulator shows the driver's screen: every cell, and the cursor."""
        celdas = modelo.celdas()

        def igual():
            c = self.pantalla.cursor
            return ((c.x, c.y) == (ox + modelo.cx - 1, oy + modelo.cy - 1)
                    and celdas_de_pyte(self.pantalla, ox, oy) == celdas)
        return self.espera(igual, segundos)

    def hasta_ahora(self):
        with self.cond:
            return len(self.recibido)

    # ---- Acting on it ----

    def deja_de_leer(self):
        """The terminal stops reading what the program writes (a frozen emulator, a stalled
        link): the program's writes fill the pseudo-terminal and then wait."""
        self.leyendo.clear()

    def vuelve_a_leer(self):
        self.leyendo.set()

    def por_leer(self):
        """The bytes the program wrote that the terminal has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.maestro, termios.FIONREAD, b"\0\0\0\0"))[0]

    def entrada_pendiente(self):
        """What the terminal's input still holds for whoever reads it next (the shell): read
        back from the terminal in non-canonical mode, without waiting."""
        modos = termios.tcgetattr(self.esclavo)
        crudos = list(modos)
        crudos[3] &= ~termios.ICANON
        crudos[6] = list(modos[6])
        crudos[6][termios.VMIN], crudos[6][termios.VTIME] = 0, 0
        termios.tcsetattr(self.esclavo, termios.TCSANOW, crudos)
        try:
            return os.read(self.esclavo, 4096)
        except BlockingIOError:
            return b""
        finally:
            termios.tcsetattr(self.esclavo, termios.TCSANOW, modos)

    def escribe(self, datos):
        os.write(self.maestro, datos)

    def senal(self, sig):
        os.kill(self.pid, sig)

    def redimensiona(self, columnas, filas):
        with self.cond:
            self.pantalla.resize(filas, columnas)
        pon_medida(self.maestro, columnas, filas)

    def modos(self):
        return stty(self.esclavo)

    def estado(self):
        """The program's state letter in /proc (S sleeping, T stopped ...)."""
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return "?"

    def termina(self, segundos=5):
        """Waits for the end; returns the exit status, 128 + the signal when killed by one.
        The program's CPU time and peak memory are then in self.uso."""
        try:
            self.lider.wait(segundos)
        except subprocess.TimeoutExpired:
            os.kill(self.pid, signal.SIGKILL)
            self.lider.wait()
            raise AssertionError("el programa no terminó")
        linea = self.aviso.readline()
        if linea:
            self.uso = Uso(linea)
        self.callado(0.1, 5)
        self.estado_final = self.lider.returncode
        return self.estado_final

    def llegada(self, desplazamiento):
        """When the byte at this offset of the output arrived."""
        with self.cond:
            t = None
            for cuando, desde in self.llegadas:
                if desde > desplazamiento:
                    break
                t = cuando
            return t

    def cierra(self):
        if self.lider.poll() is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except OSError:
                pass
            self.lider.wait()
        self.parar = True
        self.bomba.join()
        self.aviso.close()
        for fd in (self.maestro, self.esclavo):
            try:
                os.close(fd)
            except OSError:
                pass


class Recorrido:
    """The keys typed into a session line by line, each once the emulator shows, cell by cell
    and with the cursor, the driver's screen at that keyboard wait. `vistas` counts the waits
    seen; `fallo` says where the two renderings parted (None when they never did); `tecleado`
    holds when each line was typed."""

    def __init__(self, sesion, corrida, teclas, ox=0, oy=0, desde=0):
        self.vistas = 0
        self.fallo = None
        self.tecleado = []
        esperas = corrida.esperas()[desde:]
        for k, (modelo, linea) in enumerate(zip(esperas, lineas(teclas))):
            plazo = PRIMERA_ESPERA_S if k + desde == 0 else OTRA_ESPERA_S
            if not sesion.muestra_pantalla(modelo, plazo, ox, oy):
                self.fallo = "espera %d (pantalla %d del driver): %s\ncursor visto %r, esperado %r" % (
                    k + desde, modelo.n, diferencias(modelo.celdas(), sesion.celdas(ox, oy)),
                    sesion.cursor()[:2], (ox + modelo.cx, oy + modelo.cy))
                return
            self.vistas += 1
            self.tecleado.append(time.monotonic())
            sesion.escribe(linea)
