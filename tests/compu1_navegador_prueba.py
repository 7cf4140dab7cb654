"""The program in a web page, in a real browser, against the test driver.

The page (build-web/web) is served from 127.0.0.1; the browser of the engine that
COMPU1_MOTOR names (Chromium, Firefox ESR or WebKitGTK; see navegador_comun.py) opens it, the test presses
"Iniciar" and types on the page's terminal (xterm.js) line by line, each line once the
program has come to the keyboard wait at which the test driver printed its screen for the
same keys; at every wait the terminal's cells (glyph, foreground, background) and cursor,
read through xterm.js's buffer, must be the driver's. The keys: an invalid option, a sum
whose row count is refused once and whose next line also holds a Backspace, an arrow and a
function key, the exit prompt, the title screen again, and option 0 to the farewell, which
stays once the program has ended. Then the same button starts the program again, and keys
typed during the banner (an accented letter and Ctrl-Z) are taken by the menu's read: the
input ends and so does the program, the letter's echo in code page 437 on its last screen.

The speaker: every change the page scheduled on the audio clock against the driver's tone
log, frequencies to the divisor and lengths within 2 ms (a change the page could only make
after its lookahead had passed, on a machine too busy for its timers, is counted, not
compared). In real time, the banner's 17.5 s and the exit sweep's 4 s within 2 %. A
screenshot of the title screen is left in COMPU1_CAPTURA (by default where the build says,
COMPU1_CAPTURA_POR_OMISION).

The mute button, and the audio context resting while the program waits in silence.

About 80 s an engine. Skipped where the page, Node's packages or the engine's browser are
missing, where the sound or X server that the engine needs does not start, and in the
sanitizers' build (the page is the same there).
"""
import bisect
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import (DRIVER, OTRA_ESPERA_S, PRIMERA_ESPERA_S,  # noqa: E402
                       corre_driver, diferencias, fin_del_banner)
import navegador_comun as nc  # noqa: E402
from navegador_comun import ARRIBA, CTRL_Z, ENTER, F1, RETROCESO  # noqa: E402

PRIMERA = ["9", ENTER, "1", ENTER, "11", ENTER, "1", "x", RETROCESO, ARRIBA, F1, ENTER,
           "1", ENTER, "5", ENTER, "3", ENTER, "S", ENTER, "0", ENTER]
# Typed while the banner is still being written, before any read.
SEGUNDA = ["é", CTRL_Z]
BANNER_MS = 17500.0  # 500 + 500 + 66 x 250 ms
BARRIDO_MS = 4000.0  # 800 x 5 ms
TOLERANCIA = 0.02
TOLERANCIA_TONO_MS = 1.0
# How long after the program's change a tone starts on the audio clock: the page places each
# change 40 ms ahead of the audio thread, and later by as much as it was held up. Measured
# against the freshest reading of the audio clock around the change (some engines advance it
# in steps of 10-20 ms, Firefox, or 30-40 ms, WebKitGTK). The median is held to the target;
# each change to the target and 25 ms more, once what a busy machine added to the offset is
# taken off (measured here on an idle machine: medians 37-40 ms, the largest 41-48 ms, in
# Chromium, Firefox and WebKitGTK; in Firefox the first tone after a wake, up to 59 ms).
RETRASO_MS = 50.0
RETRASO_MAXIMO_MS = 75.0
RELOJ_HZ = 1193181
# The silence after which the page lets its audio context rest.
REPOSO_MS = 500
# How far ahead of the audio clock the page places a change, and the least time ahead of it
# (web.js's AdelantoS and GuardaS).
ADELANTO_MS = 40.0
GUARDA_MS = 5.0
# How far short of the audio clock's furthest point the page's offset may have been taken: the
# page takes it from the furthest reading it has seen, and a clock moves a block of audio at a
# time (10 ms in headless Chromium, 10-20 ms in Firefox, 30-40 ms in WebKitGTK), so that a
# reading made as it first moves, or one of few, may be short by up to a block, as a rule by
# much less (a look every 4 ms). A change that the page came to later than its lookahead less
# this may find the clock already past its place; one that came sooner (the page on time)
# never should, and is not excused.
PASO_DEL_RELOJ_MS = 20.0
CAPTURA = os.environ.get("COMPU1_CAPTURA") or os.environ.get("COMPU1_CAPTURA_POR_OMISION")
REPOSA = """new Promise((listo) => {
  const c = compu1.audio.contexto;
  const mira = () => { if (c.state === 'suspended') listo(true); };
  c.addEventListener('statechange', mira);
  mira();
  setTimeout(() => listo(false), 2000);
})"""


