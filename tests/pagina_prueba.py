"""The web page for every visitor, in a real headless Chromium: the keyboard alone, a screen
reader, a phone, a font that does not load, the network gone, a paste too long, Ctrl-C.

Each part opens its own browser on the built page (build-web/web), served from 127.0.0.1:

- the keyboard alone: "Iniciar" has the focus on load and the screen is not in the way of
  Tab; Enter starts the program; Tab on the running program's screen is the program's; Esc
  then Tab leaves it for "Silenciar", which Space toggles; the same from the screen-reader
  button;
- the screen-reader mode, on from the start: through the DevTools protocol's accessibility
  tree, the rows of the screen with "Seleccione Opcion:" and "Dame el elemento [1][1]:" when
  the program waits there, without their frames; the page's live region saying the banner's
  texts and the title screen as they appear, the prompt last, a refusal as one, an empty
  Enter with the prompt again, a typed value not again, never the frames; the mode kept
  across visits, and not tied to reduced motion;
- Shift+Tab on the running program's screen, with the mode on and off: the program's key,
  and after Esc the way out, the program then getting nothing;
- the buttons' borders at 3:1 or more against the page, and on a 16:9 window the
  description whole and clear of the screen;
- axe-core finds no violation before "Iniciar", after it, and in the screen-reader mode;
- a paste of 1 MB at an element: 4 KB queued, the rest dropped, and Ctrl-C ends the program
  at once, the button offering to start again;
- a phone held sideways (667x375, touch): the screen's font at least 12 px and all of the
  screen in view, and still 12 px once a tap has opened the soft keyboard; before the start,
  what the page is in view;
- the font blocked: the page opens in the visitor's monospace font, says nothing is wrong,
  and the program runs to the menu;
- no scrollbar down the screen's right edge;
- offline after one visit (the service worker): the page loads again and runs to the menu;
  and the browser finds it installable as an app; a new version (a file changed, and the
  service worker's version) is served at the next visit, and replaces the old offline.

About 55 s. Skipped where the page, Node's packages or Chromium are missing (under CI,
failed); not registered in the sanitizers' build (the page is the same there).
"""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import OTRA_ESPERA_S, PRIMERA_ESPERA_S  # noqa: E402
import navegador_comun as nc  # noqa: E402
from navegador_comun import ENTER  # noqa: E402

AXE = os.path.join(nc.MODULOS, "axe-core", "axe.min.js")
MENU = "Seleccione Opcion:"
ELEMENTO = "Dame el elemento [1][1]:"
# Frames, shades and blocks: what the screen draws and a screen reader must not spell out.
DIBUJO = re.compile("[\u2500-\u259f]")
# A terminal's input buffer, as the page's keyboard bounds what is typed ahead.
CABEN = 4096
PEGADO = 1 << 20
# A phone held sideways with its soft keyboard open: the keyboard takes about half the height.
TECLADO_ABIERTO = 190

# The service worker's state once it has taken charge of the page (or 10 s have passed).
ACTIVO = """navigator.serviceWorker.ready.then((s) => new Promise((listo) => {
  const w = s.active;
  const mira = () => { if (w.state === 'activated') listo(w.state); };
  w.addEventListener('statechange', mira);
  mira();
  setTimeout(() => listo(w.state), 10000);
}))"""

# The page's caches, and the same once the one named is the only one (or 10 s have passed).
CACHES = "caches.keys()"
CACHES_CON = """new Promise((listo) => {
  const fin = performance.now() + 10000;
  const mira = () => caches.keys().then((k) => {
    if ((k.length === 1 && k[0] === %r) || performance.now() > fin) listo(k); else setTimeout(mira, 50);
  });
  mira();
})"""
MARCA = "otra versión de la página"
NUEVA = "0123456789abcdef"

FOCO = """(() => { const e = document.activeElement;
  return e === null ? null : (e.id || e.className || e.tagName); })()"""
