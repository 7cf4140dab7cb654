"""The page by ear: a real screen reader, Orca (Debian's, speaking through speech-dispatcher
and espeak-ng; tests/orca_comun.py), with the page in a real browser's window (the engine of
COMPU1_MOTOR: Chromium or Firefox ESR) on an X display of its own, and what Orca says read
from its debug log. The visitor presses nothing but Enter on "Iniciar", then types at the
menu, and the test holds what Orca says to what a blind visitor needs:

- from "Iniciar" alone: the banner's texts and the title screen as they appear, then the
  menu's prompt, "Seleccione Opcion:", and no frame or shade spoken;
- a refused option (7): "No válido.";
- a 1x2 sum (1 2 plus 10 20): the result's caption, "Matris Resultado.", before its elements,
  each said with its label and its value once ("El elemento [1][1]: 11"), then the exit
  prompt.

About 40 s (the banner and the forms' pauses run in real time). Skipped, saying why (under CI,
failed: tests/omision.py), where the page, Node's packages, the browser, or a part of Orca's
(orca, speech-dispatcher and its espeak-ng voice, at-spi, D-Bus, Xvfb, xdotool, PulseAudio) is
missing or does not start; not registered in the sanitizers' build.
"""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import OTRA_ESPERA_S, PRIMERA_ESPERA_S  # noqa: E402
import navegador_comun as nc  # noqa: E402
from navegador_comun import ENTER  # noqa: E402
import orca_comun  # noqa: E402

MENU = "Seleccione Opcion:"
BANNER = ("Programa Quelvaro", "(Ver. 001)", "Hecho en MEXICO", "por: ZR904415.")
TITULO = ("Quorvanel Belandrio de las Vastenas Orlimbrea del Paxtoneca", "Puerto de Ilvané",
          "Programa que Opera con Matrices")
RESULTADO = "Matris Resultado."
ELEMENTOS = ("El elemento [1][1]: 11", "El elemento [1][2]: 22")
SALIDA = "Escriba S para salir."
DIBUJO = re.compile("[\u2500-\u259f\u263a\u263b]")
# How long Orca may take to say what the page announced.
DICE_S = 15
ANCHO, ALTO = 1024, 700
R = {}


def dicho_desde(orca, desde):
    return orca.dicho()[desde:]


def sesion():
    orca = orca_comun.Sesion()
    servidor = nc.Servidor(nc.WEB)
    try:
        nav = nc.Navegador(servidor.url, ancho=ANCHO, alto=ALTO, lector=True, entorno=orca.entorno)
        try:
            camina(orca, nav)
        finally:
            nav.cierra()
    finally:
        servidor.cierra()
        orca.cierra()


def camina(orca, nav):
    # The window's focus in the page (Firefox opens with it in its address bar), on the
    # title's text; then on "Iniciar", as the page puts it there when it loads.
    orca.clic(ANCHO // 2, 120)
    nav.pide("evalua", expresion="document.getElementById('iniciar').focus()")
    time.sleep(1)
    desde = len(orca.dicho())
    nav.pide("teclea", teclas=[ENTER])
    R["llega_menu"] = nav.pide("espera_teclado", n=1, segundos=PRIMERA_ESPERA_S)["llegada"]
    R["inicio"] = orca.espera(lambda d: any(MENU in x for x in d[desde:]), DICE_S)
    R["inicio"] = dicho_desde(orca, desde)

    desde = len(orca.dicho())
    nav.pide("teclea", teclas=["7", ENTER])
    nav.pide("espera_teclado", n=2, segundos=OTRA_ESPERA_S)
    orca.espera(lambda d: any("No válido." in x for x in d[desde:]), DICE_S)
    R["rechazo"] = dicho_desde(orca, desde)

    for n, linea in enumerate(("1", "1", "2", "1", "2", "10"), start=3):
        nav.pide("teclea", teclas=[linea, ENTER])
        nav.pide("espera_teclado", n=n, segundos=OTRA_ESPERA_S)
    desde = len(orca.dicho())
    nav.pide("teclea", teclas=["20", ENTER])
    R["llega_salida"] = nav.pide("espera_teclado", n=9, segundos=OTRA_ESPERA_S + 10)["llegada"]
    orca.espera(lambda d: any(SALIDA in x for x in d[desde:]), DICE_S)
    R["suma"] = dicho_desde(orca, desde)


def setUpModule():
    nc.corre_o_se_omite(sesion, orca_comun.por_que_no())
    for clave in ("inicio", "rechazo", "suma"):
        print("Orca (%s), %s:" % (nc.MOTOR, clave))
        for x in R[clave]:
            print("   %r" % x)


def primera(dichos, texto):
    """The index of the first utterance that holds texto, or None."""
    return next((i for i, x in enumerate(dichos) if texto in x), None)


class DesdeIniciar(unittest.TestCase):
    def test_el_menu_dicho_sin_pulsar_mas(self):
        self.assertTrue(R["llega_menu"])
        self.assertIsNotNone(primera(R["inicio"], MENU), R["inicio"])

    def test_el_cartel_y_la_portada_antes_del_menu(self):
        dichos = R["inicio"]
        menu = primera(dichos, MENU)
        for texto in BANNER + TITULO:
            with self.subTest(texto):
                i = primera(dichos, texto)
                self.assertIsNotNone(i, dichos)
                self.assertLessEqual(i, menu)

    def test_ni_marcos_ni_sombras(self):
        for clave in ("inicio", "rechazo", "suma"):
            for x in R[clave]:
                with self.subTest(clave=clave, dicho=x):
                    self.assertIsNone(DIBUJO.search(x))


class UnaOpcionRechazada(unittest.TestCase):
    def test_no_valido(self):
        self.assertIsNotNone(primera(R["rechazo"], "No válido."), R["rechazo"])


class ElResultadoDeUnaSuma(unittest.TestCase):
    def test_el_titulo_primero_y_cada_valor_una_vez(self):
        dichos = R["suma"]
        self.assertTrue(R["llega_salida"])
        titulo = primera(dichos, RESULTADO)
        self.assertIsNotNone(titulo, dichos)
        anterior = titulo
        for elemento in ELEMENTOS:
            with self.subTest(elemento):
                i = primera(dichos, elemento)
                self.assertIsNotNone(i, dichos)
                self.assertGreaterEqual(i, anterior)
                anterior = i
        todo = "\n".join(dichos)
        for valor in ("11", "22"):
            with self.subTest(valor=valor):
                self.assertEqual(len(re.findall(r"(?<![\d.])%s(?![\d.])" % valor, todo)), 1, dichos)
        self.assertGreater(primera(dichos, SALIDA), anterior)


if __name__ == "__main__":
    unittest.main()
