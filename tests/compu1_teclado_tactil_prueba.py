"""The keypad of a touch screen, tapped: a 2x2 sum and the exit, by taps alone, on the page in
a real headless Chromium with a phone's touch screen. Held upright (390x844) for the menu, the
counts and the first matrix, then turned sideways (844x390) for the second, the result, its
exit prompt and the menu's 0: after every tap the page's terminal shows, cell by cell and with
the cursor, the screen that the test driver printed for the same keys (--cada-tecla), as
compu1_teclas_navegador_prueba.py holds the keyboard to. In each position: every key at least
44x44 CSS px; upright, the screen across the width and the line being typed at 16 px or more;
sideways, the screen's font at 12 px or more, and still at 844x340 (a browser's address bar
shown). Before the start, upright, what the page is in view; the key for the device's own
keyboard focuses the screen for text, and the next key of the keypad asks for none again.

About 45 s (the banner, the forms' pauses and the display run in real time). Skipped where the
page, Node's packages or Chromium are missing (under CI, failed); not registered in the
sanitizers' build.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import DRIVER, OTRA_ESPERA_S, PRIMERA_ESPERA_S, corre_driver, diferencias  # noqa: E402
import navegador_comun as nc  # noqa: E402
from compu1_teclas_navegador_prueba import muestra  # noqa: E402

DE_PIE = (390, 844)
TUMBADO = (844, 390)
CON_BARRA = (844, 340)
# The taps, as the keys' labels: the sum, 2 rows, 2 columns, the first matrix (upright);
# then the second, S at the exit prompt, and 0 at the menu (sideways).
PRIMERA = ["1", "Intro", "2", "Intro", "2", "Intro", "1", "Intro", "2", "Intro", "3", "Intro",
           "4", "Intro"]
SEGUNDA = ["5", "Intro", "6", "Intro", "7", "Intro", "8", "Intro", "S", "Intro", "0", "Intro"]
BYTES = {"Intro": b"\r"}

# The sizes that the layout promises, read in the page.
# (Two frames after a resize: the page's layout and its font size follow it.)
MEDIDAS = """new Promise((listo) => requestAnimationFrame(() => requestAnimationFrame(() => listo((() => {
  const teclas = [...document.querySelectorAll('#teclado button')].map((b) => {
    const c = b.getBoundingClientRect(); return [b.dataset.tecla, c.width, c.height]; });
  const t = compu1.terminal.element.getBoundingClientRect();
  const l = document.getElementById('linea');
  return {teclas, cuerpo: compu1.terminal.options.fontSize, ancho: innerWidth,
          pantalla: [t.left, t.right],
          linea: l.offsetParent === null ? null : parseFloat(getComputedStyle(l).fontSize),
          texto_linea: l.textContent};
})()))))"""
TECLADO_PROPIO = """[compu1.terminal.textarea.getAttribute('inputmode'),
  document.activeElement === compu1.terminal.textarea]"""
QUE_ES = """(() => { const c = document.querySelector('header p').getBoundingClientRect();
  return c.height > 0 && c.top >= 0 && c.bottom <= innerHeight; })()"""


class TocaAToca:
    """The taps on the page, each once it shows the driver's screen before it."""

    def __init__(self):
        self.taps = PRIMERA + SEGUNDA
        teclas = b"".join(BYTES.get(t, t.encode()) for t in self.taps)
        self.corrida = corre_driver(teclas, "--cada-tecla")
        self.vistas = 0
        self.fallo = None
        self.medidas = {}
        self.estado = None
        servidor = nc.Servidor(nc.WEB)
        nav = nc.Navegador(servidor.url, ancho=DE_PIE[0], alto=DE_PIE[1])
        try:
            self.camina(nav)
        finally:
            nav.cierra()
            servidor.cierra()

    def gira(self, nav, tamano):
        nav.pide("ventana", ancho=tamano[0], alto=tamano[1], tactil=True)

    def camina(self, nav):
        self.gira(nav, DE_PIE)
        nav.pide("recarga")
        self.que_es = nav.pide("evalua", expresion=QUE_ES)["valor"]
        nav.pide("toca", selector="#iniciar")
        if not nav.pide("espera_teclado", n=1, segundos=PRIMERA_ESPERA_S)["llegada"]:
            self.fallo = "el programa no llegó a su primera espera del teclado"
            return
        self.medidas["de_pie"] = nav.pide("evalua", expresion=MEDIDAS)["valor"]
        # The device's own keyboard: the screen focused for text, and the next key of the
        # keypad for none again.
        nav.pide("toca", selector='#teclado button[data-tecla="\u2328"]')
        self.teclado_propio = [nav.pide("evalua", expresion=TECLADO_PROPIO)["valor"]]
        for k, (modelo, tap) in enumerate(zip(self.corrida.pantallas, self.taps)):
            if k == len(PRIMERA):
                self.gira(nav, CON_BARRA)
                self.medidas["con_barra"] = nav.pide("evalua", expresion=MEDIDAS)["valor"]
                self.gira(nav, TUMBADO)
            visto = muestra(nav, modelo, OTRA_ESPERA_S)
            if k == len(PRIMERA):
                self.medidas["tumbado"] = nav.pide("evalua", expresion=MEDIDAS)["valor"]
            if visto is not None:
                vistas, cursor = visto
                self.fallo = ("antes del toque %d (%r), pantalla %d del driver (%s): %s\n"
                              "cursor visto %r, esperado %r") % (
                    k, tap, modelo.n, modelo.motivo,
                    diferencias(nc.visibles(modelo.celdas()), vistas), cursor, (modelo.cx, modelo.cy))
                return
            if k == 1:
                # The menu's 1 typed: the line shows it.
                self.medidas["linea_con_1"] = nav.pide("evalua", expresion=MEDIDAS)["valor"]["texto_linea"]
            self.vistas += 1
            nav.pide("toca", selector='#teclado button[data-tecla="%s"]' % tap)
            if k == 0:
                self.teclado_propio.append(nav.pide("evalua", expresion=TECLADO_PROPIO)["valor"])
        r = nav.pide("espera_estado", estado="fin", segundos=OTRA_ESPERA_S)
        self.estado = nav.estado() if r["llegado"] else None