LECTOR = "document.getElementById('lector').getAttribute('aria-pressed')"
ANUNCIO = "document.getElementById('anuncios').textContent"
# Every text that the live region has held, in order.
GUARDA_ANUNCIOS = """(() => {
  const region = document.getElementById('anuncios');
  window.__anuncios = [];
  new MutationObserver(() => window.__anuncios.push(region.textContent))
    .observe(region, {childList: true, characterData: true, subtree: true});
})()"""


def en_pantalla(r):
    """The text of a screen the helper read, one string a row."""
    return ["".join(c[0] for c in fila) for fila in r["filas"]]


class Pagina:
    """A browser on the page, for one part of the test."""

    def __init__(self, carpeta=nc.WEB, **opciones):
        self.servidor = nc.Servidor(carpeta)
        self.nav = nc.Navegador(self.servidor.url, **opciones)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.nav.cierra()
        self.servidor.cierra()

    def pide(self, orden, **datos):
        return self.nav.pide(orden, **datos)

    def evalua(self, expresion):
        return self.nav.pide("evalua", expresion=expresion).get("valor")

    def foco(self):
        return self.evalua(FOCO)

    def tecla(self, *nombres):
        self.nav.pide("teclea", teclas=[{"tecla": n} for n in nombres])

    def espera(self, n, primera=False):
        r = self.nav.pide("espera_teclado", n=n, segundos=PRIMERA_ESPERA_S if primera else OTRA_ESPERA_S)
        if not r["llegada"]:
            raise AssertionError("el programa no llegó a su espera %d del teclado" % n)
        return r

    def violaciones(self):
        return self.nav.pide("axe", ruta=AXE)["violaciones"]

    def arbol(self):
        return self.nav.pide("arbol_accesible")["nodos"]


def nombres_con(nodos, texto):
    return [n["nombre"] for n in nodos if n["nombre"] and texto in n["nombre"]]


TEXTAREA = "xterm-helper-textarea"
# Whether an element is all in the window.
EN_VISTA = """(() => { const c = document.querySelector(%r).getBoundingClientRect();
  return c.height > 0 && c.top >= 0 && c.left >= 0 && c.bottom <= innerHeight && c.right <= innerWidth; })()"""
# The description under the title: its text not cut (nothing hidden in its box), all in the
# window, and not under the screen.
DESCRIPCION = """(() => { const p = document.querySelector('header p');
  const c = p.getBoundingClientRect();
  const t = compu1.terminal.element.getBoundingClientRect();
  const aparte = c.right <= t.left || c.left >= t.right || c.bottom <= t.top || c.top >= t.bottom;
  return {entera: p.scrollHeight <= p.clientHeight + 1 && c.bottom <= innerHeight && c.right <= innerWidth,
          aparte: aparte}; })()"""
# The contrast of every button's border against the page's black (WCAG's relative luminance).
CONTRASTE = """(() => {
  const lum = (rgb) => { const [r, g, b] = rgb.match(/\\d+/g).slice(0, 3).map((v) => {
    v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
  return [...document.querySelectorAll('nav button')].map((b) =>
    [b.id, (lum(getComputedStyle(b).borderTopColor) + 0.05) / 0.05]); })()"""
R = {}


