"""The README's recording (doc/suma.cast, the title screen and a sum) is the program's run as
it is now: the test driver, recording in virtual time with the keys of doc/suma.teclas, makes
it again byte for byte. Played through a terminal emulator at its times, it shows at each
keyboard wait the driver's screen (the driver gives each keyboard line a second, so the
wait at virtual time t, after k lines, is at t + k seconds of the recording, its answer a
second later); and `asciinema cat` reads it. When the program changes, the recording is made
again with

    build/compu1_sin_terminal --graba doc/suma.cast doc/suma.teclas > /dev/null
"""
import os
import subprocess
import sys
import tempfile
import unittest

AQUI = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, AQUI)
from pty_comun import DRIVER, celdas_de_pyte, diferencias, pantallas_de  # noqa: E402
from asciicast_comun import Grabacion, asciinema_cat, igual_al_modelo, paleta_vga  # noqa: E402

RAIZ = os.path.dirname(AQUI)
GUARDADA = os.path.join(RAIZ, "doc", "suma.cast")
TECLAS = os.path.join(RAIZ, "doc", "suma.teclas")
RESPUESTA_S = 1.0  # the driver's time for a keyboard line


class SumaGrabada(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="compu1_cast_") as carpeta:
            ruta = os.path.join(carpeta, "suma.cast")
            cls.registros = subprocess.run([DRIVER, "--maquina", "--graba", ruta, TECLAS],
                                           stdout=subprocess.PIPE, check=True,
                                           timeout=60).stdout.decode("ascii")
            with open(ruta, encoding="utf-8") as f:
                cls.hecha = f.read()
        cls.grabacion = Grabacion.de_fichero(GUARDADA)

    def test_la_grabacion_del_readme_es_la_corrida_de_ahora(self):
        with open(GUARDADA, encoding="utf-8") as f:
            guardada = f.read()
        self.assertTrue(self.hecha == guardada,
                        "doc/suma.cast no es la corrida de ahora; hágala de nuevo con:\n"
                        "  build/compu1_sin_terminal --graba doc/suma.cast doc/suma.teclas > /dev/null")

    def test_cabecera_sin_hora(self):
        c = self.grabacion.cabecera
        self.assertEqual(c, {"version": 2, "width": 80, "height": 25, "title": "compu1",
                             "theme": {"fg": "#aaaaaa", "bg": "#000000", "palette": paleta_vga()}})

    def test_reproducida_a_sus_tiempos_muestra_cada_espera_de_teclado(self):
        esperas = [p for p in pantallas_de(self.registros) if p.motivo == "teclado"]
        # The menu, the two counts, two forms of four, the exit prompt, the menu again.
        self.assertEqual(len(esperas), 13)
        for k, modelo in enumerate(esperas):
            with self.subTest(espera=k):
                t = modelo.t_ms / 1000 + k * RESPUESTA_S
                for cuando in (t + 0.001, t + RESPUESTA_S * 0.999):
                    pantalla = self.grabacion.pantalla_hasta(cuando)
                    self.assertTrue(igual_al_modelo(pantalla, modelo),
                                    "a %.3f s:\n%s" % (cuando, diferencias(modelo.celdas(), celdas_de_pyte(pantalla))))

    def test_asciinema_la_lee(self):
        salida, estado = asciinema_cat(GUARDADA)
        self.assertEqual(estado, 0)
        self.assertTrue(salida == self.grabacion.datos(), "asciinema cat no da la salida grabada")


if __name__ == "__main__":
    if not DRIVER:
        sys.exit("COMPU1_SIN_TERMINAL debe dar la ruta del driver")
    unittest.main()