class Vuelta:
    """One run of the program on the page: the screens seen at its waits, where they first
    differed from the driver's, and what the page observed meanwhile."""

    def __init__(self, teclas):
        self.teclas = teclas
        self.corrida = corre_driver(nc.bytes_de(teclas))
        self.vistas = 0
        self.fallo = None
        self.eventos = []
        self.ultima = None
        self.cursor_final = None
        self.estado = None
        self.boton = None


def recorre(nav, vuelta, desde, en_la_portada=None):
    """Types the run's keys line by line, each once the page shows the driver's screen at
    that keyboard wait (numbered from `desde` + 1 on the page); en_la_portada() is called at
    the first one, the title screen with the menu."""
    for k, (modelo, linea) in enumerate(zip(vuelta.corrida.esperas(), nc.lineas_de(vuelta.teclas))):
        r = nav.pide("espera_teclado", n=desde + k + 1,
                     segundos=PRIMERA_ESPERA_S if k == 0 else OTRA_ESPERA_S)
        if not r["llegada"]:
            vuelta.fallo = "espera %d: el programa no llegó a ella" % k
            return
        vistas = nc.visibles(nc.celdas_de_pagina(r))
        esperadas = nc.visibles(modelo.celdas())
        cursor = tuple(r["cursor"])
        if vistas != esperadas or cursor != (modelo.cx, modelo.cy):
            vuelta.fallo = "espera %d (pantalla %d del driver): %s\ncursor visto %r, esperado %r" % (
                k, modelo.n, diferencias(esperadas, vistas), cursor, (modelo.cx, modelo.cy))
            return
        vuelta.vistas += 1
        if k == 0 and en_la_portada is not None:
            en_la_portada()
        nav.pide("teclea", teclas=linea)


def termina(nav, vuelta):
    """The end of a run: the page's state and button, its last screen and cursor."""
    r = nav.pide("espera_estado", estado="fin", segundos=OTRA_ESPERA_S)
    vuelta.estado = nav.estado() if r["llegado"] else None
    vuelta.boton = nav.pide("evalua", expresion="document.getElementById('iniciar').textContent")["valor"]
    p = nav.pide("pantalla")
    vuelta.ultima = nc.visibles(nc.celdas_de_pagina(p))
    vuelta.cursor_final = tuple(p["cursor"])


def una_sesion():
    servidor = nc.Servidor(nc.WEB)
    nav = nc.Navegador(servidor.url)
    try:
        primera = Vuelta(PRIMERA)
        segunda = Vuelta(SEGUNDA)
        r = {"primera": primera, "segunda": segunda}
        def en_la_portada():
            if CAPTURA:
                nav.pide("captura", ruta=CAPTURA)
            # While the program waits in silence, the audio context rests (within a second).
            r["reposa"] = nav.pide("evalua", expresion=REPOSA)["valor"]
            # The mute button: the speaker's output goes to 0 and back, and the keys typed
            # after it still reach the program (the rest of the run's waits must match).
            ganancia = "compu1.audio ? compu1.audio.salida.gain.value : null"
            nav.pide("pulsa", selector="#silencio")
            r["silenciado"] = (nav.pide("evalua", expresion=ganancia)["valor"],
                               nav.pide("evalua", expresion="document.getElementById('silencio')"
                                                            ".getAttribute('aria-pressed')")["valor"])
            nav.pide("pulsa", selector="#silencio")
            r["con_sonido"] = nav.pide("evalua", expresion=ganancia)["valor"]

        nav.pide("pulsa", selector="#iniciar")
        recorre(nav, primera, 0, en_la_portada)
        if primera.fallo is None:
            termina(nav, primera)
        primera.eventos = nav.eventos()
        if primera.fallo is not None:
            return r
        nav.pide("pulsa", selector="#iniciar")
        nav.pide("teclea", teclas=SEGUNDA)
        termina(nav, segunda)
        segunda.eventos = nav.eventos(len(primera.eventos))
        return r
    finally:
        nav.cierra()
        servidor.cierra()


def tramos_de_pagina(eventos):
    """The speaker's changes that the page scheduled, cut at its keyboard waits, as the
    driver's: lists of (audio clock in ms, divisor, whether the offset to the audio clock was
    taken afresh there). The page reports a change when it places it on the audio clock,
    which for the changes made while that clock was starting is later than a keyboard wait
    that followed them; so they are put in the order of the program's times."""
    marcas = [e for e in eventos if e["tipo"] in ("teclado", "altavoz")]
    marcas.sort(key=lambda e: e["t"])
    tramos = [[]]
    for e in marcas:
        if e["tipo"] == "teclado":
            tramos.append([])
        else:
            tramos[-1].append((None if e["audio"] is None else 1000.0 * e["audio"], e["divisor"],
                               e["anclado"], retenido_por_la_pagina(e)))
    return tramos


