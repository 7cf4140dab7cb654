"""The real program in a pseudo-terminal, under what a user and a shell may do to it.

- SIGINT (Ctrl-C typed), SIGTERM and SIGHUP at a keyboard wait (the menu) and during a delay
  (the banner, a run of delays): the program ends by the signal, the terminal's modes read as
  before (`stty -g`), the cursor is visible under the last screen, which stays.
- SIGTSTP then SIGCONT, during the banner and at the menu: stopped, the terminal is given
  back; continued, it takes it again and paints the whole screen again over what the shell
  wrote meanwhile.
- The terminal resized below 80x25 and back, during the banner and at the menu: the message,
  then the whole screen painted again (the banner where it stood, in the terminal's own
  colours); larger, the screen centred.
- The standard input at its end, or closed, from the start: status 1, the terminal given back.
  The standard output redirected to a file: the file holds the plain writes, byte for byte
  those the test driver writes for the same keys, and the program runs to its end.
- A terminal that stops reading at the menu while resizes pile up repaints until the
  program's write waits: Ctrl-C, or SIGTERM, still ends it within a second by that signal,
  the modes restored.
- The standard output on /dev/full, or on a pipe closed by its reader with SIGPIPE ignored:
  the screens as the driver's, a line on the standard error that says so, status 2, and in
  the pipe the first bytes of the driver's output, nothing lost or out of order before them.
- Keys typed during the exit sweep are not left in the terminal's input for the shell.
- Two instances started on one terminal, as `sh -c "compu1 </dev/tty & sleep 1; compu1"`
  does: whichever ends last, the terminal's modes at the end are those before both.
- Long pasted lines (over 512 bytes) at every kind of prompt, with control keys, arrows,
  function keys, accented letters and broken UTF-8 mixed in: at every keyboard wait the
  emulator shows the driver's screen for the same keys, cell by cell, and nothing the program
  wrote is a control byte or an escape sequence that the renderer does not send itself.

Each session runs in a thread of its own, all of them from the start of the module.
"""
import concurrent.futures
import errno
import os
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import (CERRADA, COMPU1, DRIVER, OTRA_ESPERA_S, PRIMERA_ESPERA_S,  # noqa: E402
                       Recorrido, Sesion, bytes_ajenos, celdas_de_pyte, corre_driver,
                       diferencias, texto_de)

CARA = "\u263b"
# What a shell writes while the program is stopped.
SHELL = b"\x1b[2J\x1b[H[1]+  Stopped\r\n$ fg\r\n"


class Hechos:
    """The checks of one session, each with its name and what was seen."""

    def __init__(self):
        self.lista = []

    def cierto(self, nombre, ok, detalle=""):
        self.lista.append((nombre, bool(ok), detalle))
        return bool(ok)

    def igual(self, nombre, visto, esperado):
        return self.cierto(nombre, visto == esperado, "visto %r, esperado %r" % (visto, esperado))

    def sin_diferencias(self, nombre, esperadas, vistas):
        d = diferencias(esperadas, vistas)
        return self.cierto(nombre, d == "", d)


def devuelta(h, s, donde, columna_fila):
    """The terminal given back after the end: modes, cursor visible where the shell's prompt
    goes, colours reset; and nothing raw among what the program wrote."""
    h.igual(donde + ": modos", s.modos(), s.modos_antes)
    h.igual(donde + ": cursor", s.cursor(), columna_fila + (False,))
    h.igual(donde + ": colores", (s.pantalla.cursor.attrs.fg, s.pantalla.cursor.attrs.bg),
            ("default", "default"))
    h.igual(donde + ": bytes ajenos", bytes_ajenos(bytes(s.recibido)), [])


def banner_pintado(s):
    """The banner's texts where they stood, and every cell in the terminal's own colours, as
    the banner was shown: the whole screen painted from the model."""
    celdas = celdas_de_pyte(s.pantalla)
    t = texto_de(celdas)
    return (all((c[1], c[2]) == (None, None) for fila in celdas for c in fila)
            and t[0][21:38] == "Programa Quelvaro" and t[2][32:42] == "(Ver. 001)"
            and t[4][15:30] == "Hecho en MEXICO" and t[4][49:63] == "por: ZR904415."
            and t[5].startswith(" " * 8 + CARA))


