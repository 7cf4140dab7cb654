"""What the sound server's test and benchmark share: a PulseAudio server of their own, the
recording of what it played, and the wake-ups and CPU time of a process's threads.

Servidor starts a private PulseAudio server with one null sink of 48 kHz mono and a native
socket in a temporary directory (nothing of the user's), and gives the environment that
points a program at it: PULSE_SERVER, and a HOME whose .asoundrc makes ALSA's default device
the pulse plugin, as Debian's libasound2-plugins does on a desktop. parec records the sink's
monitor: the samples as the server played them, with when each piece arrived.

Not a test itself; the scripts import it from their own folder.
"""
import os
import shutil
import subprocess
import tempfile
import threading
import time

TASA = 48000
UMBRAL = 1000  # a sample louder than this is sound; the tone swings to +-6000
CARPETAS_ALSA = ("/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib",
                 "/usr/lib/alsa-lib", "/usr/lib64/alsa-lib")


class SinServidor(Exception):
    """Why no PulseAudio server could be had here."""


# ---- The sound server -----------------------------------------------------------------------

class Servidor:
    """A private PulseAudio server with one null sink of 48 kHz mono, and parec on its monitor."""

    def __init__(self):
        for programa in ("pulseaudio", "parec", "pactl"):
            if shutil.which(programa) is None:
                raise SinServidor("falta %s (paquetes pulseaudio y pulseaudio-utils de Debian)"
                                  % programa)
        if not any(os.path.exists(os.path.join(d, "libasound_module_pcm_pulse.so"))
                   for d in CARPETAS_ALSA):
            raise SinServidor("falta el dispositivo pulse de ALSA (paquete libasound2-plugins)")
        self.dir = tempfile.mkdtemp(prefix="compu1_pulse_")
        self.casa = os.path.join(self.dir, "casa")
        self.corre = os.path.join(self.dir, "corre")
        os.mkdir(self.casa)
        os.mkdir(self.corre, 0o700)
        self.enchufe = os.path.join(self.dir, "pulse.sock")
        config = os.path.join(self.dir, "servidor.pa")
        with open(config, "w") as f:
            f.write("load-module module-null-sink sink_name=compu1 rate=%d channels=1\n" % TASA)
            f.write("load-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
                    % self.enchufe)
            f.write("set-default-sink compu1\n")
        # The program's ALSA default device is the pulse plugin, whatever the system's files say.
        with open(os.path.join(self.casa, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        self.entorno = {"HOME": self.casa, "XDG_RUNTIME_DIR": self.corre,
                        "PULSE_SERVER": "unix:" + self.enchufe}
        env = dict(os.environ, **self.entorno)
        self.env = env
        self.grabador = None  # before the server starts: cierra() may run if it does not
        # As root (CI), pulseaudio warns and runs as a user daemon all the same; --system would
        # want the system's own user and configuration.
        self.proceso = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--log-target=stderr", "--log-level=debug", "-F", config],
            cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.dir, "servidor.log"), "w"))
        limite = time.monotonic() + 10
        while True:
            r = subprocess.run(["pactl", "info"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            if r.returncode == 0:
                break
            if self.proceso.poll() is not None or time.monotonic() > limite:
                with open(os.path.join(self.dir, "servidor.log")) as f:
                    registro = f.read().strip().splitlines()[-3:]
                self.cierra()
                raise SinServidor("PulseAudio no arranca: " + " | ".join(registro))
            time.sleep(0.1)
        self.muestras = bytearray()
        self.llegadas = []  # (monotonic time, samples received by then)

    def graba(self):
        self.grabador = subprocess.Popen(
            ["parec", "-d", "compu1.monitor", "--raw", "--format=s16le", "--rate=%d" % TASA,
             "--channels=1", "--latency-msec=2"],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.hilo = threading.Thread(target=self._lee, daemon=True)
        self.hilo.start()

    def _lee(self):
        fd = self.grabador.stdout.fileno()
        while True:
            datos = os.read(fd, 65536)
            if not datos:
                return
            t = time.monotonic()
            self.muestras += datos
            self.llegadas.append((t, len(self.muestras) // 2))

    def grabacion(self):
        """The samples so far, and the instant of sample 0 on the monotonic clock."""
        n = len(self.muestras) // 2
        sonido = memoryview(bytes(self.muestras[:2 * n])).cast("h")
        origen = min(t - m / TASA for t, m in self.llegadas)
        return sonido, origen

    def registro(self):
        with open(os.path.join(self.dir, "servidor.log"), errors="replace") as f:
            return f.read().splitlines()

    def subdesbordamientos(self):
        """The server's log lines for streams that ran dry while they played ("Actual" or
        "Implicit underrun"). A stream that starts, or starts again after a stop, is also
        counted as ending an underrun ("end of underrun"): those are not among these."""
        return [l.strip() for l in self.registro() if "ctual underrun" in l or "mplicit underrun" in l]

    def arranques(self):
        """How many times a stream started playing (the server's "end of underrun")."""
        return sum("end of underrun" in l for l in self.registro())

    def cierra(self):
        for p in (self.grabador, self.proceso):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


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


