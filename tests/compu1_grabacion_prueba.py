"""A run recorded with --graba, in a real terminal: the recording against the run.

compu1 --graba FICHERO runs in a pseudo-terminal (pyte reads it) through a sum, typed line by
line at each keyboard wait once pyte shows the test driver's screen. Then the recording:
- its header: 80x25, the title, the VGA colours as the player's theme;
- its output is, byte for byte, what the terminal got (but for the question of where the
  cursor stands, which is not output);
- played through a terminal emulator at its own times, it shows at each keyboard wait the
  driver's screen, cell by cell and with the cursor. The time of the wait is taken from the
  run's clock: an event at t of the recording went out no earlier than C + t, C being where
  the recording starts, and no later than it reached the terminal; so C is at most U, the
  least of (arrival - t) over the events. Every event before U + t < the key's time was
  sent before the key (its echo comes after it), and every event that reached the terminal
  before the key is among them, however loaded the machine;
- its markers are the tones of the driver's recording for the same keys, in order;
- on a larger terminal, resized at the menu, the header has the terminal's size and the
  resize is an event: played to its end, it shows what the terminal shows;
- `asciinema cat` reads it and gives back the same bytes.
And beside it, two runs through option 0 and the farewell: one recording into /dev/full (a
full disk), which must run as the one without a recording, byte for byte, and then say on
standard error, once, that the recording stopped. And a recording into a pipe whose reader
never reads: once the pipe is full the program waits for it, and Ctrl-C still ends it and
gives the terminal back.

The sessions run side by side, each in a thread of its own, from the start of the module.
"""
import concurrent.futures
import errno
import fcntl
import os
import signal
import struct
import termios
import time
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import COMPU1, DRIVER, Recorrido, Sesion, corre_driver, diferencias, celdas_de_pyte, stty  # noqa: E402
from asciicast_comun import Grabacion, asciinema_cat, igual_al_modelo, paleta_vga  # noqa: E402

SUMA = b"1\r1\r2\r5\r3\r2\r4\rS\r0\r"
PREGUNTA = b"\x1b[6n"
MENSAJE_DISCO_LLENO = ("compu1: la grabación en /dev/full se detuvo: %s\r\n"
                       % os.strerror(errno.ENOSPC)).encode("utf-8")


class Corrida:
    def __init__(self, sesion, recorrido):
        self.recorrido = recorrido
        self.estado = sesion.termina(60) if recorrido.fallo is None else None
        self.recibido = bytes(sesion.recibido)
        self.sesion = sesion


def corre(teclas, *opciones):
    corrida = corre_driver(teclas)
    s = Sesion([COMPU1, *opciones], responde=True)
    try:
        return corrida, Corrida(s, Recorrido(s, corrida, teclas))
    finally:
        s.cierra()


def en_tubo_parado():
    """The program recording into a FIFO that nobody reads: (whether the pipe filled, the
    status after SIGINT, whether the modes came back, whether the cursor is visible)."""
    ruta = os.path.join(CARPETA.name, "tubo")
    os.mkfifo(ruta)
    lector = os.open(ruta, os.O_RDONLY | os.O_NONBLOCK)
    # The smallest pipe (a page), which the title screen's recording overflows.
    capacidad = fcntl.fcntl(lector, fcntl.F_SETPIPE_SZ, 4096)
    en_tubo = lambda: struct.unpack("i", fcntl.ioctl(lector, termios.FIONREAD, b"\0\0\0\0"))[0]
    s = Sesion([COMPU1, "--graba", ruta], responde=True)
    try:
        # Full: what is left is less than the next event, whose write waits (a write of up
        # to a page into a pipe goes in whole or not at all), and nothing more comes. Nearly
        # full is not yet full: small events (a typed-out letter's) still fit, the more
        # slowly the slower the build, so the pipe is full once a second passes without a
        # byte more. The title screen alone records more than the pipe holds, so the
        # program cannot be resting at a keyboard wait then.
        lleno = s.espera(lambda: en_tubo() > capacidad - 1024, 120)
        plazo = time.monotonic() + 60
        while lleno:
            antes = en_tubo()
            s.bombea(1.0)
            if en_tubo() == antes:
                break
            lleno = time.monotonic() < plazo
        s.senal(signal.SIGINT)
        estado = s.termina(10)
        return lleno, estado, stty(s.esclavo) == s.modos_antes, not s.cursor()[2]
    finally:
        s.cierra()
        os.close(lector)


