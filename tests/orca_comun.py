"""A real screen reader for the browser tests: Debian's Orca, speaking through
speech-dispatcher and espeak-ng, on an X display of its own (Xvfb) with its own D-Bus session
and accessibility bus (at-spi), everything private to one test (its HOME, runtime folder and
sockets in a temporary directory). What Orca says is read back from its debug log, where it
writes every utterance as it hands it to the speech server ("SPEECH OUTPUT: '...'").

espeak-ng plays into a private PulseAudio server (tests/pulse_comun.py) with a null sink: a
speech server without a working sound output blocks in its speak call, and Orca with it.

Sesion() starts it all (raising NoSePuede, with the reason, where a part is missing or does
not start); entorno is what a browser needs to be seen by it (DISPLAY, the D-Bus session,
HOME and the runtime folder); clic(x, y) a real click on the display (a window that opened
with its address bar focused gets the focus in its page so); dicho() the utterances so far,
in order; cierra() ends every process it started, by its own id.

Not a test itself; the scripts import it from their own folder.
"""
import glob
import os
import pty
import re
import shutil
import signal
import subprocess
import threading
import time

import navegador_comun as nc
import pulse_comun

# The Debian packages, for the reason of a skip.
PROGRAMAS = (("orca", "orca"), ("speech-dispatcher", "speech-dispatcher"),
             ("Xvfb", "xvfb"), ("dbus-daemon", "dbus-daemon"), ("xdotool", "xdotool"))
LANZADOR_ATSPI = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")
MODULO_ESPEAK = "/usr/lib/speech-dispatcher-modules/sd_espeak-ng"
# How long Orca may take to say that it is on (it loads its scripts and speech first).
ARRANQUE_S = 30
# An utterance, which may hold line ends, up to the quote that the voice's settings follow.
DICHO = re.compile(r"SPEECH OUTPUT: '(.*?)'(?:\{[^\n]*\})?\n", re.S)


def por_que_no():
    """Why Orca cannot run here, or None."""
    for programa, paquete in PROGRAMAS:
        if shutil.which(programa) is None:
            return "falta %s (el paquete %s de Debian)" % (programa, paquete)
    if not any(os.path.exists(l) for l in LANZADOR_ATSPI):
        return "falta at-spi-bus-launcher (el paquete at-spi2-core de Debian)"
    if not os.path.exists(MODULO_ESPEAK):
        return "falta la voz de espeak-ng (el paquete speech-dispatcher-espeak-ng de Debian)"
    return None


class Sesion:
    """Orca running, with everything it needs, waiting for a browser to show up."""

    def __init__(self):
        razon = por_que_no()
        if razon is not None:
            raise nc.NoSePuede(razon)
        self.procesos = []
        self.pantalla = None
        try:
            self.sonido = pulse_comun.Servidor()
        except pulse_comun.SinServidor as e:
            raise nc.NoSePuede(str(e)) from None
        try:
            self._arranca()
        except BaseException:
            self.cierra()
            raise

    def _lanza(self, orden, nombre):
        registro = open(os.path.join(self.sonido.dir, nombre + ".log"), "w")
        p = subprocess.Popen(orden, cwd=self.sonido.dir, env=self.env, stdin=subprocess.DEVNULL,
                             stdout=registro, stderr=subprocess.STDOUT, start_new_session=True)
        registro.close()
        self.procesos.append(p)
        return p

    def _arranca(self):
        self.pantalla = nc.Pantalla()
        self.env = dict(os.environ, **self.sonido.entorno)
        self.env.update(DISPLAY=self.pantalla.display,
                        XDG_CONFIG_HOME=os.path.join(self.sonido.casa, ".config"),
                        XDG_DATA_HOME=os.path.join(self.sonido.casa, ".local", "share"))
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # The session bus, its address read from its first line.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        self.procesos.append(bus)
        direccion = bus.stdout.readline().decode().strip()
        if not direccion:
            raise nc.NoSePuede("dbus-daemon no arranca")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = direccion
        # The browsers turn their accessibility on where these say a screen reader may be.
        self.env.update(GNOME_ACCESSIBILITY="1", ACCESSIBILITY_ENABLED="1", NO_AT_BRIDGE="0")
        lanzador = next(l for l in LANZADOR_ATSPI if os.path.exists(l))
        self._lanza([lanzador, "--launch-immediately"], "atspi")
        # Orca that comes before the accessibility bus listens on none, for good.
        limite = time.monotonic() + 10
        while not glob.glob(os.path.join(self.sonido.corre, "at-spi", "bus*")):
            if time.monotonic() > limite:
                raise nc.NoSePuede("at-spi-bus-launcher no abre el bus de accesibilidad")
            time.sleep(0.05)
        # Orca's debug output on a terminal of its own, where Python writes it line by line
        # (to a file it would keep it in its buffer for kilobytes). No braille display: Orca
        # would try BrlAPI again at every object it presents.
        maestro, esclavo = pty.openpty()
        self.orca = subprocess.Popen(
            ["orca", "-d", "braille", "-d", "braille-monitor", "--debug-file=/dev/stdout"],
            cwd=self.sonido.dir, env=self.env, stdin=subprocess.DEVNULL, stdout=esclavo,
            stderr=esclavo, start_new_session=True)
        os.close(esclavo)
        self.procesos.append(self.orca)
        self.salida = []
        self.lector = threading.Thread(target=self._lee, args=(maestro,), daemon=True)
        self.lector.start()
        limite = time.monotonic() + ARRANQUE_S
        while not self.dicho():
            if self.orca.poll() is not None:
                raise nc.NoSePuede("Orca termina al arrancar (%d)" % self.orca.returncode)
            if time.monotonic() > limite:
                raise nc.NoSePuede("Orca no dice nada en %d s" % ARRANQUE_S)
            time.sleep(0.2)

    def _lee(self, maestro):
        with open(os.path.join(self.sonido.dir, "orca.log"), "wb") as copia:
            while True:
                try:
                    trozo = os.read(maestro, 65536)
                except OSError:
                    break
                if not trozo:
                    break
                copia.write(trozo)
                self.salida.append(trozo)
        os.close(maestro)

    @property
    def entorno(self):
        return {k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME",
                                         "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                         "GNOME_ACCESSIBILITY", "ACCESSIBILITY_ENABLED",
                                         "NO_AT_BRIDGE", "PULSE_SERVER")}

    def clic(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.env,
                       check=True, timeout=10)

    def dicho(self):
        """Every utterance in Orca's log so far, in order."""
        texto = b"".join(list(self.salida)).decode("utf-8", "replace").replace("\r\n", "\n")
        return [m.group(1) for m in DICHO.finditer(texto)]

    def espera(self, condicion, segundos):
        """The utterances once condicion(utterances) holds, or after segundos (then None)."""
        limite = time.monotonic() + segundos
        while True:
            d = self.dicho()
            if condicion(d):
                return d
            if time.monotonic() > limite:
                return None
            time.sleep(0.2)

    def cierra(self):
        for p in reversed(self.procesos):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            if p.stdout is not None:
                p.stdout.close()
        self.procesos = []
        if getattr(self, "lector", None) is not None:
            self.lector.join(5)
        # speech-dispatcher, started by Orca's client as a daemon of this runtime folder.
        for pid in glob.glob(os.path.join(self.sonido.corre, "speech-dispatcher", "pid", "*.pid")):
            try:
                with open(pid) as f:
                    os.kill(int(f.read().split()[0]), signal.SIGTERM)
            except (OSError, ValueError, IndexError):
                pass
        if self.pantalla is not None:
            self.pantalla.cierra()
            self.pantalla = None
        self.sonido.cierra()