def teclado_y_lector():
    """The keyboard-only walk, with the screen-reader mode switched off and on again from
    the keyboard."""
    r = R["teclado"] = {}
    R["pegado"] = {}
    with Pagina() as p:
        p.evalua(GUARDA_ANUNCIOS)
        r["foco_al_cargar"] = p.foco()
        r["axe_antes"] = p.violaciones()
        orden = []
        for _ in range(3):
            p.tecla("Tab")
            orden.append(p.foco())
        r["tab_antes"] = orden
        p.tecla("Shift+Tab", "Shift+Tab", "Shift+Tab")
        r["vuelta_atras"] = p.foco()
        p.tecla("Enter")
        r["estado_tras_enter"] = p.nav.estado()
        r["foco_tras_enter"] = p.foco()
        # Tab while the program runs: a character for it, the focus stays on its screen.
        p.tecla("Tab")
        r["foco_tras_tab"] = p.foco()
        # Out: Esc, then Tab to "Silenciar", Space twice; Tab to the screen-reader button
        # (on from the start), Space twice; Shift+Tab twice, back on the screen.
        p.tecla("Escape", "Tab")
        r["foco_tras_salir"] = p.foco()
        presionado = "document.getElementById('%s').getAttribute('aria-pressed')"
        p.tecla("Space")
        r["silencio"] = [p.evalua(presionado % "silencio"),
                         p.evalua("compu1.audio ? compu1.audio.salida.gain.value : null")]
        p.tecla("Space")
        r["silencio"] += [p.evalua(presionado % "silencio")]
        p.tecla("Tab")
        r["foco_lector"] = p.foco()
        r["lector"] = [p.evalua(presionado % "lector")]
        p.tecla("Space")
        r["lector"].append(p.evalua(presionado % "lector"))
        p.tecla("Space")
        r["lector"].append(p.evalua(presionado % "lector"))
        p.tecla("Shift+Tab", "Shift+Tab")
        r["foco_de_vuelta"] = p.foco()

        pantalla = p.espera(1, primera=True)
        # The Tab typed at the start went to the menu's read, which skips it as white space.
        r["menu"] = en_pantalla(pantalla)
        r["arbol_menu"] = nombres_con(p.arbol(), MENU)
        r["vivas_menu"] = [n["nombre"] for n in p.arbol() if n["vivo"]]
        r["anuncio_menu"] = p.evalua(ANUNCIO)
        r["axe_corre"] = p.violaciones()
        p.pide("teclea", teclas=["9", ENTER])
        p.espera(2)
        r["anuncio_rechazo"] = p.evalua(ANUNCIO)
        p.pide("teclea", teclas=["1", ENTER, "1", ENTER, "1", ENTER])
        p.espera(5)
        p.pide("teclea", teclas=[ENTER])
        p.espera(6)
        r["anuncio_vacio"] = p.evalua(ANUNCIO)
        r["arbol_elemento"] = nombres_con(p.arbol(), ELEMENTO)
        r["anuncio_elemento"] = p.evalua(ANUNCIO)
        r["anuncios_hasta_aqui"] = p.evalua("window.__anuncios")
        desde = len(r["anuncios_hasta_aqui"])
        p.pide("teclea", teclas=["2", ENTER])
        p.espera(7)
        r["anuncios_segundo"] = p.evalua("window.__anuncios")[desde:]
        r["shift_tab"] = shift_tab(p)
        pegado_y_ctrl_c(p, R["pegado"])


# What the program receives of the keys.
GUARDA_TECLAS = """(() => {
  const l = compu1.lector;
  const f = l.teclea;
  window.__teclas = [];
  l.teclea = function (t) { window.__teclas.push(t); return f.call(this, t); };
})()"""


def shift_tab(p):
    """Shift+Tab on the program's screen, and Esc then Shift+Tab, with the screen-reader mode
    on and off: where the focus went, and what the program was sent."""
    p.evalua(GUARDA_TECLAS)
    casos = {}
    for modo in (True, False):
        p.evalua("compu1.lector.activa(%s)" % ("true" if modo else "false"))
        p.evalua("window.__teclas = []")
        p.tecla("Shift+Tab")
        solo = [p.foco(), p.evalua("window.__teclas.join('')")]
        p.evalua("window.__teclas = []")
        p.tecla("Escape", "Shift+Tab")
        casos[modo] = {"solo": solo, "con_esc": [p.foco(), p.evalua("window.__teclas.join('')")]}
        p.evalua("compu1.terminal.focus()")
    # Turned on again at the wait: the screen as it stands, the prompt last.
    p.evalua("compu1.lector.activa(true)")
    time.sleep(0.5)
    casos["al_encender"] = p.evalua(ANUNCIO)
    return casos


