"""What the browser tests and the browser benchmark share: the page served from a local static
server on 127.0.0.1, a real browser driven by tests/navegador_ayuda.mjs, and the page's
terminal read back as the same rows of cells (glyph, foreground colour number 0-15,
background 0-7) that tests/pantalla_pc.py makes of the test driver's screens.

The engines (MOTORES), each from Debian's packages:
  chromium  Chromium, headless, through puppeteer-core;
  firefox   Firefox ESR, headless, through puppeteer-core over WebDriver BiDi;
  webkit    WebKitGTK's MiniBrowser through WebKitWebDriver (selenium-webdriver), on an X
            display of its own (Xvfb).
A test takes its engine from COMPU1_MOTOR (chromium by default), so that each engine is a
test of its own. Firefox and WebKit, whose audio context stays stopped without a sound
device, play into a private PulseAudio server (tests/pulse_comun.py) with a null sink, so
that nothing sounds on the machine that runs the tests; headless Chromium plays into a
silent output of its own.

Where to find things, from the environment (the build sets them):
  COMPU1_PAGINA        the built page (build-web/web)
  COMPU1_NODE_MODULES  where `npm ci` put puppeteer-core and selenium-webdriver; by
                       default npm/node_modules beside the page (build-web/npm/node_modules)
  CHROMIUM, FIREFOX, WEBKITWEBDRIVER, COMPU1_MINIBROWSER
                       the browsers; otherwise chromium, firefox-esr and WebKitWebDriver on
                       PATH, and MiniBrowser where Debian's libwebkit2gtk-4.1-0 puts it

Not a test itself; the scripts import it from their own folder.
"""
import functools
import glob
import http.server
import json
import os
import shutil
import subprocess
import threading

from pantalla_pc import VGA
import pulse_comun
from omision import omite

AQUI = os.path.dirname(os.path.abspath(__file__))
WEB = os.environ.get("COMPU1_PAGINA", "")
MODULOS = os.environ.get("COMPU1_NODE_MODULES") or (
    os.path.join(os.path.dirname(os.path.abspath(WEB)), "npm", "node_modules") if WEB else "")
AYUDA = os.path.join(AQUI, "navegador_ayuda.mjs")
MOTORES = ("chromium", "firefox", "webkit")
MOTOR = os.environ.get("COMPU1_MOTOR", "chromium")
# The engines whose audio clock stands still without a sound device (headless Chromium plays
# into a silent output of its own).
CON_SONIDO = ("firefox", "webkit")

# Keys as the page's terminal gets them (text is typed as it stands), and the bytes that the
# terminal sends for them, which the test driver takes as its keys.
ENTER = {"tecla": "Enter"}
RETROCESO = {"tecla": "Backspace"}
ARRIBA = {"tecla": "ArrowUp"}
F1 = {"tecla": "F1"}
CTRL_Z = {"tecla": "Control+z"}
BYTES_DE_TECLA = {"Enter": b"\r", "Backspace": b"\x7f", "ArrowUp": b"\x1b[A", "F1": b"\x1bOP",
                  "Control+z": b"\x1a"}


def bytes_de(teclas):
    """The bytes of a list of keys, as a terminal sends them."""
    return b"".join(BYTES_DE_TECLA[k["tecla"]] if isinstance(k, dict) else k.encode("utf-8")
                    for k in teclas)


def lineas_de(teclas):
    """The keys cut into lines, each ending with its Enter."""
    lineas, linea = [], []
    for k in teclas:
        linea.append(k)
        if k == ENTER:
            lineas.append(linea)
            linea = []
    return lineas + ([linea] if linea else [])


def _minibrowser():
    return os.environ.get("COMPU1_MINIBROWSER") or next(
        iter(sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))), None)


def ejecutable(motor=MOTOR):
    """The program that the helper starts for the engine, or None where it is missing."""
    if motor == "chromium":
        return os.environ.get("CHROMIUM") or shutil.which("chromium")
    if motor == "firefox":
        return os.environ.get("FIREFOX") or shutil.which("firefox-esr") or shutil.which("firefox")
    if motor == "webkit":
        return os.environ.get("WEBKITWEBDRIVER") or shutil.which("WebKitWebDriver")
    raise ValueError("motor desconocido: %s (son %s)" % (motor, ", ".join(MOTORES)))