def en_el_banner(s):
    return s.muestra(CARA * 2, 30)


def detiene_y_sigue(h, s, donde, repintada):
    crudos = s.modos()
    s.senal(signal.SIGTSTP)
    if not h.cierto(donde + ": detenido", s.bombea(5, lambda: s.estado() == "T"), s.estado()):
        return
    h.igual(donde + ": modos al detenerse", s.modos(), s.modos_antes)
    h.igual(donde + ": cursor visible al detenerse", s.cursor()[2], False)
    os.write(s.esclavo, SHELL)
    s.muestra("Stopped", 5)
    s.senal(signal.SIGCONT)
    h.cierto(donde + ": pintada de nuevo", s.espera(repintada, 10), "\n".join(s.texto()))
    h.igual(donde + ": modo crudo otra vez", s.modos(), crudos)


def cambia_de_medida(h, s, donde, repintada, centrada=None):
    s.redimensiona(60, 20)
    h.cierto(donde + ": pide sitio", s.muestra("80×25", 10), "\n".join(s.texto()))
    s.redimensiona(80, 25)
    h.cierto(donde + ": pintada de nuevo tras achicar", s.espera(repintada, 10), "\n".join(s.texto()))
    if centrada is not None:
        s.redimensiona(100, 30)
        h.cierto(donde + ": centrada en una mayor", s.espera(centrada, 10), "\n".join(s.texto()))
        s.redimensiona(80, 25)
        h.cierto(donde + ": pintada de nuevo tras agrandar", s.espera(repintada, 10))


def iguala(s, modelo, ox=0, oy=0):
    """A condition: the emulator shows the driver's screen from (ox, oy)."""
    celdas = modelo.celdas()
    return lambda: (celdas_de_pyte(s.pantalla, ox, oy) == celdas and
                    (s.pantalla.cursor.x, s.pantalla.cursor.y) == (ox + modelo.cx - 1, oy + modelo.cy - 1))


# ---- The sessions ------------------------------------------------------------------------

def en_el_menu(h, s, menu):
    """Waits for the driver's menu screen, cell by cell; a check of h."""
    return h.cierto("menú", s.muestra_pantalla(menu, PRIMERA_ESPERA_S),
                    diferencias(menu.celdas(), s.celdas()))


def fin_en_el_menu(envia, senal):
    corrida = corre_driver(b"")
    menu = corrida.esperas()[0]
    h = Hechos()
    s = Sesion([COMPU1], responde=True)
    try:
        if not en_el_menu(h, s, menu):
            return h
        h.cierto("modo crudo", s.modos() != s.modos_antes)
        envia(s)
        h.igual("estado", s.termina(10), 128 + senal)
        devuelta(h, s, "fin", (1, menu.cy + 1))
        h.sin_diferencias("la última pantalla queda", menu.celdas(), s.celdas())
    finally:
        s.cierra()
    return h


def fin_en_el_banner(senal):
    h = Hechos()
    s = Sesion([COMPU1], responde=True)
    try:
        if not h.cierto("banner", en_el_banner(s), "\n".join(s.texto())):
            return h
        s.senal(senal)
        h.igual("estado", s.termina(10), 128 + senal)
        # The prompt's row is the one under the faces.
        devuelta(h, s, "fin", (1, 7))
        h.cierto("el banner queda", "Programa Quelvaro" in s.fila(1) and CARA * 2 in s.fila(6),
                 "\n".join(s.texto()))
    finally:
        s.cierra()
    return h


def parada_y_medida():
    teclas = b"0\r"
    corrida = corre_driver(teclas)
    menu = corrida.esperas()[0]
    h = Hechos()
    s = Sesion([COMPU1], responde=True)
    try:
        if not h.cierto("banner", en_el_banner(s), "\n".join(s.texto())):
            return h
        detiene_y_sigue(h, s, "banner", lambda: banner_pintado(s) and "Stopped" not in "".join(s.pantalla.display))
        cambia_de_medida(h, s, "banner", lambda: banner_pintado(s) and "80×25" not in "".join(s.pantalla.display))
        # The banner goes on to the title screen and the menu, as the driver's.
        if not h.cierto("menú tras el banner", s.muestra_pantalla(menu, PRIMERA_ESPERA_S),
                        diferencias(menu.celdas(), s.celdas())):
            return h
        detiene_y_sigue(h, s, "menú", iguala(s, menu))
        cambia_de_medida(h, s, "menú", iguala(s, menu), iguala(s, menu, 10, 2))
        r = Recorrido(s, corrida, teclas)
        h.cierto("menú al final", r.fallo is None, r.fallo)
        acaba_en_la_despedida(h, s, corrida)
    finally:
        s.cierra()
    return h


