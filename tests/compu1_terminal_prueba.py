"""The real program in a real terminal, against the test driver: one model, two renderings.

compu1 runs in a pseudo-terminal of 80x25 (TERM=xterm-256color) whose output goes into a
terminal emulator (pyte); the keys are typed line by line, each once the emulator shows,
cell by cell (glyph, foreground, background) and with the cursor, the screen that the test
driver printed at that keyboard wait for the same keys. So: the title screen with the menu;
a 1x1 sum through its forms and the exit prompt, and the title screen again; option 0 and
the farewell, which stays on the terminal once the program has ended and given the terminal
back. The same in 24-bit colour on a larger terminal, the screen centred. Measured on the
way, in real time: the banner's 17.5 s and the exit sweep's 4 s, each within 2 % (not in a
sanitizer's build, whose waits are as exact but whose figures are not the program's).

The sessions run side by side, each in a thread of its own, from the start of the module.
"""
import concurrent.futures
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import (COMPU1, DRIVER, SANEADORES, Recorrido, Sesion, bytes_ajenos, fin_del_banner,  # noqa: E402
                       corre_driver, diferencias, stty)

SUMA = b"1\r1\r1\r5\r3\rS\r0\r"
BANNER_S = 17.5  # 500 + 500 + 66 x 250 ms
BARRIDO_S = 4.0  # 800 x 5 ms
TOLERANCIA = 0.02


class Resultado:
    """What one session showed: the walk through the waits, the exit status, the modes and
    the cursor after the end, the last screen against the driver's, and the times."""

    def __init__(self, sesion, corrida, recorrido, ox, oy):
        self.corrida = corrida
        self.recorrido = recorrido
        self.estado = sesion.termina(60) if recorrido.fallo is None else None
        self.modos_iguales = stty(sesion.esclavo) == sesion.modos_antes
        self.cursor = sesion.cursor()
        self.colores_del_cursor = (sesion.pantalla.cursor.attrs.fg, sesion.pantalla.cursor.attrs.bg)
        self.ultima = diferencias(corrida.fin().celdas(), sesion.celdas(ox, oy))
        self.ajenos = bytes_ajenos(bytes(sesion.recibido))
        datos = bytes(sesion.recibido)
        # The banner: from its first line to the title screen's first frame (right after the
        # last face).
        uno = datos.find(b"Programa Quelvaro")
        portada = fin_del_banner(datos, uno) if uno >= 0 else -1
        self.banner_s = (sesion.llegada(portada) - sesion.llegada(uno)) if uno >= 0 and portada >= 0 else None
        # The sweep: the silence after the echo of the last line typed (0), up to the clear.
        self.barrido_s = None
        if recorrido.tecleado and self.estado is not None:
            desde = recorrido.tecleado[-1]
            tiempos = [t for t, _ in sesion.llegadas if t >= desde]
            huecos = [b - a for a, b in zip(tiempos, tiempos[1:])]
            self.barrido_s = max(huecos) if huecos else None


def corre(teclas, columnas=80, filas=25, entorno=None):
    corrida = corre_driver(teclas)
    ox, oy = (columnas - 80) // 2, (filas - 25) // 2
    s = Sesion([COMPU1], columnas, filas, responde=True, entorno=entorno)
    try:
        return Resultado(s, corrida, Recorrido(s, corrida, teclas, ox, oy), ox, oy)
    finally:
        s.cierra()


EN_MARCHA = {}


def setUpModule():
    hilos = concurrent.futures.ThreadPoolExecutor(max_workers=4)
    EN_MARCHA["suma"] = hilos.submit(corre, SUMA)
    EN_MARCHA["directo"] = hilos.submit(corre, b"0\r", 100, 30, {"COLORTERM": "truecolor"})
    hilos.shutdown(wait=False)


class DosRenderizados(unittest.TestCase):
    def resultado(self, nombre):
        r = EN_MARCHA[nombre].result()
        self.assertEqual(r.ajenos, [], "bytes que el render no envía")
        return r

    def test_portada_con_el_menu_celda_a_celda(self):
        r = self.resultado("suma")
        self.assertGreaterEqual(r.recorrido.vistas, 1, r.recorrido.fallo)

    def test_una_suma_hasta_la_salida_y_de_vuelta_a_la_portada(self):
        r = self.resultado("suma")
        # Menu, rows, columns, the two entry forms, the exit prompt, the title screen again.
        self.assertEqual(len(r.corrida.esperas()), 7)
        self.assertIsNone(r.recorrido.fallo)
        self.assertEqual(r.recorrido.vistas, 7)

    def test_la_despedida_queda_en_la_terminal_devuelta(self):
        r = self.resultado("suma")
        self.assertIsNone(r.recorrido.fallo)
        self.assertEqual(r.corrida.estado, 0)
        self.assertEqual(r.estado, r.corrida.estado)
        self.assertEqual(r.ultima, "")
        self.assertTrue(r.modos_iguales)
        # The shell's prompt goes under the farewell's second row, visible, in its colours.
        self.assertEqual(r.cursor, (1, 3, False))
        self.assertEqual(r.colores_del_cursor, ("default", "default"))

    def test_color_directo_en_una_terminal_mayor(self):
        r = self.resultado("directo")
        self.assertIsNone(r.recorrido.fallo)
        self.assertEqual(r.estado, 0)
        self.assertEqual(r.ultima, "")
        self.assertTrue(r.modos_iguales)

    @unittest.skipIf(SANEADORES, "programa con sanitizadores")
    def test_el_banner_y_el_barrido_en_tiempo_real(self):
        for nombre in ("suma", "directo"):
            with self.subTest(sesion=nombre):
                r = self.resultado(nombre)
                self.assertIsNotNone(r.banner_s)
                self.assertAlmostEqual(r.banner_s, BANNER_S, delta=BANNER_S * TOLERANCIA)
                self.assertIsNotNone(r.barrido_s)
                self.assertAlmostEqual(r.barrido_s, BARRIDO_S, delta=BARRIDO_S * TOLERANCIA)


if __name__ == "__main__":
    if not COMPU1 or not DRIVER:
        sys.exit("COMPU1 y COMPU1_SIN_TERMINAL deben dar las rutas de los programas")
    unittest.main()
