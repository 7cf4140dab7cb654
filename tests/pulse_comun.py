"""What the speaker's sound-server tests and benchmarks share: sound servers of their own, the
recording of what they played, and the wake-ups and CPU time of a process's threads.

Each server runs privately (its sockets, runtime and configuration in a temporary directory,
nothing of the user's and nothing of the machine's own configuration touched), with one null
sink of 48 kHz mono called compu1, and gives the environment that points a program's ALSA
default device at it the way a desktop does:

- "pulseaudio": a PulseAudio server; ALSA's pulse plugin (libasound2-plugins), named in the
  .asoundrc of a HOME of its own.
- "pipewire-pulse": PipeWire with WirePlumber (on a D-Bus of its own) and pipewire-pulse; the
  program reaches it through the same pulse plugin, as a PipeWire desktop whose ALSA goes to
  PulseAudio's plugin.
- "pipewire-alsa": the same PipeWire, reached through PipeWire's own ALSA plugin (Debian's
  pipewire-alsa, the default on Debian 12's GNOME). That package conflicts with pulseaudio,
  so it is not installed: instala-dependencias unpacks it into a folder of its own
  (CARPETA_PIPEWIRE_ALSA, or $COMPU1_PIPEWIRE_ALSA), and a private ALSA configuration
  (ALSA_CONFIG_PATH) loads the plugin from there.

parec records the sink's monitor (through PulseAudio, or pipewire-pulse): the samples as the
server played them, with when each piece arrived. A server can be killed and started again
(mata, rearranca); each recorder's samples are kept apart with their own origin.

Not a test itself; the scripts import it from their own folder.
"""
import glob
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

TASA = 48000
UMBRAL = 1000  # a sample louder than this is sound; the tone swings to +-6000
CARPETAS_ALSA = ("/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib",
                 "/usr/lib/alsa-lib", "/usr/lib64/alsa-lib")
# Where instala-dependencias --pruebas unpacks Debian's pipewire-alsa.
CARPETA_PIPEWIRE_ALSA = "/usr/local/lib/compu1/pipewire-alsa"
CAMINOS = ("pulseaudio", "pipewire-pulse", "pipewire-alsa")
# How long a server may take to link a recorder to its sink.
ENLACE_MAXIMO_S = 15


class SinServidor(Exception):
    """Why no such sound server could be had here."""


def _falta(programas, paquetes):
    for programa in programas:
        if shutil.which(programa) is None:
            raise SinServidor("falta %s (paquetes %s de Debian)" % (programa, paquetes))


def _plugin_pulse():
    if not any(os.path.exists(os.path.join(d, "libasound_module_pcm_pulse.so"))
               for d in CARPETAS_ALSA):
        raise SinServidor("falta el dispositivo pulse de ALSA (paquete libasound2-plugins)")


def plugin_pipewire():
    """The folder that holds PipeWire's ALSA plugins, unpacked from Debian's pipewire-alsa."""
    raiz = os.environ.get("COMPU1_PIPEWIRE_ALSA") or CARPETA_PIPEWIRE_ALSA
    for d in sorted(glob.glob(os.path.join(raiz, "usr", "lib", "*", "alsa-lib"))) + \
            [os.path.join(raiz, "usr", "lib", "alsa-lib")]:
        if os.path.exists(os.path.join(d, "libasound_module_pcm_pipewire.so")):
            return d
    raise SinServidor("falta el dispositivo pipewire de ALSA, desempaquetado en %s "
                      "(./instala-dependencias --pruebas)" % raiz)


def servidor(camino):
    """A server of that kind, started."""
    if camino == "pulseaudio":
        return Servidor()
    return ServidorPipewire(camino)


# ---- The sound servers ------------------------------------------------------------------------

