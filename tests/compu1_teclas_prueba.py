"""Every keystroke as typed, on the real terminal: compu1 in a pseudo-terminal of 80x25 read
by a terminal emulator (pyte), against the test driver, after every single key.

The keys are the editing sequences of teclas_comun (digits, Backspace on an empty field and
after digits, over a Tab's blanks, across a wrap at column 80 and a scroll at row 25, ignored
keys between digits, accented letters, several numbers on one line, the entry form's field),
typed one at a time, each once the emulator shows, cell by cell (glyph, foreground,
background) and with the cursor, the screen that the driver printed (--cada-tecla) after the
key before it. The last key, Ctrl-Z, ends the input: status 1, the driver's last screen, the
terminal given back.

And keys typed when the standard input is not the terminal (/dev/null) but the standard
output is: "echo HOLA" and Enter, typed during the banner, are not echoed on the screen, and
nothing of them is left for the shell once the program has ended.

The two sessions run side by side, each in a thread of its own, from the start of the module.
"""
import concurrent.futures
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import (COMPU1, DRIVER, OTRA_ESPERA_S, PRIMERA_ESPERA_S, Sesion,  # noqa: E402
                       bytes_ajenos, corre_driver, diferencias)
import teclas_comun as tc  # noqa: E402

CARA = "\u263b"


class TeclaATecla:
    """The table typed key by key. `vistas` counts the driver's screens that the emulator
    showed, in order; `fallo` says where they first parted (None when they never did)."""

    def __init__(self):
        self.teclas = tc.teclas()
        self.corrida = corre_driver(tc.bytes_de_todas(), "--cada-tecla")
        self.vistas = 0
        self.fallo = None
        self.estado = None
        s = Sesion([COMPU1], responde=True)
        try:
            self.recorre(s)
            if self.fallo is None:
                self.estado = s.termina(OTRA_ESPERA_S)
            self.ultima = diferencias(self.corrida.fin().celdas(), s.celdas())
            self.modos_iguales = s.modos() == s.modos_antes
            self.cursor = s.cursor()
            self.pendiente = s.entrada_pendiente()
            self.ajenos = bytes_ajenos(bytes(s.recibido))
        finally:
            s.cierra()

    def recorre(self, s):
        pantallas = self.corrida.pantallas
        for k, (modelo, (nombre, tecla)) in enumerate(zip(pantallas, self.teclas)):
            plazo = PRIMERA_ESPERA_S if k == 0 else OTRA_ESPERA_S
            if not s.muestra_pantalla(modelo, plazo):
                self.fallo = ("antes de la tecla %d (%r, en «%s»), pantalla %d del driver (%s): %s\n"
                              "cursor visto %r, esperado %r") % (
                    k, tecla, nombre, modelo.n, modelo.motivo,
                    diferencias(modelo.celdas(), s.celdas()), s.cursor()[:2], (modelo.cx, modelo.cy))
                return
            self.vistas += 1
            s.escribe(tc.bytes_de_tecla(tecla))


class EntradaQueNoEsLaTerminal:
    """compu1 with its standard input from /dev/null and its output on the terminal; keys
    typed on that terminal during the banner."""

    def __init__(self):
        self.corrida = corre_driver(b"")
        nulo = os.open(os.devnull, os.O_RDONLY)
        s = Sesion([COMPU1], entrada=nulo, responde=True)
        os.close(nulo)
        try:
            self.en_el_banner = s.muestra(CARA * 2, PRIMERA_ESPERA_S)
            s.escribe(b"echo HOLA\r")
            # A terminal that echoes does it at once; the banner goes on for seconds more.
            time.sleep(0.5)
            self.texto_tras_teclear = s.texto()
            self.estado = s.termina(PRIMERA_ESPERA_S)
            self.texto_final = s.texto()
            self.ultima = diferencias(self.corrida.fin().celdas(), s.celdas())
            self.modos_iguales = s.modos() == s.modos_antes
            self.pendiente = s.entrada_pendiente()
            self.ajenos = bytes_ajenos(bytes(s.recibido))
        finally:
            s.cierra()


EN_MARCHA = {}


def setUpModule():
    hilos = concurrent.futures.ThreadPoolExecutor(max_workers=2)
    EN_MARCHA["teclas"] = hilos.submit(TeclaATecla)
    EN_MARCHA["sin_terminal"] = hilos.submit(EntradaQueNoEsLaTerminal)
    hilos.shutdown(wait=False)


class CadaTecla(unittest.TestCase):
    def test_una_pantalla_del_driver_tras_cada_tecla(self):
        r = EN_MARCHA["teclas"].result()
        self.assertEqual(len(r.corrida.pantallas), len(r.teclas) + 1)
        self.assertEqual(r.corrida.fin().motivo, "fin")

    def test_tras_cada_tecla_la_terminal_muestra_la_pantalla_del_driver(self):
        r = EN_MARCHA["teclas"].result()
        self.assertIsNone(r.fallo)
        self.assertEqual(r.vistas, len(r.teclas))
        self.assertEqual(r.ajenos, [], "bytes que el render no envía")

    def test_ctrl_z_acaba_la_entrada_y_la_terminal_queda_devuelta(self):
        r = EN_MARCHA["teclas"].result()
        self.assertIsNone(r.fallo)
        self.assertEqual(r.corrida.estado, 1)
        self.assertEqual(r.estado, 1)
        self.assertEqual(r.ultima, "")
        self.assertTrue(r.modos_iguales)
        self.assertEqual(r.cursor, (1, r.corrida.fin().cy + 1, False))
        self.assertEqual(r.pendiente, b"")


class TeclasConLaEntradaRedirigida(unittest.TestCase):
    def test_lo_tecleado_no_sale_en_la_pantalla(self):
        r = EN_MARCHA["sin_terminal"].result()
        self.assertTrue(r.en_el_banner)
        for cuando, texto in (("al teclear", r.texto_tras_teclear), ("al final", r.texto_final)):
            with self.subTest(cuando=cuando):
                self.assertFalse(any("HOLA" in fila for fila in texto), "\n".join(texto))
        self.assertEqual(r.ajenos, [])

    def test_nada_queda_para_el_shell_y_los_modos_vuelven(self):
        r = EN_MARCHA["sin_terminal"].result()
        self.assertEqual(r.estado, 1)
        self.assertEqual(r.ultima, "")
        self.assertTrue(r.modos_iguales)
        self.assertEqual(r.pendiente, b"")


if __name__ == "__main__":
    if not COMPU1 or not DRIVER:
        sys.exit("COMPU1 y COMPU1_SIN_TERMINAL deben dar las rutas de los programas")
    unittest.main()