def pegado_y_ctrl_c(p, r):
    """1 MB pasted at an element, then Ctrl-C."""
    # The paste lands on the second matrix's first element.
    r["pegado_ms"] = p.evalua("""(() => {
        const t0 = performance.now();
        compu1.terminal.paste('7'.repeat(%d));
        return performance.now() - t0; })()""" % PEGADO)
    r["pendientes"] = p.evalua("compu1.programa.pendientes()")
    r["estado_antes"] = p.nav.estado()
    antes = time.monotonic()
    p.tecla("Control+c")
    llegado = p.pide("espera_estado", estado="fin", segundos=10)["llegado"]
    r["fin_s"] = time.monotonic() - antes if llegado else None
    r["boton"] = p.evalua("document.getElementById('iniciar').textContent")
    r["foco"] = p.foco()
    r["pendientes_despues"] = p.evalua("compu1.programa.pendientes()")


def telefono():
    r = R["telefono"] = {}
    with Pagina(ancho=667, alto=375) as p:
        p.pide("ventana", ancho=667, alto=375, tactil=True)
        p.pide("recarga")
        r["cuerpo"] = p.evalua("compu1.terminal.options.fontSize")
        r["caja"] = p.evalua("""(() => { const c = compu1.terminal.element.getBoundingClientRect();
            return [c.left, c.top, c.right, c.bottom, innerWidth, innerHeight]; })()""")
        r["que_es"] = p.evalua(EN_VISTA % "header p")
        # The soft keyboard: a tap on the screen focuses it, and the keyboard that opens takes
        # the lower part of the window; the page asks the browser to resize its layout for it
        # (interactive-widget=resizes-content), as a shorter viewport.
        p.pide("pulsa", selector=".xterm-screen")
        r["foco_tras_tocar"] = p.foco()
        p.pide("ventana", ancho=667, alto=TECLADO_ABIERTO, tactil=True)
        r["con_teclado"] = p.evalua("""new Promise((listo) => requestAnimationFrame(() => {
            const t = compu1.terminal;
            const s = t.element.querySelector('.xterm-screen').getBoundingClientRect();
            const alto = s.height / t.rows, ancho = s.width / t.cols;
            const y = s.top + t.buffer.active.cursorY * alto, x = s.left + t.buffer.active.cursorX * ancho;
            const c = {left: x, top: y, right: x + ancho, bottom: y + alto};
            const v = window.visualViewport;
            listo({caja: [c.left, c.top, c.right, c.bottom],
                   visible: [v.offsetLeft, v.offsetTop, v.offsetLeft + v.width, v.offsetTop + v.height],
                   cuerpo: compu1.terminal.options.fontSize,
                   foco: document.activeElement.className});
        }))""")
    # The screen-reader mode: on at a first visit, kept as the visitor leaves it, and the
    # same whether the browser asks for reduced motion or not.
    with Pagina() as p:
        r["lector_visitas"] = [p.evalua(LECTOR)]
        p.pide("pulsa", selector="#lector")
        p.pide("recarga")
        r["lector_visitas"].append(p.evalua(LECTOR))
        p.pide("prefiere", nombre="prefers-reduced-motion", valor="reduce")
        p.pide("recarga")
        r["lector_visitas"].append(p.evalua(LECTOR))
        p.pide("pulsa", selector="#lector")
        p.pide("recarga")
        r["lector_visitas"].append(p.evalua(LECTOR))
    # A 16:9 window filled by the page: the description whole, clear of the screen.
    r["descripcion"] = {}
    r["contraste"] = {}
    for ancho, alto in ((1366, 768), (1920, 1080), (1024, 640)):
        with Pagina(ancho=ancho, alto=alto) as p:
            r["descripcion"][ancho] = p.evalua(DESCRIPCION)
            r["contraste"][ancho] = p.evalua(CONTRASTE)


def sin_fuente():
    r = R["fuente"] = {}
    # With the scrollbars a visitor's browser shows.
    with Pagina(barras=True) as p:
        p.pide("bloquea", terminan=[".woff2"])
        p.pide("recarga")
        r["estado"] = p.nav.estado()
        r["boton"] = p.evalua("document.getElementById('iniciar').textContent")
        r["fuente"] = p.evalua("[...document.fonts].filter((f) => f.family.includes('compu1'))"
                               ".map((f) => f.status)")
        p.pide("pulsa", selector="#iniciar")
        # The program runs: its banner's first text on the screen.
        r["corre"] = p.pide("espera_estado", estado="corre", segundos=10)["llegado"]
        for _ in range(100):
            r["texto"] = "\n".join(en_pantalla(p.pide("pantalla")))
            if "Programa" in r["texto"]:
                break
            time.sleep(0.1)
        # The scrolling layer's scrollbar would be the white strip down the right edge.
        r["barra"] = p.evalua("""(() => { const v = compu1.terminal.element.querySelector('.xterm-viewport');
            return v.offsetWidth - v.clientWidth; })()""")