def en_terminal_mayor(ruta):
    """Option 0 recorded on a terminal of 100x30, resized to 90x28 at the menu: (the
    recording, what the terminal got, its last screen, the status)."""
    corrida = corre_driver(b"0\r")
    s = Sesion([COMPU1, "--graba", ruta], 100, 30, responde=True)
    try:
        menu = corrida.esperas()[0]
        assert s.muestra_pantalla(menu, 120, 10, 2), "no llegó al menú centrado"
        s.redimensiona(90, 28)
        assert s.muestra_pantalla(menu, 60, 5, 1), "no repintó el menú en la nueva medida"
        s.escribe(b"0\r")
        estado = s.termina(60)
        return Grabacion.de_fichero(ruta), bytes(s.recibido), s.texto(), estado
    finally:
        s.cierra()


CARPETA = tempfile.TemporaryDirectory(prefix="compu1_grabacion_")
GRABACION = os.path.join(CARPETA.name, "suma.cast")
EN_MARCHA = {}


def setUpModule():
    hilos = concurrent.futures.ThreadPoolExecutor(max_workers=5)
    EN_MARCHA["suma"] = hilos.submit(corre, SUMA, "--graba", GRABACION)
    EN_MARCHA["lleno"] = hilos.submit(corre, b"0\r", "--graba=/dev/full")
    EN_MARCHA["sin"] = hilos.submit(corre, b"0\r")
    EN_MARCHA["tubo"] = hilos.submit(en_tubo_parado)
    EN_MARCHA["mayor"] = hilos.submit(en_terminal_mayor, os.path.join(CARPETA.name, "mayor.cast"))
    hilos.shutdown(wait=False)


