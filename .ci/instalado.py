"""CI, once the package is installed: compu1 started from PATH by a shell in a pseudo-terminal
of 80x25, as a user starts it. The emulator shows the title screen with the menu, cell by
cell the test driver's screen; 0 is typed; the farewell stays on the screen, the program ends
with status 0 and the terminal's modes are those it found.

    COMPU1_SIN_TERMINAL=build/compu1_sin_terminal /usr/bin/python3 .ci/instalado.py
"""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pty_comun import Recorrido, Sesion, corre_driver, diferencias  # noqa: E402

TECLAS = b"0\r"


class Instalado(unittest.TestCase):
    def test_desde_el_path_hasta_la_despedida(self):
        self.assertEqual(shutil.which("compu1"), "/usr/bin/compu1")
        corrida = corre_driver(TECLAS)
        self.assertEqual(corrida.estado, 0)
        s = Sesion(["/bin/sh", "-c", "exec compu1"], responde=True)
        try:
            recorrido = Recorrido(s, corrida, TECLAS)
            self.assertIsNone(recorrido.fallo)
            self.assertEqual(recorrido.vistas, 1)  # the title screen with the menu
            self.assertEqual(s.termina(30), 0)
            self.assertEqual(s.fila(1).rstrip(), "   Quelvaro.")
            self.assertEqual(s.fila(2).rstrip(), "        (Ver.001)")
            self.assertEqual(diferencias(corrida.fin().celdas(), s.celdas()), "")
            self.assertEqual(s.modos(), s.modos_antes)
        finally:
            s.cierra()


if __name__ == "__main__":
    unittest.main()