def sin_conexion():
    r = R["conexion"] = {}
    with Pagina() as p:
        r["servicio"] = p.evalua(ACTIVO)
        r["instalable"] = p.pide("instalable")["errores"]
        p.pide("sin_conexion", si=True)
        p.pide("recarga")
        r["controlada"] = p.evalua("navigator.serviceWorker.controller !== null")
        p.pide("pulsa", selector="#iniciar")
        r["menu"] = en_pantalla(p.espera(1, primera=True))


def nueva_version():
    """The page served from a copy, visited, then changed as a new build changes it (a file
    and the service worker's version), and visited again: the new version is the one served
    and the only one kept for offline."""
    r = R["version"] = {}
    with tempfile.TemporaryDirectory() as carpeta:
        copia = os.path.join(carpeta, "web")
        shutil.copytree(nc.WEB, copia)
        with Pagina(carpeta=copia) as p:
            p.evalua(ACTIVO)
            r["antes"] = p.evalua(CACHES)
            with open(os.path.join(copia, "pagina.js"), "a", encoding="utf-8") as f:
                f.write("\n// %s\n" % MARCA)
            ruta = os.path.join(copia, "servicio.js")
            with open(ruta, encoding="utf-8") as f:
                servicio = f.read()
            viejo = re.search(r"const Version = '([0-9a-f]+)';", servicio).group(1)
            with open(ruta, "w", encoding="utf-8") as f:
                f.write(servicio.replace(viejo, NUEVA))
            p.pide("recarga")
            r["servida"] = p.evalua("fetch('pagina.js').then((x) => x.text()).then((t) => t.includes(%r))"
                                    % MARCA)
            r["despues"] = p.evalua(CACHES_CON % ("compu1-" + NUEVA))
            p.pide("sin_conexion", si=True)
            p.pide("recarga")
            r["sin_red"] = p.evalua("fetch('pagina.js').then((x) => x.text()).then((t) => t.includes(%r))"
                                    % MARCA)
        r["viejo"] = viejo


def todas_las_partes():
    for parte in (teclado_y_lector, telefono, sin_fuente, sin_conexion, nueva_version):
        parte()


def setUpModule():
    falta = None
    if not os.path.isfile(AXE):
        falta = "falta axe-core en %s: se instala al compilar la página (npm ci)" % nc.MODULOS
    nc.corre_o_se_omite(todas_las_partes, falta)


def sin_dibujo(texto):
    return DIBUJO.search(texto or "") is None


