"""The screen shows when it has the keys, in every engine (COMPU1_MOTOR): with the running
program at its menu, a screenshot with its screen focused differs from one with nothing
focused (the ring round the screen, its cursor), and focused again it shows the ring again.
The screen is still meanwhile (the menu waits), so the difference is the focus's alone.
Firefox runs in a window on an X display of its own, given the focus by a real click: a
headless Firefox's window never has it, and draws no focus at all.

About 22 s (the banner runs before the menu). Skipped where the page, Node's packages, the
engine's browser (or, for Firefox, Xvfb or xdotool) are missing (under CI, failed); not
registered in the sanitizers' build.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import PRIMERA_ESPERA_S  # noqa: E402
import navegador_comun as nc  # noqa: E402

# The focus moved, then the page left a frame or two to paint it.
ENFOCA = """new Promise((listo) => { %s;
  requestAnimationFrame(() => requestAnimationFrame(() => listo(document.activeElement.className))); })"""
R = {}


def capturas():
    servidor = nc.Servidor(nc.WEB)
    pantalla = nav = None
    try:
        if nc.MOTOR == "firefox":
            pantalla = nc.Pantalla()
            nav = nc.Navegador(servidor.url, lector=True, entorno={"DISPLAY": pantalla.display})
            subprocess.run(["xdotool", "mousemove", "500", "120", "click", "1"], check=True,
                           timeout=10, env=dict(os.environ, DISPLAY=pantalla.display))
        else:
            nav = nc.Navegador(servidor.url)
        nav.pide("pulsa", selector="#iniciar")
        R["menu"] = nav.pide("espera_teclado", n=1, segundos=PRIMERA_ESPERA_S)["llegada"]
        with tempfile.TemporaryDirectory() as carpeta:
            for nombre, orden in (("con_foco", "compu1.terminal.focus()"),
                                  ("sin_foco", "document.activeElement.blur()"),
                                  ("otra_vez", "compu1.terminal.focus()")):
                R["foco_" + nombre] = nav.pide("evalua", expresion=ENFOCA % orden)["valor"]
                ruta = os.path.join(carpeta, nombre + ".png")
                nav.pide("captura", ruta=ruta)
                with open(ruta, "rb") as f:
                    R[nombre] = f.read()
    finally:
        if nav is not None:
            nav.cierra()
        if pantalla is not None:
            pantalla.cierra()
        servidor.cierra()


def setUpModule():
    falta = None
    if nc.MOTOR == "firefox":
        for programa, paquete in (("Xvfb", "xvfb"), ("xdotool", "xdotool")):
            if shutil.which(programa) is None:
                falta = "falta %s (el paquete %s de Debian)" % (programa, paquete)
    nc.corre_o_se_omite(capturas, falta)


class ElFocoSeVe(unittest.TestCase):
    def test_con_y_sin_foco_las_capturas_difieren(self):
        self.assertTrue(R["menu"])
        self.assertIn("xterm-helper-textarea", R["foco_con_foco"])
        self.assertNotIn("xterm-helper-textarea", R["foco_sin_foco"])
        # (Compared as booleans: a failure prints no megabytes of PNG.)
        self.assertTrue(R["con_foco"] != R["sin_foco"], "las capturas con y sin foco son iguales")
        self.assertTrue(R["otra_vez"] != R["sin_foco"], "con el foco otra vez, la captura sin foco")


if __name__ == "__main__":
    unittest.main()