class _Base:
    """What both kinds of server share: the temporary directory, the recorders, the end."""

    def __init__(self, prefijo):
        self.dir = tempfile.mkdtemp(prefix=prefijo)
        self.casa = os.path.join(self.dir, "casa")
        self.corre = os.path.join(self.dir, "corre")
        os.mkdir(self.casa)
        os.mkdir(self.corre, 0o700)
        self.procesos = []  # the server's processes, in the order they start
        self.grabador = None
        self.tramos = []  # one (samples, arrivals) per recorder
        self.registros = []

    def _lanza(self, orden, nombre, env):
        registro = os.path.join(self.dir, "%s.%d.log" % (nombre, len(self.registros)))
        self.registros.append(registro)
        p = subprocess.Popen(orden, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=open(registro, "w"),
                             start_new_session=True)
        self.procesos.append(p)
        return p

    def _espera_pactl(self, que):
        limite = time.monotonic() + 10
        while True:
            r = subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
            # Every process of the server still running too: PipeWire's pulse server answers
            # without WirePlumber, which then is not there to link a stream to the sink.
            vivos = all(p.poll() is None for p in self.procesos)
            if r.returncode == 0 and b"compu1" in r.stdout and vivos:
                return
            if not vivos or time.monotonic() > limite:
                self._no_arranca(que)
            time.sleep(0.1)

    def _no_arranca(self, que):
        ultimas = []
        for registro in self.registros[-3:]:
            with open(registro, errors="replace") as f:
                ultimas += f.read().strip().splitlines()[-2:]
        self.cierra()
        raise SinServidor("%s no arranca: %s" % (que, " | ".join(ultimas)))

    def graba(self):
        """Records the sink's monitor from now on, in a new stretch."""
        muestras = bytearray()
        llegadas = []  # (monotonic time, samples received by then)
        self.tramos.append((muestras, llegadas))
        self.grabador = subprocess.Popen(
            ["parec", "-d", "compu1.monitor", "--raw", "--format=s16le", "--rate=%d" % TASA,
             "--channels=1", "--latency-msec=2"],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        hilo = threading.Thread(target=self._lee, args=(self.grabador, muestras, llegadas),
                                daemon=True)
        hilo.start()
        # The monitor sends from the moment the server links the recorder to the sink: until
        # then, no stream of the server's would play either. A PipeWire started again, with
        # its session manager, on 2 cores that a build keeps busy, has taken more than 5 s.
        limite = time.monotonic() + ENLACE_MAXIMO_S
        while not llegadas and time.monotonic() < limite:
            time.sleep(0.02)
        if not llegadas:
            raise AssertionError("el servidor no llevó la grabación al sumidero en %d s"
                                 % ENLACE_MAXIMO_S)

    @staticmethod
    def _lee(grabador, muestras, llegadas):
        fd = grabador.stdout.fileno()
        while True:
            datos = os.read(fd, 65536)
            if not datos:
                return
            t = time.monotonic()
            muestras += datos
            llegadas.append((t, len(muestras) // 2))

    def grabacion(self, tramo=-1):
        """The samples of one recorder (the last by default), and the instant of its sample 0
        on the monotonic clock."""
        muestras, llegadas = self.tramos[tramo]
        n = len(muestras) // 2
        sonido = memoryview(bytes(muestras[:2 * n])).cast("h")
        origen = min(t - m / TASA for t, m in llegadas) if llegadas else 0.0
        return sonido, origen

    def todos_los_tonos(self):
        """The tones of every recorder, in time order."""
        todos = []
        for i in range(len(self.tramos)):
            todos += tonos(*self.grabacion(i))
        return sorted(todos)

    def registro(self):
        lineas = []
        for registro in self.registros:
            with open(registro, errors="replace") as f:
                lineas += f.read().splitlines()
        return lineas

    def _para(self, procesos, sig=signal.SIGTERM):
        for p in procesos:
            if p is not None and p.poll() is None:
                p.send_signal(sig)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def mata(self):
        """Kills the server at once (SIGKILL), as a crash would; the recorder ends with it."""
        self._para(list(reversed(self.procesos)), signal.SIGKILL)
        self.procesos = []
        self._para([self.grabador])
        self.grabador = None

    def rearranca(self):
        """Starts the server again, on the same sockets, and records its sink anew."""
        self._arranca()
        self.graba()

    def cierra(self):
        self._para([self.grabador] + list(reversed(self.procesos)))
        self.procesos = []
        self.grabador = None
        shutil.rmtree(self.dir, ignore_errors=True)


class Servidor(_Base):
    """A private PulseAudio server with one null sink of 48 kHz mono."""

    camino = "pulseaudio"

    def __init__(self):
        _falta(("pulseaudio", "parec", "pactl"), "pulseaudio y pulseaudio-utils")
        _plugin_pulse()
        super().__init__("compu1_pulse_")
        self.enchufe = os.path.join(self.dir, "pulse.sock")
        self.config = os.path.join(self.dir, "servidor.pa")
        with open(self.config, "w") as f:
            f.write("load-module module-null-sink sink_name=compu1 rate=%d channels=1\n" % TASA)
            f.write("load-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
                    % self.enchufe)
            f.write("set-default-sink compu1\n")
        # The program's ALSA default device is the pulse plugin, whatever the system's files say.
        with open(os.path.join(self.casa, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        self.entorno = {"HOME": self.casa, "XDG_RUNTIME_DIR": self.corre,
                        "PULSE_SERVER": "unix:" + self.enchufe}
        self.env = dict(os.environ, **self.entorno)
        self._arranca()

    def _arranca(self):
        # As root (CI), pulseaudio warns and runs as a user daemon all the same; --system would
        # want the system's own user and configuration.
        self._lanza(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
                     "--log-level=debug", "-F", self.config], "pulseaudio", self.env)
        self._espera_pactl("PulseAudio")

    def subdesbordamientos(self):
        """The server's log lines for streams that ran dry while they played ("Actual" or
        "Implicit underrun"). A stream that starts, or starts again after a stop, is also
        counted as ending an underrun ("end of underrun"): those are not among these."""
        return [l.strip() for l in self.registro() if "ctual underrun" in l or "mplicit underrun" in l]

    def arranques(self):
        """How many times a stream started playing (the server's "end of underrun")."""
        return sum("end of underrun" in l for l in self.registro())


class ServidorPipewire(_Base):
    """A private PipeWire (pipewire, wireplumber on a D-Bus of its own, pipewire-pulse) with
    one null sink of 48 kHz mono; the program reaches it by `camino`."""

    def __init__(self, camino):
        _falta(("pipewire", "wireplumber", "pipewire-pulse"),
               "pipewire, wireplumber y pipewire-pulse")
        _falta(("dbus-daemon",), "dbus-daemon")
        _falta(("parec", "pactl"), "pulseaudio-utils")
        if camino == "pipewire-pulse":
            _plugin_pulse()
        else:
            plugins = plugin_pipewire()
        super().__init__("compu1_pipewire_")
        self.camino = camino
        conf = os.path.join(self.dir, "conf")
        os.makedirs(os.path.join(conf, "pipewire", "pipewire.conf.d"))
        with open(os.path.join(conf, "pipewire", "pipewire.conf.d", "compu1.conf"), "w") as f:
            f.write("""context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = compu1
      node.description = "compu1"
      media.class      = Audio/Sink
      audio.position   = [ MONO ]
      audio.rate       = %d
      object.linger    = true
    }
  }
]
""" % TASA)
        self.bus = os.path.join(self.corre, "bus")
        self.entorno = {"HOME": self.casa, "XDG_RUNTIME_DIR": self.corre,
                        "XDG_CONFIG_HOME": conf, "XDG_STATE_HOME": os.path.join(self.dir, "estado"),
                        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.bus,
                        "PULSE_SERVER": "unix:" + os.path.join(self.corre, "pulse", "native")}
        if camino == "pipewire-pulse":
            with open(os.path.join(self.casa, ".asoundrc"), "w") as f:
                f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        else:
            # A whole ALSA configuration of its own: the machine's files are not read at all.
            alsa = os.path.join(self.dir, "alsa.conf")
            with open(alsa, "w") as f:
                f.write('pcm_type.pipewire { lib "%s/libasound_module_pcm_pipewire.so" }\n'
                        'ctl_type.pipewire { lib "%s/libasound_module_ctl_pipewire.so" }\n'
                        'pcm.!default { type pipewire playback_node "-1" capture_node "-1" }\n'
                        'ctl.!default { type pipewire }\n' % (plugins, plugins))
            self.entorno["ALSA_CONFIG_PATH"] = alsa
        self.env = dict(os.environ, **self.entorno)
        self.env.pop("PIPEWIRE_REMOTE", None)
        self.env.pop("PIPEWIRE_RUNTIME_DIR", None)
        self.dbus = None
        self._arranca()

    def _arranca(self):
        if self.dbus is None or self.dbus.poll() is not None:
            if os.path.exists(self.bus):
                os.unlink(self.bus)
            self.dbus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 "--address=unix:path=" + self.bus],
                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
            limite = time.monotonic() + 5
            while not os.path.exists(self.bus) and time.monotonic() < limite:
                time.sleep(0.02)
        # WirePlumber is started only once PipeWire takes connections: refused, it ends at once
        # ("Failed to connect to PipeWire"), while pipewire-pulse waits for PipeWire and then
        # answers as if all were well, with nothing to link a new stream to the sink (the
        # stream's opening waits, and the recorder records nothing). A PipeWire that was
        # killed leaves its socket behind, which refuses connections: it is removed first, so
        # that the new one's is the one waited for.
        enchufe = os.path.join(self.corre, "pipewire-0")
        for viejo in (enchufe, enchufe + "-manager"):
            if os.path.exists(viejo):
                os.unlink(viejo)
        # Debug level 3 for PipeWire; the pulse server's level 4 below says when a stream ran dry.
        self._lanza(["pipewire"], "pipewire", dict(self.env, PIPEWIRE_DEBUG="3"))
        self._espera_enchufe(enchufe, "PipeWire")
        self._lanza(["wireplumber"], "wireplumber", self.env)
        self._lanza(["pipewire-pulse"], "pipewire-pulse",
                    dict(self.env, PIPEWIRE_DEBUG="2,mod.protocol-pulse:4"))
        self._espera_pactl("PipeWire")

    def _espera_enchufe(self, enchufe, que):
        """Until the server's socket takes a connection (its process still running)."""
        limite = time.monotonic() + 5
        while True:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
                try:
                    c.connect(enchufe)
                    return
                except OSError:
                    pass
            if any(p.poll() is not None for p in self.procesos) or time.monotonic() > limite:
                self._no_arranca(que)
            time.sleep(0.01)

    def subdesbordamientos(self):
        """The pulse server's log lines for a playback stream that ran dry while it played
        (through the pulse plugin; PipeWire's own plugin plays silence instead, which the
        recording shows as a broken tone)."""
        return [l.strip() for l in self.registro() if "UNDERFLOW" in l]

    def arranques(self):
        return 0

    def cierra(self):
        super().cierra()
        self._para([self.dbus])


# ---- The program's threads in /proc -----------------------------------------------------------

def hilos(pid):
    """Every thread of pid: {tid: (name, context switches, CPU ns)}."""
    vistos = {}
    base = "/proc/%d/task" % pid
    try:
        tids = os.listdir(base)
    except OSError:
        return vistos
    for tid in tids:
        try:
            with open("%s/%s/status" % (base, tid)) as f:
                campos = dict(l.split(":", 1) for l in f if ":" in l)
            with open("%s/%s/schedstat" % (base, tid)) as f:
                cpu = int(f.read().split()[0])
        except OSError:
            continue
        cambios = int(campos["voluntary_ctxt_switches"]) + int(campos["nonvoluntary_ctxt_switches"])
        vistos[int(tid)] = (campos["Name"].strip(), cambios, cpu)
    return vistos


def mide(pid, segundos, paso=0.5):
    """Wake-ups and CPU of the process over segundos: totals and per thread. A thread that
    ended meanwhile counts what it did up to its last sight; one that started, all it did.
    Also the longest stretch, looking every `paso` seconds, in which no thread woke."""
    antes = hilos(pid)
    t0 = time.monotonic()
    ultimo = dict(antes)
    quieto_desde = t0
    mas_largo = 0.0
    while time.monotonic() - t0 < segundos:
        time.sleep(max(0.0, min(paso, segundos - (time.monotonic() - t0))))
        ahora = hilos(pid)
        ya = time.monotonic()
        if any(tid not in ultimo or ultimo[tid][1] != h[1] for tid, h in ahora.items()):
            quieto_desde = ya
        mas_largo = max(mas_largo, ya - quieto_desde)
        ultimo.update(ahora)
    t = time.monotonic() - t0
    por_hilo = []
    for tid, (nombre, cambios, cpu) in sorted(ultimo.items()):
        c0, p0 = (antes[tid][1], antes[tid][2]) if tid in antes else (0, 0)
        por_hilo.append((tid, nombre, cambios - c0, cpu - p0))
    cambios = sum(h[2] for h in por_hilo)
    cpu = sum(h[3] for h in por_hilo)
    return t, cambios, cpu, por_hilo, mas_largo


# ---- The recording ---------------------------------------------------------------------------

def tonos(sonido, origen):
    """The tones in the recording: (start instant, end instant, samples) of every run of
    sound; the edges of the square wave (one sample near 0) do not break a run."""
    tramos = []
    inicio = None
    callado = 0
    for i, x in enumerate(sonido):
        if x > UMBRAL or x < -UMBRAL:
            if inicio is None:
                inicio = i
            callado = 0
            ultimo = i
        elif inicio is not None:
            callado += 1
            if callado > 4:
                tramos.append((inicio, ultimo + 1))
                inicio = None
    if inicio is not None:
        tramos.append((inicio, ultimo + 1))
    return [(origen + a / TASA, origen + b / TASA, b - a) for a, b in tramos]