def por_que_no(motor=MOTOR):
    """Why the engine cannot be driven here, or None when it can."""
    if not WEB or not os.path.isfile(os.path.join(WEB, "compu1.wasm")):
        return ("falta la página (%s): emcmake cmake -S . -B build-web && cmake --build build-web"
                % (WEB or "COMPU1_PAGINA"))
    if shutil.which("node") is None:
        return "falta Node.js (node)"
    for paquete in ("puppeteer-core", "selenium-webdriver"):
        if not MODULOS or not os.path.isdir(os.path.join(MODULOS, paquete)):
            return ("falta %s en %s: se instala al compilar la página (npm ci)"
                    % (paquete, MODULOS or "COMPU1_NODE_MODULES"))
    if ejecutable(motor) is None:
        return {"chromium": "falta Chromium (el paquete chromium de Debian)",
                "firefox": "falta Firefox ESR (el paquete firefox-esr de Debian)",
                "webkit": "falta WebKitWebDriver (el paquete webkit2gtk-driver de Debian)"}[motor]
    if motor == "webkit":
        if _minibrowser() is None:
            return "falta MiniBrowser (el paquete libwebkit2gtk-4.1-0 de Debian)"
        if shutil.which("Xvfb") is None:
            return "falta Xvfb (el paquete xvfb de Debian)"
    return None


# ---- The static server ------------------------------------------------------------------------

class _Callado(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript",
                             ".woff2": "font/woff2"})

    def log_message(self, *args):
        pass


class Servidor:
    """The page's folder served on 127.0.0.1, on a port of its own, from a thread."""

    def __init__(self, carpeta):
        manejador = functools.partial(_Callado, directory=carpeta)
        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), manejador)
        self.url = "http://127.0.0.1:%d/" % self.http.server_address[1]
        self.hilo = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.hilo.start()

    def cierra(self):
        self.http.shutdown()
        self.http.server_close()


# ---- The browser ------------------------------------------------------------------------------