def retenido_por_la_pagina(e):
    """Whether the page had to place this change later than its offset because its own thread
    came to it too late: the change was made more than the page's lookahead after its time
    (a timer held up by a machine whose cores are busy with other work) and only then found
    the audio clock past it. A change placed late for any other reason (an offset taken
    against a clock that had not started) is not excused."""
    if e["audio"] is None or not e.get("retenido"):
        return False
    return e["ahora"] - e["t"] > ADELANTO_MS - GUARDA_MS - PASO_DEL_RELOJ_MS


def banner_ms(eventos):
    """From the banner's first line to the title screen's first frame (the write right after
    the 66th smiling face), as the page wrote them."""
    escritos = nc.escrito(eventos)
    datos, inicios = b"", []
    for _, texto in escritos:
        inicios.append(len(datos))
        datos += texto.encode("utf-8")
    uno = datos.find(b"Programa Quelvaro")
    portada = fin_del_banner(datos, uno) if uno >= 0 else -1
    if portada < 0:
        return None
    cuando = lambda desplazamiento: escritos[bisect.bisect_right(inicios, desplazamiento) - 1][0]
    return cuando(portada) - cuando(uno)


def barrido_ms(eventos):
    """The longest silence of the terminal after the last keyboard wait: the sweep, between
    the echo of the 0 and the farewell's clear."""
    ultima = max(i for i, e in enumerate(eventos) if e["tipo"] == "teclado")
    tiempos = [t for t, _ in nc.escrito(eventos[ultima:])]
    return max((b - a for a, b in zip(tiempos, tiempos[1:])), default=None)


RESULTADO = {}


def setUpModule():
    RESULTADO.update(nc.corre_o_se_omite(una_sesion))