class UnaSumaGrabada(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver, cls.corrida = EN_MARCHA["suma"].result()
        assert cls.corrida.recorrido.fallo is None, cls.corrida.recorrido.fallo
        cls.grabacion = Grabacion.de_fichero(GRABACION)

    def test_la_corrida_acaba_como_sin_grabar(self):
        self.assertEqual(self.corrida.recorrido.vistas, len(self.driver.esperas()))
        self.assertEqual(self.corrida.estado, 0)

    def test_cabecera(self):
        c = self.grabacion.cabecera
        self.assertEqual((c["version"], c["width"], c["height"]), (2, 80, 25))
        self.assertEqual(c["title"], "compu1")
        self.assertEqual(c["theme"], {"fg": "#aaaaaa", "bg": "#000000", "palette": paleta_vga()})
        self.assertIsInstance(c["timestamp"], int)

    def test_la_salida_es_lo_que_recibio_la_terminal(self):
        recibido = self.corrida.recibido
        self.assertEqual(recibido.count(PREGUNTA), 1)
        sin_pregunta = recibido.replace(PREGUNTA, b"", 1)
        datos = self.grabacion.datos()
        self.assertTrue(datos == sin_pregunta, "la grabación difiere de la terminal desde el byte %d"
                        % next((i for i, (a, b) in enumerate(zip(datos, sin_pregunta)) if a != b),
                               min(len(datos), len(sin_pregunta))))

    def test_los_tiempos_van_en_orden(self):
        tiempos = [t for t, _, _ in self.grabacion.eventos]
        self.assertEqual(tiempos, sorted(tiempos))
        self.assertGreaterEqual(tiempos[0], 0)

    def test_reproducida_a_sus_tiempos_muestra_cada_espera_de_teclado(self):
        recibido = self.corrida.recibido
        pregunta = recibido.find(PREGUNTA)
        # Each output event's first byte in what the terminal got, and when it arrived.
        cotas = []
        desde = 0
        for t, d in self.grabacion.salidas():
            inicio = desde + (len(PREGUNTA) if desde >= pregunta else 0)
            cotas.append(self.corrida.sesion.llegada(inicio) - t)
            desde += len(d.encode("utf-8"))
        comienzo_maximo = min(cotas)
        esperas = self.driver.esperas()
        self.assertEqual(len(self.corrida.recorrido.tecleado), len(esperas))
        for k, (modelo, tecla) in enumerate(zip(esperas, self.corrida.recorrido.tecleado)):
            with self.subTest(espera=k):
                pantalla = self.grabacion.pantalla_hasta(tecla - comienzo_maximo)
                c = pantalla.cursor
                self.assertTrue(igual_al_modelo(pantalla, modelo),
                                "cursor (%d, %d), esperado (%d, %d)\n%s" % (
                                    c.x + 1, c.y + 1, modelo.cx, modelo.cy,
                                    diferencias(modelo.celdas(), celdas_de_pyte(pantalla))))

    def test_los_tonos_son_marcas_como_las_del_driver(self):
        with tempfile.NamedTemporaryFile(prefix="compu1_teclas_") as teclas, \
                tempfile.NamedTemporaryFile(prefix="compu1_cast_") as virtual:
            teclas.write(SUMA)
            teclas.flush()
            subprocess.run([DRIVER, "--graba", virtual.name, teclas.name], check=True,
                           stdout=subprocess.DEVNULL, timeout=120)
            del_driver = Grabacion.de_fichero(virtual.name)
        marcas = [d for _, d in self.grabacion.marcas()]
        self.assertEqual(marcas, [d for _, d in del_driver.marcas()])
        self.assertTrue(any(m.startswith("tono ") for m in marcas), marcas)
        self.assertIn("silencio", marcas)

    def test_asciinema_la_lee(self):
        salida, estado = asciinema_cat(GRABACION)
        self.assertEqual(estado, 0)
        self.assertTrue(salida == self.grabacion.datos(), "asciinema cat no da la salida grabada")


class TerminalMayor(unittest.TestCase):
    def test_la_medida_de_la_terminal_y_su_cambio(self):
        grabacion, recibido, texto, estado = EN_MARCHA["mayor"].result()
        self.assertEqual(estado, 0)
        self.assertEqual((grabacion.cabecera["width"], grabacion.cabecera["height"]), (100, 30))
        self.assertEqual([d for _, c, d in grabacion.eventos if c == "r"], ["90x28"])
        self.assertTrue(grabacion.datos() == recibido.replace(PREGUNTA, b"", 1),
                        "la grabación difiere de la terminal")
        al_final = grabacion.pantalla_hasta(float("inf"))
        self.assertEqual(al_final.display, texto)


class DiscoLleno(unittest.TestCase):
    def test_la_corrida_sigue_igual_y_lo_dice_al_final(self):
        _, lleno = EN_MARCHA["lleno"].result()
        _, sin = EN_MARCHA["sin"].result()
        for r in (lleno, sin):
            self.assertIsNone(r.recorrido.fallo)
            self.assertEqual(r.estado, 0)
        self.assertEqual(lleno.recibido.count(MENSAJE_DISCO_LLENO), 1, lleno.recibido[-300:])
        self.assertTrue(lleno.recibido.endswith(MENSAJE_DISCO_LLENO))
        self.assertTrue(lleno.recibido[:-len(MENSAJE_DISCO_LLENO)] == sin.recibido,
                        "la terminal no recibió lo mismo que sin grabar")


class TuboParado(unittest.TestCase):
    def test_ctrl_c_termina_aunque_la_grabacion_espere(self):
        lleno, estado, modos, cursor_visible = EN_MARCHA["tubo"].result()
        self.assertTrue(lleno, "la grabación no llenó el tubo")
        self.assertEqual(estado, 128 + signal.SIGINT)
        self.assertTrue(modos)
        self.assertTrue(cursor_visible)


if __name__ == "__main__":
    if not COMPU1 or not DRIVER:
        sys.exit("COMPU1 y COMPU1_SIN_TERMINAL deben dar las rutas de los programas")
    unittest.main()