class Pantalla:
    """An X server of its own (Xvfb) for a browser that wants a display: DISPLAY for it."""

    def __init__(self):
        leido, escrito = os.pipe()
        self.proceso = subprocess.Popen(
            ["Xvfb", "-displayfd", str(escrito), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(escrito,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(escrito)
        with os.fdopen(leido) as f:
            numero = f.readline().strip()
        if not numero:
            self.proceso.wait()
            raise NoSePuede("Xvfb no arranca")
        self.display = ":" + numero

    def cierra(self):
        self.proceso.terminate()
        self.proceso.wait()


class NoSePuede(Exception):
    """Why a browser could not be started here (the test skips, saying so)."""


def corre_o_se_omite(sesion, falta=None):
    """Runs a browser test's session, sesion(), or ends the script skipped (omision.py: a
    failure under CI), saying why, where the engine cannot be driven here: the page, the
    packages or the browser missing (or `falta`, a reason of the test's own), or a browser
    that would not start."""
    razon = por_que_no() or falta
    try:
        if razon is None:
            return sesion()
    except NoSePuede as e:
        razon = str(e)
    omite("%s: %s" % (MOTOR, razon))


class Navegador:
    """A browser (motor, one of MOTORES) with the page open, through the helper:
    pide(orden, ...) sends one request and returns its answer (a dict), raising when the
    helper reports an error. Without textos the page's writes are kept without their text
    (lighter on the page's memory); with estrangula the browser throttles a hidden tab's
    timers as a user's does (Chromium); with barras the scrollbars show, as in a visitor's
    browser (Chromium). With lector (Chromium, Firefox) the browser opens a window, its
    accessibility on, in the environment `entorno` (an X display, and a screen reader's
    buses and sound server, tests/orca_comun.py). With audible the browser (Chromium too)
    plays, unmuted, into a private sound server (self.sonido) whose sink can be recorded.
    Raises NoSePuede where the sound server or the X server that the engine needs does not
    start."""

    def __init__(self, url, ancho=1024, alto=640, textos=True, motor=MOTOR, estrangula=False,
                 barras=False, lector=False, entorno=None, audible=False):
        self.motor = motor
        self.sonido = self.pantalla = self.ayuda = None
        if (motor in CON_SONIDO or audible) and "PULSE_SERVER" not in (entorno or {}):
            try:
                self.sonido = pulse_comun.Servidor()
            except pulse_comun.SinServidor as e:
                raise NoSePuede(str(e)) from None
        otro = entorno or {}
        entorno = dict(os.environ, COMPU1_NODE_MODULES=MODULOS)
        if self.sonido is not None:
            entorno.update(self.sonido.entorno)
        entorno.update(otro)
        try:
            if motor == "webkit":
                self.pantalla = Pantalla()
                entorno.update(DISPLAY=self.pantalla.display, COMPU1_MINIBROWSER=_minibrowser(),
                               GDK_BACKEND="x11")
            self.ayuda = subprocess.Popen(["node", AYUDA], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, env=entorno, text=True)
            self.pide("abre", motor=motor, ejecutable=ejecutable(motor), url=url, ancho=ancho,
                      alto=alto, textos=textos, estrangula=estrangula, barras=barras,
                      lector=lector, audible=audible)
        except BaseException:
            self.cierra()
            raise

    def pide(self, orden, **datos):
        datos["orden"] = orden
        self.ayuda.stdin.write(json.dumps(datos) + "\n")
        self.ayuda.stdin.flush()
        linea = self.ayuda.stdout.readline()
        if not linea:
            raise RuntimeError("el ayudante del navegador terminó (orden %s)" % orden)
        r = json.loads(linea)
        if not r.pop("ok"):
            raise RuntimeError("orden %s: %s" % (orden, r["error"]))
        return r

    def eventos(self, desde=0):
        return self.pide("eventos", desde=desde)["eventos"]

    def estado(self):
        return self.pide("evalua", expresion="document.body.dataset.estado")["valor"]

    def cierra(self):
        if self.ayuda is not None:
            try:
                self.pide("cierra")
            except (RuntimeError, OSError, ValueError):
                pass
            # The helper's input closed first: Node ends only once nothing more can come from it.
            self.ayuda.stdin.close()
            try:
                self.ayuda.wait(20)
            except subprocess.TimeoutExpired:
                self.ayuda.kill()
                self.ayuda.wait()
            self.ayuda.stdout.close()
            self.ayuda = None
        for otro in (self.pantalla, self.sonido):
            if otro is not None:
                otro.cierra()
        self.pantalla = self.sonido = None


# ---- The page's terminal as cells ---------------------------------------------------------------

# The PC colour number of each ANSI colour 0-7 (ANSI has red at 1 and blue at 4).
PC_DE_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
# The page's theme gives the terminal's own colours those of the PC's screen at start:
# light grey on black.
POR_DEFECTO = {False: 7, True: 0}


def numero_de_color(color, fondo):
    """The PC colour number of a cell's colour as the helper reports it: rgb:RRGGBB (one of
    the VGA's), paleta:N (ANSI 0-15) or defecto. Anything else is returned as it is, to show
    in a failure."""
    if color == "defecto":
        return POR_DEFECTO[fondo]
    tipo, valor = color.split(":")
    if tipo == "rgb" and valor in VGA:
        return VGA.index(valor)
    if tipo == "paleta" and 0 <= int(valor) < 16:
        n = int(valor)
        return PC_DE_ANSI[n & 7] + (n & 8)
    return color


def celdas_de_pagina(pantalla):
    """The 80x25 cells of the helper's screen: rows of (glyph, foreground, background), as
    pantalla_pc.PantallaModelo.celdas() gives them."""
    return tuple(tuple((c, numero_de_color(t, False), numero_de_color(f, True)) for c, t, f in fila)
                 for fila in pantalla["filas"])


def visibles(celdas):
    """The cells as they look: a blank shows no foreground. (Where the renderer erases blanks
    in their background colour, as it may on xterm.js, the terminal keeps the background of
    the erase and not the model's foreground; a character written there later is sent with
    its own colours.)"""
    return tuple(tuple((g, None if g == " " else t, f) for g, t, f in fila) for fila in celdas)


def escrito(eventos):
    """The page's writes to its terminal: (time in ms, text)."""
    return [(e["t"], e["texto"]) for e in eventos if e["tipo"] == "escribe"]
