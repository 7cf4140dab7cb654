"""The program keeps its own time in a hidden tab.

A browser throttles the timers of a tab that is not shown (Chromium, left with its own
throttling on, as a user's browser is: one timer a second, later one a minute). The test
presses "Iniciar", brings another tab to the front 2 s later, and keeps the page hidden until
the program has come to the menu: the banner and the title screen must take their 19.6 s as
when shown (the menu within 21.5 s of the press, the banner's 17.5 s within 2 %), with the
page hidden from the third second on. Then, shown again, the menu's screen is the test
driver's, cell for cell.

About 30 s an engine. Skipped where the browser tests are (see compu1_navegador_prueba.py).
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import corre_driver, diferencias  # noqa: E402
import navegador_comun as nc  # noqa: E402
from compu1_navegador_prueba import BANNER_MS, TOLERANCIA, banner_ms  # noqa: E402

OCULTA_TRAS_S = 2.0
MENU_MS = 21500.0  # the banner's 17.5 s, the title screen's 2.1 s, and room for the load
VISIBILIDAD = """(() => {
  window.__compu1_visibilidad = [];
  document.addEventListener('visibilitychange', () => window.__compu1_visibilidad.push(
      [performance.now(), document.visibilityState]));
})()"""

RESULTADO = {}


def una_sesion():
    servidor = nc.Servidor(nc.WEB)
    nav = nc.Navegador(servidor.url, estrangula=True)
    try:
        nav.pide("evalua", expresion=VISIBILIDAD)
        nav.pide("pulsa", selector="#iniciar")
        time.sleep(OCULTA_TRAS_S)
        nav.pide("oculta")
        r = nav.pide("espera_teclado", n=1, segundos=60)
        RESULTADO["visibilidad"] = nav.pide("evalua", expresion="window.__compu1_visibilidad")["valor"]
        RESULTADO["eventos"] = nav.eventos()
        nav.pide("muestra")
        RESULTADO["menu"] = nc.visibles(nc.celdas_de_pagina(nav.pide("pantalla"))) if r["llegada"] else None
    finally:
        nav.cierra()
        servidor.cierra()


def setUpModule():
    nc.corre_o_se_omite(una_sesion)


class EnUnaPestanaOculta(unittest.TestCase):
    def test_el_menu_llega_a_su_hora_con_la_pestana_oculta(self):
        eventos = RESULTADO["eventos"]
        pulsado = next(e["t"] for e in eventos if e["tipo"] == "click" and e.get("id") == "iniciar")
        # Hidden from shortly after the press, and not shown again before the menu.
        visibilidad = RESULTADO["visibilidad"]
        self.assertTrue(visibilidad, "la pestaña no llegó a ocultarse")
        self.assertEqual(visibilidad[0][1], "hidden")
        self.assertLess(visibilidad[0][0] - pulsado, 1000 * OCULTA_TRAS_S + 1000)
        self.assertEqual(len(visibilidad), 1, visibilidad)
        menu = [e["t"] for e in eventos if e["tipo"] == "teclado"]
        self.assertTrue(menu, "el programa no llegó al menú")
        print("menú %.1f ms tras la pulsación, banner %.1f ms" % (menu[0] - pulsado, banner_ms(eventos)))
        self.assertLess(menu[0] - pulsado, MENU_MS)
        self.assertAlmostEqual(banner_ms(eventos), BANNER_MS, delta=BANNER_MS * TOLERANCIA)

    def test_el_menu_celda_a_celda(self):
        modelo = corre_driver(nc.bytes_de(["0", nc.ENTER])).esperas()[0]
        self.assertIsNotNone(RESULTADO["menu"])
        self.assertEqual(diferencias(nc.visibles(modelo.celdas()), RESULTADO["menu"]), "")


if __name__ == "__main__":
    unittest.main()