class SoloConElTeclado(unittest.TestCase):
    def test_iniciar_primero_y_con_el_foco(self):
        r = R["teclado"]
        self.assertEqual(r["foco_al_cargar"], "iniciar")
        # The screen is not in Tab's way before the program runs.
        self.assertEqual(r["tab_antes"][:2], ["silencio", "lector"])
        self.assertEqual(r["vuelta_atras"], "iniciar")

    def test_enter_inicia_y_la_pantalla_toma_las_teclas(self):
        r = R["teclado"]
        self.assertEqual(r["estado_tras_enter"], "corre")
        self.assertEqual(r["foco_tras_enter"], TEXTAREA)
        self.assertEqual(r["foco_tras_tab"], TEXTAREA)
        self.assertIn(MENU, "\n".join(r["menu"]))

    def test_esc_y_tab_salen_y_espacio_cambia_el_boton(self):
        r = R["teclado"]
        self.assertEqual(r["foco_tras_salir"], "silencio")
        self.assertEqual(r["silencio"], ["true", 0, "false"])
        self.assertEqual(r["foco_lector"], "lector")
        self.assertEqual(r["lector"], ["true", "false", "true"])
        self.assertEqual(r["foco_de_vuelta"], TEXTAREA)

    def test_shift_tab_cumple_lo_que_dice_la_pagina_en_los_dos_modos(self):
        for modo, caso in R["teclado"]["shift_tab"].items():
            if modo == "al_encender":
                continue
            with self.subTest(lector=modo):
                # Alone, the program's key (ESC [ Z), the focus kept; after Esc, the way out,
                # the program sent nothing.
                self.assertEqual(caso["solo"], [TEXTAREA, "\x1b[Z"])
                self.assertNotEqual(caso["con_esc"][0], TEXTAREA)
                self.assertEqual(caso["con_esc"][1], "")

    def test_los_bordes_de_los_botones_a_3_a_1(self):
        for ancho, botones in R["telefono"]["contraste"].items():
            for boton, contraste in botones:
                with self.subTest(ancho=ancho, boton=boton):
                    self.assertGreaterEqual(contraste, 3)

    def test_la_descripcion_entera_y_aparte(self):
        for ancho, d in R["telefono"]["descripcion"].items():
            with self.subTest(ancho=ancho):
                self.assertEqual(d, {"entera": True, "aparte": True})


class ConUnLectorDePantalla(unittest.TestCase):
    def test_las_filas_en_el_arbol_de_accesibilidad(self):
        r = R["teclado"]
        self.assertTrue(r["arbol_menu"], "ningún nodo con %r" % MENU)
        self.assertTrue(r["arbol_elemento"], "ningún nodo con %r" % ELEMENTO)

    def test_la_region_viva_dice_la_pregunta_y_no_los_marcos(self):
        r = R["teclado"]
        for clave, pregunta in (("anuncio_menu", MENU), ("anuncio_rechazo", MENU),
                                ("anuncio_elemento", ELEMENTO), ("anuncio_vacio", ELEMENTO)):
            with self.subTest(clave):
                texto = r[clave]
                self.assertTrue(sin_dibujo(texto), texto)
                self.assertEqual(texto.split("\n")[-1], pregunta)
        self.assertEqual(r["anuncio_rechazo"], "No válido.\n" + MENU)
        # An empty Enter: the prompt again, no refusal (the program waits on).
        self.assertEqual(r["anuncio_vacio"], ELEMENTO)
        # The value just typed is not said again where the grid shows it: the caption and
        # the second matrix's first element.
        self.assertEqual(r["anuncios_segundo"], ["Matris del segundo sumando\n" + ELEMENTO])

    def test_al_encenderlo_dice_la_pantalla_y_la_pregunta(self):
        texto = R["teclado"]["shift_tab"]["al_encender"]
        self.assertTrue(sin_dibujo(texto), texto)
        self.assertIn("Matris del segundo sumando", texto)
        self.assertTrue(texto.endswith("\n" + ELEMENTO), texto)

    def test_el_cartel_y_la_portada_dichos_al_aparecer(self):
        anuncios = R["teclado"]["anuncios_hasta_aqui"]
        menu = next(i for i, a in enumerate(anuncios) if a.endswith(MENU))
        antes = "\n".join(anuncios[:menu])
        for texto in ("Programa Quelvaro", "(Ver. 001)", "Hecho en MEXICO", "por: ZR904415.",
                      "Quorvanel Belandrio de las Vastenas Orlimbrea del Paxtoneca",
                      "Programa que Opera con Matrices"):
            with self.subTest(texto):
                self.assertEqual(antes.count(texto), 1, anuncios[:menu + 1])
        # Each said once, all the way to the menu.
        self.assertNotIn("Programa que Opera", anuncios[menu])

    def test_solo_una_region_viva_y_es_la_de_la_pagina(self):
        vivas = R["teclado"]["vivas_menu"]
        self.assertTrue(all(sin_dibujo(v) for v in vivas), vivas)

    def test_el_modo_de_lector_se_recuerda_y_no_depende_del_movimiento(self):
        # On at a first visit; off kept; still off with reduced motion asked; on kept.
        self.assertEqual(R["telefono"]["lector_visitas"], ["true", "false", "false", "true"])

    def test_axe_no_encuentra_nada(self):
        r = R["teclado"]
        for clave in ("axe_antes", "axe_corre"):
            with self.subTest(clave):
                self.assertEqual(r[clave], [])