class EnElNavegador(unittest.TestCase):
    def test_cada_espera_del_teclado_celda_a_celda(self):
        v = RESULTADO["primera"]
        # Menu, menu again, rows, rows again, columns, the two entry forms, the exit prompt,
        # the menu on the title screen again.
        self.assertEqual(len(v.corrida.esperas()), 9)
        self.assertIsNone(v.fallo)
        self.assertEqual(v.vistas, 9)

    def test_la_despedida_queda_y_un_boton_ofrece_empezar_de_nuevo(self):
        v = RESULTADO["primera"]
        self.assertIsNone(v.fallo)
        self.assertEqual(v.estado, "fin")
        self.assertEqual(v.boton, "Empezar de nuevo")
        self.assertEqual(diferencias(nc.visibles(v.corrida.fin().celdas()), v.ultima), "")
        # The cursor under the farewell's second row, as the real terminal is given back.
        self.assertEqual(v.cursor_final, (1, 3))

    def test_otra_vez_con_teclas_escritas_antes_de_leer(self):
        v = RESULTADO["segunda"]
        self.assertEqual(v.estado, "fin")
        # The menu's read took the é typed during the banner, then Ctrl-Z ended the input.
        self.assertEqual(len([e for e in v.eventos if e["tipo"] == "teclado"]),
                         len(v.corrida.esperas()))
        self.assertEqual(diferencias(nc.visibles(v.corrida.fin().celdas()), v.ultima), "")
        self.assertEqual(v.cursor_final, (1, v.corrida.fin().cy + 1))
        self.assertIn("é", "".join(c[0] for fila in v.ultima for c in fila))

    def test_el_altavoz_como_el_registro_del_driver(self):
        comparados = retenidos = 0
        saltos = []
        for nombre in ("primera", "segunda"):
            v = RESULTADO[nombre]
            pagina, driver = tramos_de_pagina(v.eventos), v.corrida.tramos
            with self.subTest(vuelta=nombre):
                self.assertIsNone(v.fallo)
                self.assertEqual([len(t) for t in pagina], [len(t) for t in driver])
                for k, (p, d) in enumerate(zip(pagina, driver)):
                    for (ta, divisor, _, _), (_, hz) in zip(p, d):
                        self.assertIsNotNone(ta, "sin reloj de audio")
                        real = RELOJ_HZ / divisor if divisor else 0.0
                        self.assertAlmostEqual(real, hz, delta=0.0006, msg="tramo %d" % k)
                    # Each tone and each gap as long as the driver's. The offset to the audio
                    # clock is taken afresh only where the audio context woke up, after a
                    # silence long enough to have let it rest. A change that the page's
                    # thread could only make after its lookahead had passed (see
                    # retenido_por_la_pagina) lengthens the tone before it: that one pair
                    # says how busy the machine was, not how the page keeps time, and is
                    # counted instead.
                    for j, ((a, b), (c, e)) in enumerate(zip(zip(p, p[1:]), zip(d, d[1:]))):
                        if b[2]:
                            self.assertGreaterEqual(e[0] - c[0], REPOSO_MS, "tramo %d" % k)
                        elif b[3]:
                            retenidos += 1
                        else:
                            comparados += 1
                            if abs((b[0] - a[0]) - (e[0] - c[0])) > TOLERANCIA_TONO_MS:
                                saltos.append((nombre, k, j + 1, round(b[0] - a[0], 1), e[0] - c[0]))
        # The sweep alone is 800 changes, the title screen's name 25 ticks.
        self.assertGreater(sum(len(t) for t in RESULTADO["primera"].corrida.tramos), 850)
        print("altavoz: %d cambios comparados, %d que la página hizo después de su adelanto"
              % (comparados, retenidos))
        if saltos:
            print("tonos y silencios de otra duración (vuelta, tramo, cambio, visto, del driver): %r"
                  % saltos)
        self.assertEqual(saltos, [])
        # A page held up at every change is not keeping time at all.
        self.assertLess(retenidos, comparados / 20)

    def test_el_banner_y_el_barrido_en_tiempo_real(self):
        v = RESULTADO["primera"]
        self.assertIsNone(v.fallo)
        b = banner_ms(v.eventos)
        self.assertIsNotNone(b)
        self.assertAlmostEqual(b, BANNER_MS, delta=BANNER_MS * TOLERANCIA)
        self.assertAlmostEqual(banner_ms(RESULTADO["segunda"].eventos), BANNER_MS,
                               delta=BANNER_MS * TOLERANCIA)
        s = barrido_ms(v.eventos)
        self.assertIsNotNone(s)
        print("banner %.1f ms, barrido %.1f ms" % (b, s))
        self.assertAlmostEqual(s, BARRIDO_MS, delta=BARRIDO_MS * TOLERANCIA)

    def test_cada_tono_a_la_vez_que_su_pantalla(self):
        """Every tone starts on the audio clock soon after the program made it, with the screen
        written at that instant. Those made while a resting context was still waking (a key
        wakes it; Firefox takes a second or more) wait for its clock to run, and are placed
        then: they are counted apart."""
        retrasos = []
        al_despertar = 0
        for nombre in ("primera", "segunda"):
            cambios = [e for e in RESULTADO[nombre].eventos
                       if e["tipo"] == "altavoz" and e["audio"] is not None]
            # What a busy machine added to the offset since it was last taken: a change that
            # the page's thread came to after its lookahead had passed puts it and every later
            # change as much later (see retenido_por_la_pagina), until the offset is taken
            # again. That is the machine's delay, not the page's.
            impuesto = 0.0
            for e in cambios:
                if e["anclado"]:
                    impuesto = 0.0
                if retenido_por_la_pagina(e):
                    impuesto += 1000.0 * e["retenido"]
                if not e["divisor"]:
                    continue
                if e.get("espero"):
                    al_despertar += 1
                    continue
                # The audio clock against the browser's around this change: a reading of the
                # audio clock is at most behind it (it moves a block at a time), so the
                # freshest of those within a second says where it stood.
                reloj = max(1000.0 * o["reloj"] - o["ahora"] for o in cambios
                            if abs(o["ahora"] - e["ahora"]) <= 1000.0)
                retrasos.append((1000.0 * e["audio"] - reloj - e["t"] - impuesto, nombre, e["t"]))
        self.assertGreater(len(retrasos), 25)
        retrasos.sort()
        mediana = retrasos[len(retrasos) // 2][0]
        print("retraso de los tonos: mediana %.1f ms, máximo %.1f ms (%d tonos; los mayores %r); "
              "%d al despertar el audio" % (mediana, retrasos[-1][0], len(retrasos), retrasos[-3:],
                                            al_despertar))
        self.assertLessEqual(mediana, RETRASO_MS)
        self.assertLessEqual(retrasos[-1][0], RETRASO_MAXIMO_MS)

    def test_el_audio_reposa_mientras_se_espera_en_silencio(self):
        self.assertTrue(RESULTADO.get("reposa"))

    def test_el_boton_de_silencio(self):
        self.assertEqual(RESULTADO.get("silenciado"), (0, "true"))
        self.assertEqual(RESULTADO.get("con_sonido"), 1)


if __name__ == "__main__":
    if not DRIVER:
        sys.exit("COMPU1_SIN_TERMINAL debe dar la ruta del driver")
    unittest.main()