def acaba_en_la_despedida(h, s, corrida):
    """The program ended through option 0: status 0, the driver's farewell screen still
    shown, and the terminal given back with the prompt under it."""
    h.igual("estado", s.termina(OTRA_ESPERA_S), 0)
    h.sin_diferencias("despedida", corrida.fin().celdas(), s.celdas())
    devuelta(h, s, "fin", (1, 3))


def sin_entrada(cerrada):
    corrida = corre_driver(b"")
    h = Hechos()
    h.igual("estado del driver", corrida.estado, 1)
    nulo = os.open(os.devnull, os.O_RDONLY)
    s = Sesion([COMPU1], entrada=CERRADA if cerrada else nulo)
    os.close(nulo)
    try:
        acaba_sin_entrada(h, s, corrida)
    finally:
        s.cierra()
    return h


def acaba_sin_entrada(h, s, corrida):
    """The program ended at the end of its input: status 1, the driver's last screen, and
    the terminal given back under it."""
    h.igual("estado", s.termina(PRIMERA_ESPERA_S), 1)
    h.sin_diferencias("la última pantalla", corrida.fin().celdas(), s.celdas())
    devuelta(h, s, "fin", (1, corrida.fin().cy + 1))


def salida_a_un_fichero():
    teclas = b"0\r"
    h = Hechos()
    with tempfile.TemporaryDirectory(prefix="compu1_salida_") as d:
        del_driver, del_programa = os.path.join(d, "driver"), os.path.join(d, "programa")
        corrida = corre_driver(teclas, "--salida", del_driver)
        fd = os.open(del_programa, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        s = Sesion([COMPU1], salida=fd, responde=True)
        os.close(fd)
        try:
            r = Recorrido(s, corrida, teclas)
            h.cierto("pantallas en la terminal de control", r.fallo is None, r.fallo)
            h.igual("estado", s.termina(OTRA_ESPERA_S), 0)
            h.sin_diferencias("última pantalla", corrida.fin().celdas(), s.celdas())
            devuelta(h, s, "fin", (1, corrida.fin().cy + 1))
        finally:
            s.cierra()
        with open(del_driver, "rb") as f:
            esperado = f.read()
        with open(del_programa, "rb") as f:
            visto = f.read()
    h.cierto("el fichero: el banner, con CR LF y las caras",
             visto.startswith(b"\t             Programa Quelvaro\r\n\r\n") and b"\x02" * 66 in visto,
             visto[:200])
    h.cierto("el fichero: la despedida al final", visto.endswith(b"   Quelvaro.\r\n\t(Ver.001)"), visto[-40:])
    h.igual("el fichero, byte a byte como el del driver", visto, esperado)
    return h


def atascada(envia, senal):
    """At the menu the terminal stops reading; resizes make the program repaint until its
    write waits for the terminal; then the ending signal."""
    menu = corre_driver(b"").esperas()[0]
    h = Hechos()
    s = Sesion([COMPU1], responde=True)
    try:
        if not en_el_menu(h, s, menu):
            return h
        s.deja_de_leer()
        # Each resize repaints the whole screen (some KB): 60 of them fill the
        # pseudo-terminal's buffers many times over, and the program's write waits.
        for i in range(60):
            s.redimensiona(*((100, 30) if i % 2 == 0 else (80, 25)))
            time.sleep(0.02)
        h.cierto("la escritura espera", s.bombea(5, lambda: en_una_escritura(s.pid) is not False),
                 "llamada al sistema: %s" % leer_syscall(s.pid))
        inicio = time.monotonic()
        envia(s)
        try:
            s.lider.wait(5)
        except Exception:
            pass
        h.cierto("acaba en menos de 1 s", time.monotonic() - inicio < 1.0,
                 "%.2f s" % (time.monotonic() - inicio))
        s.vuelve_a_leer()
        h.igual("estado", s.termina(10), 128 + senal)
        h.igual("modos", s.modos(), s.modos_antes)
    finally:
        s.cierra()
    return h


# The system calls in which a write waits for the terminal: write itself (a descriptor that
# blocks) or ppoll (one that does not), by machine.
LLAMADAS_DE_ESCRITURA = {"x86_64": {1, 271}, "aarch64": {64, 73}}


def leer_syscall(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()
    except OSError:
        return []


def en_una_escritura(pid):
    """Whether the program is inside a write that waits (None when this machine cannot say)."""
    llamadas = LLAMADAS_DE_ESCRITURA.get(os.uname().machine)
    campos = leer_syscall(pid)
    if llamadas is None or not campos or not campos[0].isdigit():
        return None
    return int(campos[0]) in llamadas


def ignora_sigpipe(pid):
    """Whether the process ignores SIGPIPE (the bit of SigIgn in /proc)."""
    with open("/proc/%d/status" % pid) as f:
        for linea in f:
            if linea.startswith("SigIgn:"):
                return (int(linea.split()[1], 16) >> (signal.SIGPIPE - 1)) & 1 == 1
    return False


def salida_que_falla(como):
    """The standard output on /dev/full, or on a pipe whose reader takes 1 KB and closes
    it (with SIGPIPE ignored, the write fails with EPIPE)."""
    teclas = b"0\r"
    h = Hechos()
    with tempfile.TemporaryDirectory(prefix="compu1_fallo_") as d:
        del_driver = os.path.join(d, "driver")
        corrida = corre_driver(teclas, "--salida", del_driver)
        with open(del_driver, "rb") as f:
            esperado = f.read()
    leido = bytearray()
    if como == "lleno":
        fd = os.open("/dev/full", os.O_WRONLY)
        nombre, error = "/dev/full", errno.ENOSPC
    else:
        lector, fd = os.pipe()
        nombre, error = "una tubería", errno.EPIPE

        def lee_y_cierra():
            while len(leido) < 1024:
                trozo = os.read(lector, 1024 - len(leido))
                if not trozo:
                    break
                leido.extend(trozo)
            os.close(lector)
        lectura = threading.Thread(target=lee_y_cierra, daemon=True)
        lectura.start()
    s = Sesion([COMPU1], salida=fd, responde=True, entorno={"LC_MESSAGES": "C"})
    os.close(fd)
    try:
        if como == "tubo":
            h.cierto("SIGPIPE ignorada", ignora_sigpipe(s.pid))
        r = Recorrido(s, corrida, teclas)
        h.cierto("pantallas en la terminal de control", r.fallo is None, r.fallo)
        h.igual("estado", s.termina(OTRA_ESPERA_S), 2)
        # The line comes after the terminal is given back, where the prompt would be: under
        # the last screen, which stays.
        fila = corrida.fin().cy + 1
        mensaje = "compu1: no se pudo escribir en la salida estándar (%s): %s" % (
            nombre, os.strerror(error))
        filas = (len(mensaje) + 79) // 80
        h.igual("el mensaje", "".join(s.fila(fila + i) for i in range(filas)).rstrip(), mensaje)

        def sin_mensaje(celdas):
            return [[tuple(c) for c in f] for y, f in enumerate(celdas) if not fila - 1 <= y < fila - 1 + filas]
        h.igual("última pantalla", sin_mensaje(s.celdas()), sin_mensaje(corrida.fin().celdas()))
        h.igual("modos", s.modos(), s.modos_antes)
    finally:
        s.cierra()
    if como == "tubo":
        lectura.join(5)
        h.igual("lo leído del tubo, el principio del fichero del driver", bytes(leido),
                esperado[:len(leido)])
        h.igual("lo leído", len(leido), 1024)
    return h


def teclas_en_el_barrido():
    """Keys typed while the exit sweep sounds, when the program reads nothing: they are
    not left for the shell."""
    teclas = b"0\r"
    corrida = corre_driver(teclas)
    h = Hechos()
    s = Sesion([COMPU1], responde=True)
    try:
        r = Recorrido(s, corrida, teclas)
        h.cierto("menú", r.fallo is None, r.fallo)
        time.sleep(1)  # the sweep lasts 4 s
        s.escribe(b"echo HOLA\r")
        acaba_en_la_despedida(h, s, corrida)
        h.igual("nada queda para el shell", s.entrada_pendiente(), b"")
    finally:
        s.cierra()
    return h


def adelantadas_y_ctrl_z():
    """Keys typed during the banner count for the menu: 9 (refused, the menu again) and
    Ctrl-Z, which ends the input: status 1, as the driver's run of the same keys."""
    teclas = b"9\r\x1a"
    corrida = corre_driver(teclas)
    h = Hechos()
    h.igual("estado del driver", corrida.estado, 1)
    s = Sesion([COMPU1], responde=True)
    try:
        if not h.cierto("banner", en_el_banner(s), "\n".join(s.texto())):
            return h
        s.escribe(teclas)
        acaba_sin_entrada(h, s, corrida)
    finally:
        s.cierra()
    return h


def hijos(pid, nombre):
    """The processes whose parent is pid and whose name is nombre, oldest first."""
    vistos = []
    for entrada in os.listdir("/proc"):
        if not entrada.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entrada) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        campos = stat.rsplit(")", 1)[1].split()
        if comm == nombre and int(campos[1]) == pid and campos[0] != "Z":
            vistos.append((int(campos[19]), int(entrada)))
    return [p for _, p in sorted(vistos)]


def dos_instancias(acaba_antes):
    """Two instances in one foreground group: the second finds the first one's raw modes.
    acaba_antes (0 or 1) is the one sent SIGTERM first."""
    h = Hechos()
    s = Sesion(["/bin/sh", "-c", '"$0" </dev/tty & sleep 1; "$0"; wait', COMPU1],
               responde=True, sana=True)
    try:
        pids = []
        limite = time.monotonic() + 30
        while len(pids) < 2 and time.monotonic() < limite:
            time.sleep(0.1)
            pids = hijos(s.pid, "compu1")
        if not h.igual("dos instancias", len(pids), 2):
            return h
        time.sleep(1)  # both have taken the terminal
        h.cierto("modo crudo", s.modos() != s.modos_antes)
        primero, segundo = pids[acaba_antes], pids[1 - acaba_antes]
        os.kill(primero, signal.SIGTERM)
        h.cierto("la primera acaba", s.bombea(5, lambda: primero not in hijos(s.pid, "compu1")))
        os.kill(segundo, signal.SIGTERM)
        s.termina(10)
        h.igual("modos tras las dos", s.modos(), s.modos_antes)
    finally:
        s.cierra()
    return h


# Keys that a terminal sends besides characters, the control bytes that are not signals nor
# the end of the input, and letters with and without a glyph of the code page.
TECLAS_RARAS = b"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[1;5C\x1b[3~\x1b[H\x1b[F\x1bx\x1b\x1b[B"
CONTROLES = bytes(b for b in range(0x20) if b not in (0x03, 0x04, 0x08, 0x0A, 0x0D, 0x1A, 0x1B, 0x1C))
LETRAS = "áéíóúñÑü¿¡€😀".encode()
PEGADO = (
    # Menu: all of them, Ctrl-D in a line that is not empty, then a 9 after a letter: refused.
    TECLAS_RARAS + CONTROLES + LETRAS + b"\xff\xc3(" + b"9\x04\r"
    # Menu: 600 fives and more, of which the first 511 are taken: 32767, refused.
    + b"5" * 600 + b"\x1b[A" + "é".encode() * 40 + b"\r"
    + b"1\r"
    # Rows: Backspace and DEL take the ñ back, then a 1 and 600 blanks.
    + b"\x02\x1b[D" + "ñ".encode() + b"\x08\x7f" + b"1" + b" " * 600 + b"\r"
    + b"1\r"
    # The element: 600 letters, refused; then 5 and 3 on one line, the second matrix's too.
    + b"abc\x1b[15~" + b"x" * 600 + b"\r"
    + b"5 3\x1b[B" + b" " * 600 + b"\r"
    # The exit prompt: the echo of 511 characters scrolls the screen; s and x refused.
    + b"sx\x1bOQ" + b" " * 560 + b"\r"
    + b"S\r0\r")


def pegados():
    corrida = corre_driver(PEGADO)
    h = Hechos()
    h.igual("estado del driver", corrida.estado, 0)
    s = Sesion([COMPU1], responde=True)
    try:
        r = Recorrido(s, corrida, PEGADO)
        h.cierto("cada espera como la del driver", r.fallo is None, r.fallo)
        h.igual("esperas vistas", r.vistas, len(corrida.esperas()))
        acaba_en_la_despedida(h, s, corrida)
    finally:
        s.cierra()
    return h


EN_MARCHA = {}


def setUpModule():
    sesiones = {
        "Ctrl-C en el menú": (fin_en_el_menu, lambda s: s.escribe(b"\x03"), signal.SIGINT),
        "SIGTERM en el menú": (fin_en_el_menu, lambda s: s.senal(signal.SIGTERM), signal.SIGTERM),
        "SIGHUP en el menú": (fin_en_el_menu, lambda s: s.senal(signal.SIGHUP), signal.SIGHUP),
        "SIGINT en el banner": (fin_en_el_banner, signal.SIGINT),
        "SIGTERM en el banner": (fin_en_el_banner, signal.SIGTERM),
        "SIGHUP en el banner": (fin_en_el_banner, signal.SIGHUP),
        "parada y tamaño": (parada_y_medida,),
        "entrada al final": (sin_entrada, False),
        "entrada cerrada": (sin_entrada, True),
        "salida a un fichero": (salida_a_un_fichero,),
        "pegados": (pegados,),
        "Ctrl-C con la terminal atascada": (atascada, lambda s: s.escribe(b"\x03"), signal.SIGINT),
        "SIGTERM con la terminal atascada": (atascada, lambda s: s.senal(signal.SIGTERM), signal.SIGTERM),
        "salida en /dev/full": (salida_que_falla, "lleno"),
        "salida en un tubo cerrado": (salida_que_falla, "tubo"),
        "teclas durante el barrido": (teclas_en_el_barrido,),
        "teclas adelantadas y Ctrl-Z": (adelantadas_y_ctrl_z,),
        "dos instancias, acaba antes la primera": (dos_instancias, 0),
        "dos instancias, acaba antes la segunda": (dos_instancias, 1),
    }
    hilos = concurrent.futures.ThreadPoolExecutor(max_workers=len(sesiones))
    for nombre, (f, *args) in sesiones.items():
        EN_MARCHA[nombre] = hilos.submit(f, *args)
    hilos.shutdown(wait=False)


class Robustez(unittest.TestCase):
    def comprueba(self, *nombres):
        for nombre in nombres:
            for que, ok, detalle in EN_MARCHA[nombre].result().lista:
                with self.subTest(sesion=nombre, comprobacion=que):
                    self.assertTrue(ok, detalle)

    def test_las_senales_de_fin_en_una_espera_de_teclado(self):
        self.comprueba("Ctrl-C en el menú", "SIGTERM en el menú", "SIGHUP en el menú")

    def test_las_senales_de_fin_durante_un_retardo(self):
        self.comprueba("SIGINT en el banner", "SIGTERM en el banner", "SIGHUP en el banner")

    def test_parada_y_cambios_de_medida_en_el_banner_y_en_el_menu(self):
        self.comprueba("parada y tamaño")

    def test_sin_entrada_desde_el_principio(self):
        self.comprueba("entrada al final", "entrada cerrada")

    def test_la_salida_a_un_fichero(self):
        self.comprueba("salida a un fichero")

    def test_lineas_pegadas_y_teclas_especiales(self):
        self.comprueba("pegados")

    def test_las_senales_de_fin_con_la_terminal_atascada(self):
        self.comprueba("Ctrl-C con la terminal atascada", "SIGTERM con la terminal atascada")

    def test_una_salida_que_falla_se_dice_y_da_estado_2(self):
        self.comprueba("salida en /dev/full", "salida en un tubo cerrado")

    def test_las_teclas_del_barrido_no_llegan_al_shell(self):
        self.comprueba("teclas durante el barrido")

    def test_las_teclas_del_banner_cuentan_y_ctrl_z_acaba_la_entrada(self):
        self.comprueba("teclas adelantadas y Ctrl-Z")

    def test_dos_instancias_en_una_terminal(self):
        self.comprueba("dos instancias, acaba antes la primera", "dos instancias, acaba antes la segunda")


if __name__ == "__main__":
    if not COMPU1 or not DRIVER:
        sys.exit("COMPU1 y COMPU1_SIN_TERMINAL deben dar las rutas de los programas")
    unittest.main()