class LoQueSeEscribeDeAntemano(unittest.TestCase):
    def test_un_pegado_largo_queda_en_4_kb(self):
        r = R["pegado"]
        print("pegar %d bytes: %.1f ms" % (PEGADO, r["pegado_ms"]))
        self.assertEqual(r["estado_antes"], "corre")
        # What the line editor has taken is no longer queued; the ring never holds more.
        self.assertLessEqual(r["pendientes"]["bytes"], CABEN)
        self.assertGreaterEqual(r["pendientes"]["descartados"], PEGADO - CABEN)
        self.assertLess(r["pendientes"]["descartados"], PEGADO)

    def test_ctrl_c_termina_en_el_acto(self):
        r = R["pegado"]
        self.assertIsNotNone(r["fin_s"], "Ctrl-C no terminó el programa")
        print("de Ctrl-C al fin: %.2f s" % r["fin_s"])
        self.assertEqual(r["boton"], "Empezar de nuevo")
        self.assertEqual(r["foco"], "iniciar")
        self.assertEqual(r["pendientes_despues"]["bytes"], 0)


class EnUnTelefono(unittest.TestCase):
    def test_tumbado_la_letra_de_12_px_y_la_pantalla_entera(self):
        r = R["telefono"]
        self.assertGreaterEqual(r["cuerpo"], 12)
        izquierda, arriba, derecha, abajo, ancho, alto = r["caja"]
        self.assertGreaterEqual(izquierda, 0)
        self.assertGreaterEqual(arriba, 0)
        self.assertLessEqual(derecha, ancho)
        self.assertLessEqual(abajo, alto)
        self.assertTrue(r["que_es"])

    def test_con_el_teclado_abierto_la_letra_no_baja_y_el_cursor_sigue_a_la_vista(self):
        r = R["telefono"]
        self.assertEqual(r["foco_tras_tocar"], TEXTAREA)
        t = r["con_teclado"]
        # The cursor's cell, in the part left visible.
        izquierda, arriba, derecha, abajo = t["caja"]
        vi, va, vd, vb = t["visible"]
        self.assertGreaterEqual(izquierda, vi)
        self.assertGreaterEqual(arriba, va)
        self.assertLessEqual(derecha, vd)
        self.assertLessEqual(abajo, vb)
        # Never below 12 px, and still the screen's to type on.
        self.assertGreaterEqual(t["cuerpo"], 12)
        self.assertEqual(t["foco"], TEXTAREA)


class SinLaFuente(unittest.TestCase):
    def test_la_pagina_abre_y_el_programa_corre(self):
        r = R["fuente"]
        self.assertEqual(r["fuente"], ["error"])
        self.assertEqual(r["estado"], "lista")
        self.assertEqual(r["boton"], "Iniciar")
        self.assertTrue(r["corre"])
        self.assertIn("Programa", r["texto"])

    def test_sin_barra_blanca_a_la_derecha(self):
        self.assertEqual(R["fuente"]["barra"], 0)


class SinConexion(unittest.TestCase):
    def test_tras_una_visita_abre_y_corre_sin_red(self):
        r = R["conexion"]
        self.assertEqual(r["servicio"], "activated")
        self.assertTrue(r["controlada"])
        self.assertIn(MENU, "\n".join(r["menu"]))

    def test_se_puede_instalar(self):
        self.assertEqual(R["conexion"]["instalable"], [])

    def test_una_version_nueva_reemplaza_a_la_vieja_en_la_siguiente_visita(self):
        r = R["version"]
        self.assertEqual(r["antes"], ["compu1-" + r["viejo"]])
        self.assertTrue(r["servida"])
        self.assertEqual(r["despues"], ["compu1-" + NUEVA])
        self.assertTrue(r["sin_red"])


if __name__ == "__main__":
    unittest.main()
