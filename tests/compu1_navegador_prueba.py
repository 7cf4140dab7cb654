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

The mute button, and the audio context's rest: running while the visitor answers a prompt,
so that a tone right after the key (the refusal of a wrong option) comes with its screen;
resting once a keyboard wait has gone without a key for its time, and soon after the tab is
hidden (Chromium, Firefox), and woken when it is shown again.

About 80 s an engine. Skipped where the page, Node's packages or the engine's browser are
missing, where the sound or X server that the engine needs does not start, and in the
sanitizers' build (the page is the same there).
"""
import bisect
import json
import os
import sys
import time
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
# change its lead ahead of the audio thread (the page reports it with each change: 10 ms on an
# idle machine, up to 40 where the page came late to its changes), and later by as much as it
# was held up. Measured against the freshest reading of the audio clock around the change
# (some engines advance it in steps of 10-20 ms, Firefox, or 30-40 ms, WebKitGTK). The median
# is held to the target; each change to the target and 25 ms more, once what a busy machine
# added to the offset is taken off (measured here on an idle machine: medians 8-10 ms, the
# largest 10-24 ms, in Chromium, Firefox and WebKitGTK; in Firefox the first tone after a
# wake, up to 59 ms). The bounds are those of the page's longest lead, so that they hold on a
# busy machine too.
RETRASO_MS = 50.0
RETRASO_MAXIMO_MS = 75.0
RELOJ_HZ = 1193181
# How long a keyboard wait goes without a key before the page lets its audio context rest,
# and how soon it rests in a hidden tab (altavoz_reglas.js's ReposoMs and ReposoBreveMs).
REPOSO_MS = 10000
REPOSO_BREVE_MS = 500
# How much later than that a rest may come: the worker's timer, late on a busy machine.
REPOSO_HOLGURA_MS = 1500
# How much sooner it may seem to come: the page sets the rest's timer just before it reports
# the wait, and Firefox gives the page's clock in whole milliseconds (a rest seen 9 999 ms
# after the wait).
RELOJ_GRUESO_MS = 2
# The keyboard wait at which the test waits for the rest (the exit prompt), and the one at
# which it hides the tab (the column count), where the engine can (chromium, firefox).
ESPERA_DEL_REPOSO = 7
# How long the test takes at the menu, as a visitor reading it, before the wrong option whose
# refusal must come with its screen: well within REPOSO_MS, and longer than a rest of half a
# second after the off would give.
PAUSA_EN_EL_MENU_S = 2.0
# The menu again after the title screen, which followed a rest: the tones after the wake came
# a wake-up later (Firefox), and the page takes the offset afresh once they have played. Where
# it does so, option 0 is typed in the same moment (the key that comes as the offset is taken
# must not wait for it); else after a visitor's pause. Either way the sweep comes with its
# screen.
ESPERA_TRAS_EL_DESPERTAR = 8
# A change held up by this much more than its lead grows the page's offset past what it takes
# afresh at the next keyboard wait (altavoz_reglas.js's DesfaseCrecidoS is 5 ms): the retake is
# then due, and the test waits for it as long as REANCLA_PLAZO_MS. With none so late, the page
# may or may not take its offset afresh at that wait, and the test waits for it as long as a
# visitor's pause.
DESFASE_CRECIDO_S = 0.025
REANCLA_PLAZO_MS = 10000
ESPERA_OCULTA = 4
OCULTABLES = ("chromium", "firefox")
# The least time ahead of the audio clock at which the page places a change (altavoz_reglas.js's
# GuardaS).
GUARDA_MS = 5.0
# How far short of the audio clock's furthest point the page's offset may have been taken: the
# page takes it from the furthest reading it has seen, and a clock moves a block of audio at a
# time (10 ms in headless Chromium, 10-20 ms in Firefox, 30-40 ms in WebKitGTK), so that a
# reading made as it first moves, or one of few, may be short by up to a block, as a rule by
# much less (a look every 4 ms). A change that the page came to later than its lead less
# this (or at all, where the lead is shorter than that) may find the clock already past its
# place; one that came sooner (the page on time, as a tone right after a key)
# never should, and is not excused.
PASO_DEL_RELOJ_MS = 20.0
CAPTURA = os.environ.get("COMPU1_CAPTURA") or os.environ.get("COMPU1_CAPTURA_POR_OMISION")
# Whether the page's audio context comes to a state within some milliseconds.
# Types `teclas` on the program (its teclea, as the terminal's keys reach it) as soon as the
# page takes its offset afresh, in the same task; true then, false if it has not within the
# time. (A retake already seen since the event numbered `desde` counts at once.)
TECLEA_AL_REANCLAR = """new Promise((listo) => {
  const eventos = window.__compu1_eventos.slice(%d);
  const teclea = () => compu1.programa.teclea(%s);
  if (eventos.some((e) => e.tipo === 'reancla')) { teclea(); return listo(true); }
  const antes = window.compu1_observa;
  let hecho = false;
  const fin = (v) => { if (hecho) return; hecho = true; window.compu1_observa = antes; listo(v); };
  window.compu1_observa = (tipo, d) => {
    antes(tipo, d);
    if (tipo === 'reancla') { queueMicrotask(teclea); fin(true); }
  };
  setTimeout(() => fin(false), %d);
})"""
LLEGA_A = """new Promise((listo) => {
  const c = compu1.audio.contexto;
  const mira = () => { if (c.state === '%s') listo(true); };
  c.addEventListener('statechange', mira);
  mira();
  setTimeout(() => listo(false), %d);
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
        self.llegadas = []  # when the test saw each keyboard wait (time.monotonic())


def recorre(nav, vuelta, desde, en_espera=None):
    """Types the run's keys line by line, each once the page shows the driver's screen at
    that keyboard wait (numbered from `desde` + 1 on the page); en_espera[k](), where there is
    one, is called at the kth (the first, 0, is the title screen with the menu), and types
    the line itself when it returns true."""
    for k, (modelo, linea) in enumerate(zip(vuelta.corrida.esperas(), nc.lineas_de(vuelta.teclas))):
        r = nav.pide("espera_teclado", n=desde + k + 1,
                     segundos=PRIMERA_ESPERA_S if k == 0 else OTRA_ESPERA_S)
        vuelta.llegadas.append(time.monotonic())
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
        if en_espera and k in en_espera and en_espera[k](linea):
            continue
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
        def en_la_portada(linea):
            if CAPTURA:
                nav.pide("captura", ruta=CAPTURA)
            # The visitor has just come to the menu: the audio context runs, ready for the
            # refusal that follows the wrong option.
            r["corre_en_la_portada"] = nav.pide("evalua", expresion="compu1.audio.contexto.state")["valor"]
            # The mute button: the speaker's output goes to 0 and back, and the keys typed
            # after it still reach the program (the rest of the run's waits must match).
            ganancia = "compu1.audio ? compu1.audio.salida.gain.value : null"
            nav.pide("pulsa", selector="#silencio")
            r["silenciado"] = (nav.pide("evalua", expresion=ganancia)["valor"],
                               nav.pide("evalua", expresion="document.getElementById('silencio')"
                                                            ".getAttribute('aria-pressed')")["valor"])
            nav.pide("pulsa", selector="#silencio")
            r["con_sonido"] = nav.pide("evalua", expresion=ganancia)["valor"]
            time.sleep(max(0.0, primera.llegadas[0] + PAUSA_EN_EL_MENU_S - time.monotonic()))

        def sin_teclas(linea):
            # A keyboard wait without a key for the page's time: the context rests then.
            r["reposa"] = nav.pide("evalua", expresion=LLEGA_A % (
                "suspended", REPOSO_MS + REPOSO_HOLGURA_MS + 1000))["valor"]

        def oculta(linea):
            # Hidden at a keyboard wait, the context rests soon after; shown, it wakes, and
            # runs before the next key.
            nav.pide("oculta")
            r["reposa_oculta"] = nav.pide("evalua", expresion=LLEGA_A % (
                "suspended", REPOSO_BREVE_MS + REPOSO_HOLGURA_MS))["valor"]
            nav.pide("muestra")
            r["despierta_vista"] = nav.pide("evalua", expresion=LLEGA_A % ("running", 5000))["valor"]

        def tras_el_despertar(linea):
            # Whether the tones after the wake were placed so much later that the page has its
            # offset to take afresh here: then the key comes as it does.
            eventos = nav.eventos()
            antes = [i for i, e in enumerate(eventos)
                     if e["tipo"] == "teclado"][ESPERA_TRAS_EL_DESPERTAR - 1]
            crecido = [i for i, e in enumerate(eventos) if i > antes and e["tipo"] == "altavoz"
                       and (e.get("retenido") or 0) > DESFASE_CRECIDO_S]
            teclas = json.dumps(nc.bytes_de(linea).decode("utf-8"))
            if crecido:
                r["tecla_al_reanclar"] = nav.pide("evalua", expresion=TECLEA_AL_REANCLAR % (
                    crecido[0], teclas, REANCLA_PLAZO_MS))["valor"]
                return r["tecla_al_reanclar"]
            # A retake of this wait that comes within the visitor's pause (one made as the
            # wait began is before its event, and already done).
            esta = [i for i, e in enumerate(eventos) if e["tipo"] == "teclado"][ESPERA_TRAS_EL_DESPERTAR]
            pausa = primera.llegadas[-1] + PAUSA_EN_EL_MENU_S - time.monotonic()
            if nav.pide("evalua", expresion=TECLEA_AL_REANCLAR % (
                    esta, teclas, max(1, int(1000 * pausa))))["valor"]:
                return True
            time.sleep(max(0.0, primera.llegadas[-1] + PAUSA_EN_EL_MENU_S - time.monotonic()))
            return False

        en_espera = {0: en_la_portada, ESPERA_DEL_REPOSO: sin_teclas,
                     ESPERA_TRAS_EL_DESPERTAR: tras_el_despertar}
        if nc.MOTOR in OCULTABLES:
            en_espera[ESPERA_OCULTA] = oculta

        nav.pide("pulsa", selector="#iniciar")
        recorre(nav, primera, 0, en_espera)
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
    taken afresh there, whether the page was held up, whether the audio context rested, or the
    offset was to be taken afresh at a keyboard wait, since the change before). The page reports a change when it places it on the audio clock,
    which for the changes made while that clock was starting is later than a keyboard wait
    that followed them; so they are put in the order of the program's times (a rest comes at
    a keyboard wait, between the changes made before its key and after)."""
    marcas = [e for e in eventos if e["tipo"] in ("teclado", "altavoz", "reposa", "reancla")]
    marcas.sort(key=lambda e: e["t"])
    tramos = [[]]
    reposo = False
    for e in marcas:
        if e["tipo"] == "teclado":
            tramos.append([])
        elif e["tipo"] in ("reposa", "reancla"):
            reposo = True
        else:
            tramos[-1].append((None if e["audio"] is None else 1000.0 * e["audio"], e["divisor"],
                               e["anclado"], retenido_por_la_pagina(e), reposo))
            reposo = False
    return tramos


def retenido_por_la_pagina(e):
    """Whether the page had to place this change later than its offset because its own thread
    came to it too late: the change was made more than the page's lookahead after its time
    (a timer held up by a machine whose cores are busy with other work) and only then found
    the audio clock past it. A change placed late for any other reason (an offset taken
    against a clock that had not started) is not excused."""
    if e["audio"] is None or not e.get("retenido"):
        return False
    umbral = max(0.0, 1000.0 * e["adelanto"] - GUARDA_MS - PASO_DEL_RELOJ_MS)
    return e["ahora"] - e["t"] > umbral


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
                    for (ta, divisor, _, _, _), (_, hz) in zip(p, d):
                        self.assertIsNotNone(ta, "sin reloj de audio")
                        real = RELOJ_HZ / divisor if divisor else 0.0
                        self.assertAlmostEqual(real, hz, delta=0.0006, msg="tramo %d" % k)
                    # Each tone and each gap as long as the driver's. The offset to the audio
                    # clock is taken afresh only where the audio context woke up, after a
                    # rest (the gap before it holds the rest), or at a keyboard wait where it
                    # had grown. A change that the page's
                    # thread could only make after its lookahead had passed (see
                    # retenido_por_la_pagina) lengthens the tone before it: that one pair
                    # says how busy the machine was, not how the page keeps time, and is
                    # counted instead.
                    for j, ((a, b), (c, e)) in enumerate(zip(zip(p, p[1:]), zip(d, d[1:]))):
                        if b[2]:
                            self.assertTrue(b[4], "tramo %d, cambio %d: el desfase se tomó de "
                                                  "nuevo sin un reposo" % (k, j + 1))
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
        written at that instant; the first tone after a visitor's key (the refusal of a wrong
        option, the title screen again, the sweep) too, for the context runs while a keyboard
        wait has its key in time. Only those made while a context woken after a rest was
        still starting (Firefox may take a second or more) wait for its clock to run, and are
        placed then: they are counted apart, and there must have been a rest before them."""
        retrasos = []
        adelantos = []
        tras_tecla = []
        al_despertar = 0
        sin_reposo = []
        for nombre in ("primera", "segunda"):
            eventos = RESULTADO[nombre].eventos
            # Every reading of the audio clock the page made, at its changes and at its writes
            # to the terminal: (the rests before it, when, the audio clock less the browser's).
            # A rest stops the audio clock, and the readings before it no longer say where it
            # stands after.
            lecturas = []
            reposos = 0
            for o in eventos:
                if o["tipo"] == "reposa":
                    reposos += 1
                elif o["tipo"] == "altavoz" and o["audio"] is not None:
                    lecturas.append((reposos, o["ahora"], 1000.0 * o["reloj"] - o["ahora"]))
                elif o["tipo"] == "escribe" and o.get("reloj"):
                    lecturas.append((reposos, o["t"], 1000.0 * o["reloj"] - o["t"]))
            # What a busy machine added to the offset since it was last taken: a change that
            # the page's thread came to after its lookahead had passed puts it and every later
            # change as much later (see retenido_por_la_pagina), until the offset is taken
            # again. That is the machine's delay, not the page's.
            impuesto = 0.0
            reposo = primero = False
            espera = -1
            reposos = 0
            for e in eventos:
                if e["tipo"] == "reposa":
                    reposo = True
                    reposos += 1
                elif e["tipo"] == "reancla":
                    # The offset taken afresh at a keyboard wait, from the clock that runs:
                    # what it had grown by is gone. No tone waits for it (the clock runs, and
                    # there is nothing to wait for): the key that comes as it is taken gets
                    # its tone on time.
                    impuesto = 0.0
                elif e["tipo"] == "teclado":
                    primero = True
                    espera += 1
                if e["tipo"] != "altavoz" or e["audio"] is None:
                    continue
                if e["anclado"]:
                    impuesto = 0.0
                if retenido_por_la_pagina(e):
                    impuesto += 1000.0 * e["retenido"]
                if not e["divisor"]:
                    continue
                despues_de_tecla, primero = primero, False
                if e.get("espero"):
                    al_despertar += 1
                    if not reposo:
                        sin_reposo.append((nombre, e["t"]))
                    if despues_de_tecla:
                        tras_tecla.append((None, nombre, espera, e["divisor"]))
                    continue
                reposo = False
                # The audio clock against the browser's around this change: a reading of the
                # audio clock is at most behind it (it moves a block at a time, and a busy
                # page may see it later still), so the freshest of those within a second says
                # where it stood. A tone on its own (a tick between two long waits) has few
                # readings of its own: the page's writes around it add theirs.
                reloj = max(d for antes, cuando, d in lecturas
                            if antes == reposos and abs(cuando - e["ahora"]) <= 1000.0)
                retraso = 1000.0 * e["audio"] - reloj - e["t"] - impuesto
                retrasos.append((retraso, nombre, e["t"]))
                adelantos.append(1000.0 * e["adelanto"])
                if despues_de_tecla:
                    tras_tecla.append((round(retraso, 1), nombre, espera, e["divisor"]))
        self.assertGreater(len(retrasos), 25)
        retrasos.sort()
        mediana = retrasos[len(retrasos) // 2][0]
        print("retraso de los tonos: mediana %.1f ms, máximo %.1f ms (%d tonos; los mayores %r); "
              "%d al despertar el audio; tras una tecla (retraso, vuelta, espera, divisor): %r"
              % (mediana, retrasos[-1][0], len(retrasos), retrasos[-3:], al_despertar, tras_tecla))
        # The refusal of the wrong option, typed at the menu after a visitor's pause, on time
        # (800 Hz: the timer's divisor 1491).
        self.assertIn(("primera", 0, 1491), [(n, k, d) for _, n, k, d in tras_tecla])
        # And the sweep after option 0, typed at the menu that followed the title screen of a
        # wake-up, as the page took its grown offset afresh where it had that to do, else
        # after as long a pause (1325: 900 Hz).
        self.assertIsNot(RESULTADO.get("tecla_al_reanclar"), False,
                         "la página no tomó de nuevo el desfase crecido")
        self.assertIn(("primera", ESPERA_TRAS_EL_DESPERTAR, 1325),
                      [(n, k, d) for _, n, k, d in tras_tecla])
        for retraso, nombre, k, divisor in tras_tecla:
            if nombre == "primera" and k in (0, ESPERA_TRAS_EL_DESPERTAR):
                self.assertIsNotNone(retraso, "esperó a que el audio despertara")
                # Neither later than the bound, nor so early that the test's reckoning of
                # the audio clock is what is wrong.
                self.assertLessEqual(retraso, RETRASO_MAXIMO_MS)
                self.assertGreaterEqual(retraso, 0.0)
        self.assertEqual(sin_reposo, [], "tonos que esperaron a que el audio despertara sin "
                                         "que hubiera reposado")
        # Then the row count's refusal, the ticks of the sum's result, the title screen after
        # the exit prompt (after the rest: it may wait for the wake), the sweep; and in the
        # second run the refusal of the letter typed ahead.
        self.assertGreaterEqual(len(tras_tecla), 6)
        self.assertGreaterEqual(len([t for t in tras_tecla if t[0] is not None]), 5)
        self.assertLessEqual(mediana, RETRASO_MS)
        # And at the lead the page chose: no later than it by more than the guard.
        adelantos.sort()
        self.assertLessEqual(mediana, adelantos[len(adelantos) // 2] + GUARDA_MS)
        self.assertLessEqual(retrasos[-1][0], RETRASO_MAXIMO_MS)

    def test_el_audio_reposa_cuando_nadie_teclea(self):
        """At the menu, right after it came, the context runs; at the exit prompt, left
        without a key, it rests REPOSO_MS after the wait began, and at no other keyboard wait
        of the run but the one where the tab was hidden."""
        self.assertEqual(RESULTADO.get("corre_en_la_portada"), "running")
        self.assertTrue(RESULTADO.get("reposa"))
        v = RESULTADO["primera"]
        self.assertIsNone(v.fallo)
        esperas = [e["t"] for e in v.eventos if e["tipo"] == "teclado"]
        fin = min([e["t"] for e in v.eventos if e["tipo"] == "fin"] or [float("inf")])
        reposos = [e["t"] for e in v.eventos if e["tipo"] == "reposa" and e["t"] < fin]
        # Each rest at the keyboard wait where it came: the number of that wait, and how
        # long after it.
        donde = [(k, r - esperas[k]) for r in reposos
                 for k in [max(i for i, t in enumerate(esperas) if t <= r)]]
        print("reposos (espera, ms después): %r" % [(k, round(ms)) for k, ms in donde])
        esperados = [ESPERA_DEL_REPOSO] + ([ESPERA_OCULTA] if nc.MOTOR in OCULTABLES else [])
        self.assertEqual(sorted(k for k, _ in donde), sorted(esperados))
        for k, ms in donde:
            if k == ESPERA_DEL_REPOSO:
                self.assertGreaterEqual(ms, REPOSO_MS - RELOJ_GRUESO_MS)
                self.assertLessEqual(ms, REPOSO_MS + REPOSO_HOLGURA_MS)

    def test_el_audio_reposa_en_una_pestana_oculta(self):
        if nc.MOTOR not in OCULTABLES:
            self.skipTest("%s no tiene otra pestaña que poner delante" % nc.MOTOR)
        self.assertTrue(RESULTADO.get("reposa_oculta"))
        self.assertTrue(RESULTADO.get("despierta_vista"))
        v = RESULTADO["primera"]
        self.assertIn("vista", [e["por"] for e in v.eventos if e["tipo"] == "despierta"])

    def test_el_boton_de_silencio(self):
        self.assertEqual(RESULTADO.get("silenciado"), (0, "true"))
        self.assertEqual(RESULTADO.get("con_sonido"), 1)


if __name__ == "__main__":
    if not DRIVER:
        sys.exit("COMPU1_SIN_TERMINAL debe dar la ruta del driver")
    unittest.main()
