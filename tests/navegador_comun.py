"""What the browser test and the browser benchmark share: the page served from a local static
server on 127.0.0.1, a real headless Chromium driven by tests/navegador_ayuda.mjs
(puppeteer-core, on the Chromium found on PATH), and the page's terminal read back as the
same rows of cells (glyph, foreground colour number 0-15, background 0-7) that
tests/pantalla_pc.py makes of the test driver's screens.

Where to find things, from the environment (the build sets them):
  COMPU1_PAGINA           the built page (build-web/web)
  COMPU1_NODE_MODULES  web/node_modules, where `npm ci` put puppeteer-core
  CHROMIUM             the browser; otherwise `chromium` on PATH

Not a test itself; the scripts import it from their own folder.
"""
import functools
import http.server
import json
import os
import shutil
import subprocess
import threading

from pantalla_pc import VGA

AQUI = os.path.dirname(os.path.abspath(__file__))
WEB = os.environ.get("COMPU1_PAGINA", "")
MODULOS = os.environ.get("COMPU1_NODE_MODULES", "")
AYUDA = os.path.join(AQUI, "navegador_ayuda.mjs")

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


def chromium():
    return os.environ.get("CHROMIUM") or shutil.which("chromium")


def por_que_no():
    """Why the browser cannot be driven here, or None when it can."""
    if not WEB or not os.path.isfile(os.path.join(WEB, "compu1.wasm")):
        return ("falta la página (%s): emcmake cmake -S . -B build-web && cmake --build build-web"
                % (WEB or "COMPU1_PAGINA"))
    if shutil.which("node") is None:
        return "falta Node.js (node)"
    if not MODULOS or not os.path.isdir(os.path.join(MODULOS, "puppeteer-core")):
        return "falta puppeteer-core en %s: npm ci en web/" % (MODULOS or "COMPU1_NODE_MODULES")
    if chromium() is None:
        return "falta Chromium (el paquete chromium de Debian)"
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

class Navegador:
    """Chromium with the page open, through the helper: pide(orden, ...) sends one request
    and returns its answer (a dict), raising when the helper reports an error. Without
    textos the page's writes are kept without their text (lighter on the page's memory); with
    barras the scrollbars show, as in a visitor's browser."""

    def __init__(self, url, ancho=1024, alto=640, textos=True, barras=False):
        entorno = dict(os.environ, COMPU1_NODE_MODULES=MODULOS)
        self.ayuda = subprocess.Popen(["node", AYUDA], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      env=entorno, text=True)
        self.pide("abre", chromium=chromium(), url=url, ancho=ancho, alto=alto, textos=textos,
                  barras=barras)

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
