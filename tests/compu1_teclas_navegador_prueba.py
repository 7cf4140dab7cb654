"""Every keystroke as typed, on the web page: the program in a real headless Chromium, its
terminal (xterm.js) read back after every single key, against the test driver.

The keys are the editing sequences of teclas_comun, the same that compu1_teclas_prueba.py
types on the real terminal (digits, Backspace on an empty field and after digits, over a
Tab's blanks, across a wrap at column 80 and a scroll at row 25, ignored keys between
digits, accented letters, several numbers on one line, the entry form's field), pressed on
the page's terminal one at a time, each once the terminal shows, cell by cell (glyph,
foreground, background) and with the cursor, the screen that the driver printed
(--cada-tecla) after the key before it. The last key, Ctrl-Z, ends the input and the
program; its last screen stays on the page.

About 40 s. Skipped where the page, Node's packages or Chromium are missing, and in the
sanitizers' build (the page is the same there).
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import (DRIVER, OTRA_ESPERA_S, PRIMERA_ESPERA_S,  # noqa: E402
                       corre_driver, diferencias)
import navegador_comun as nc  # noqa: E402
import teclas_comun as tc  # noqa: E402


def muestra(nav, modelo, segundos):
    """Waits until the page's terminal shows the driver's screen, cells and cursor. Returns
    None when it does, or what it showed last (cells, cursor)."""
    esperadas = nc.visibles(modelo.celdas())
    limite = time.monotonic() + segundos
    pausa = 0.002
    while True:
        r = nav.pide("pantalla")
        vistas, cursor = nc.visibles(nc.celdas_de_pagina(r)), tuple(r["cursor"])
        if vistas == esperadas and cursor == (modelo.cx, modelo.cy):
            return None
        if time.monotonic() > limite:
            return vistas, cursor
        time.sleep(pausa)
        pausa = min(2 * pausa, 0.05)


class TeclaATecla:
    """The table typed key by key on the page. `vistas` counts the driver's screens that the
    page showed, in order; `fallo` says where they first parted (None when they never
    did)."""

    def __init__(self):
        self.teclas = tc.teclas()
        self.corrida = corre_driver(tc.bytes_de_todas(), "--cada-tecla")
        self.vistas = 0
        self.fallo = None
        self.estado = None
        self.ultima = None
        self.cursor_final = None
        servidor = nc.Servidor(nc.WEB)
        nav = nc.Navegador(servidor.url)
        try:
            nav.pide("pulsa", selector="#iniciar")
            if not nav.pide("espera_teclado", n=1, segundos=PRIMERA_ESPERA_S)["llegada"]:
                self.fallo = "el programa no llegó a su primera espera del teclado"
                return
            self.recorre(nav)
            if self.fallo is None:
                r = nav.pide("espera_estado", estado="fin", segundos=OTRA_ESPERA_S)
                self.estado = nav.estado() if r["llegado"] else None
                p = nav.pide("pantalla")
                self.ultima = nc.visibles(nc.celdas_de_pagina(p))
                self.cursor_final = tuple(p["cursor"])
        finally:
            nav.cierra()
            servidor.cierra()

    def recorre(self, nav):
        for k, (modelo, (nombre, tecla)) in enumerate(zip(self.corrida.pantallas, self.teclas)):
            visto = muestra(nav, modelo, OTRA_ESPERA_S)
            if visto is not None:
                vistas, cursor = visto
                self.fallo = ("antes de la tecla %d (%r, en «%s»), pantalla %d del driver (%s): %s\n"
                              "cursor visto %r, esperado %r") % (
                    k, tecla, nombre, modelo.n, modelo.motivo,
                    diferencias(nc.visibles(modelo.celdas()), vistas), cursor, (modelo.cx, modelo.cy))
                return
            self.vistas += 1
            nav.pide("teclea", teclas=[tecla])


RESULTADO = {}


def setUpModule():
    RESULTADO["teclas"] = nc.corre_o_se_omite(TeclaATecla)


class CadaTeclaEnLaPagina(unittest.TestCase):
    def test_tras_cada_tecla_la_pagina_muestra_la_pantalla_del_driver(self):
        r = RESULTADO["teclas"]
        self.assertEqual(len(r.corrida.pantallas), len(r.teclas) + 1)
        self.assertIsNone(r.fallo)
        self.assertEqual(r.vistas, len(r.teclas))

    def test_ctrl_z_acaba_y_la_ultima_pantalla_queda(self):
        r = RESULTADO["teclas"]
        self.assertIsNone(r.fallo)
        self.assertEqual(r.estado, "fin")
        self.assertEqual(diferencias(nc.visibles(r.corrida.fin().celdas()), r.ultima), "")
        self.assertEqual(r.cursor_final, (1, r.corrida.fin().cy + 1))


if __name__ == "__main__":
    if not DRIVER:
        sys.exit("COMPU1_SIN_TERMINAL debe dar la ruta del driver")
    unittest.main()
