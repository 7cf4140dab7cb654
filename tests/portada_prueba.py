"""The README's picture (doc/portada.svg) is the title screen with the menu as the program
draws it now: doc/pantalla_svg.py, run on the test driver's first keyboard wait, makes it
again byte for byte. When the title screen or the menu changes, the picture is made again
with the command in doc/pantalla_svg.py.

Skipped (77) without the font the picture is drawn with (Debian's fonts-dejavu-core); under
CI that fails instead (omision.py).
"""
import os
import subprocess
import sys
import unittest

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.dirname(AQUI)
sys.path.insert(0, os.path.join(RAIZ, "doc"))
import pantalla_svg  # noqa: E402
from omision import omite  # noqa: E402

DRIVER = os.environ.get("COMPU1_SIN_TERMINAL")
PICTURE = os.path.join(RAIZ, "doc", "portada.svg")

if not os.path.exists(pantalla_svg.FUENTE):
    omite("falta la fuente %s (el paquete fonts-dejavu-core de Debian)" % pantalla_svg.FUENTE)


class Portada(unittest.TestCase):
    def test_la_imagen_del_readme_es_la_portada_de_ahora(self):
        registros = subprocess.run([DRIVER, "--maquina", os.devnull], stdout=subprocess.PIPE,
                                   check=False, timeout=60).stdout.decode("ascii")
        esperas = [p for p in pantalla_svg.pantallas_de(registros) if p.motivo == "teclado"]
        self.assertTrue(esperas, "el driver no llegó al menú")
        self.assertEqual(esperas[0].fila(17)[27:46], "Seleccione Opcion: ")
        hecha = pantalla_svg.svg(esperas[0], pantalla_svg.Fuente(pantalla_svg.FUENTE))
        with open(PICTURE, encoding="utf-8") as f:
            guardada = f.read()
        self.assertTrue(hecha == guardada,
                        "doc/portada.svg no es la portada de ahora; hágala de nuevo con:\n"
                        "  build/compu1_sin_terminal --maquina /dev/null | "
                        "python3 doc/pantalla_svg.py > doc/portada.svg")


if __name__ == "__main__":
    unittest.main()