RESULTADO = {}


def setUpModule():
    RESULTADO["taps"] = nc.corre_o_se_omite(TocaAToca)


class ConLasTeclasDeLaPagina(unittest.TestCase):
    def test_tras_cada_toque_la_pagina_muestra_la_pantalla_del_driver(self):
        r = RESULTADO["taps"]
        self.assertIsNone(r.fallo)
        self.assertEqual(r.vistas, len(r.taps))
        # The exit: the menu's 0 ends the program.
        self.assertEqual(r.estado, "fin")

    def test_la_tecla_del_teclado_del_dispositivo(self):
        # Opened: the screen focused with a text keyboard; after a key of the keypad, none.
        self.assertEqual(RESULTADO["taps"].teclado_propio, [["text", True], ["none", True]])

    def test_las_teclas_de_44_px_o_mas(self):
        for posicion, m in RESULTADO["taps"].medidas.items():
            if not isinstance(m, dict):
                continue
            for tecla, ancho, alto in m["teclas"]:
                with self.subTest(posicion=posicion, tecla=tecla):
                    self.assertGreaterEqual(ancho, 44)
                    self.assertGreaterEqual(alto, 44)

    def test_de_pie_la_pantalla_a_lo_ancho_y_la_linea_de_16_px(self):
        r = RESULTADO["taps"]
        m = r.medidas["de_pie"]
        izquierda, derecha = m["pantalla"]
        # Across the width, less the frame.
        self.assertGreaterEqual(derecha - izquierda, 0.9 * m["ancho"])
        self.assertGreaterEqual(m["linea"], 16)
        self.assertEqual(r.medidas["linea_con_1"], "Seleccione Opcion:1")
        self.assertTrue(r.que_es)

    def test_tumbado_la_letra_de_12_px_o_mas(self):
        for posicion in ("tumbado", "con_barra"):
            with self.subTest(posicion):
                self.assertGreaterEqual(RESULTADO["taps"].medidas[posicion]["cuerpo"], 12)


if __name__ == "__main__":
    if not DRIVER:
        sys.exit("COMPU1_SIN_TERMINAL debe dar la ruta del driver")
    unittest.main()
