"""banco quietud: what the real program costs while it waits, with a real sound server.

    /usr/bin/python3 bench/quietud.py build/compu1 [--segundos 20]

Starts a PulseAudio server of its own (a null sink, a native socket in a temporary
directory, nothing of the user's), routes the program's ALSA default device to it as Debian's
libasound2-plugins does (a HOME of its own whose .asoundrc names the pulse device), records
the sink's monitor with parec, and runs the real compu1 in a pseudo-terminal of 80x25:

1. The banner and the title screen, to the menu's keyboard wait. Then, from 2 s after the
   closing tone, for --segundos: the wake-ups per second of every thread of the program (the
   context switches of /proc/PID/task/*/status) and its CPU time (schedstat).
2. A wrong option at the menu: the refusal tone, the first tone after that long silence.
   Its onset latency (from the sound call to its first sample at the sink's monitor) and its
   length.
3. A 2x2 sum, whose display form ticks once a second: the wake-ups between its ticks, and
   each tick's onset latency and length.
4. The exit prompt, the title screen again and option 0: the exit sweep's length and gaps.

The recording gives the samples as the server played them; their instants on the monotonic
clock come from when parec's pieces arrived (the earliest arrival fixes the offset, the null
sink runs on the system's clock). A sound call's instant comes from the screen: the title
screen writes each letter of the name 50 ms after the tick's sound call, the menu comes back
500 ms after the refusal tone's, and the display form sounds its tick just after it writes
the element.

Exits with 77, saying why, where PulseAudio, parec, the ALSA pulse plugin or pyte is missing
or the server does not start.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pty_comun import PRIMERA_ESPERA_S, Sesion  # noqa: E402

TASA = 48000
UMBRAL = 1000  # a sample louder than this is sound; the tone swings to +-6000
MENU = "Seleccione Opcion:"


def omite(motivo):
    print("se omite: " + motivo)
    sys.exit(77)


# ---- The sound server -----------------------------------------------------------------------

class Servidor:
    """A private PulseAudio server with one null sink of 48 kHz mono, and parec on its monitor."""

    def __init__(self):
        for programa in ("pulseaudio", "parec", "pactl"):
            if shutil.which(programa) is None:
                omite("falta %s (paquetes pulseaudio y pulseaudio-utils de Debian)" % programa)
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
        # As root (CI), pulseaudio warns and runs as a user daemon all the same; --system would
        # want the system's own user and configuration.
        self.proceso = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--log-target=stderr", "-F", config],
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
                omite("PulseAudio no arranca: " + " | ".join(registro))
            time.sleep(0.1)
        self.muestras = bytearray()
        self.llegadas = []  # (monotonic time, samples received by then)
        self.grabador = None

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


def mide(pid, segundos):
    """Wake-ups and CPU of the process over segundos: totals and per thread. A thread that
    ended meanwhile counts what it did up to its last sight; one that started, all it did."""
    antes = hilos(pid)
    t0 = time.monotonic()
    ultimo = dict(antes)
    while time.monotonic() - t0 < segundos:
        time.sleep(min(0.5, segundos - (time.monotonic() - t0)))
        ultimo.update(hilos(pid))
    t = time.monotonic() - t0
    por_hilo = []
    for tid, (nombre, cambios, cpu) in sorted(ultimo.items()):
        c0, p0 = (antes[tid][1], antes[tid][2]) if tid in antes else (0, 0)
        por_hilo.append((tid, nombre, cambios - c0, cpu - p0))
    cambios = sum(h[2] for h in por_hilo)
    cpu = sum(h[3] for h in por_hilo)
    return t, cambios, cpu, por_hilo


def informa_medida(titulo, medida):
    t, cambios, cpu, por_hilo = medida
    print("%s, %.1f s: %.2f wake-ups/s, CPU %.3f ms (%.4f %% of a core)"
          % (titulo, t, cambios / t, cpu / 1e6, 100 * cpu / 1e9 / t))
    for tid, nombre, c, p in por_hilo:
        print("    thread %d (%s): %d wake-ups (%.2f/s), CPU %.3f ms" % (tid, nombre, c, c / t, p / 1e6))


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


def tonos_entre(todos, desde, hasta):
    return [x for x in todos if desde <= x[0] < hasta]


def ms(s):
    return "%.2f" % (s * 1000)


def resume(nombre, valores):
    if not valores:
        return "%s: none" % nombre
    return "%s: %s ms on average (%s to %s, %d)" % (
        nombre, ms(sum(valores) / len(valores)), ms(min(valores)), ms(max(valores)), len(valores))


# ---- The session -------------------------------------------------------------------------------

def letras_del_nombre(s, desde):
    """When each letter of the programmer's name reached the terminal: the instants of the
    pieces of output after byte `desde` that hold a letter of the name, in order."""
    with s.cond:
        datos = bytes(s.recibido)
        llegadas = list(s.llegadas)
    instantes = []
    for k, (t, desplazamiento) in enumerate(llegadas):
        if desplazamiento < desde:
            continue
        fin = llegadas[k + 1][1] if k + 1 < len(llegadas) else len(datos)
        if any(0x41 <= b <= 0x7A or b >= 0x80 for b in datos[desplazamiento:fin]):
            instantes.append(t)
    return instantes


def corre(programa, segundos, servidor):
    s = Sesion([programa], responde=True, entorno=servidor.entorno)
    try:
        if not s.muestra(MENU, PRIMERA_ESPERA_S):
            raise AssertionError("no llegó al menú")
        t_menu = time.monotonic()
        s.callado(0.5, 10)
        time.sleep(2)
        quieto = mide(s.pid, segundos)

        # The refusal tone: sound, delay(500), nosound, and the menu drawn again.
        # The key's echo comes at once; the menu's bytes half a second after the sound call.
        t_tecla = time.monotonic()
        s.escribe(b"9\r")
        s.espera(lambda: s.llegadas[-1][0] > t_tecla + 0.3, 5)
        s.callado(0.2, 5)
        with s.cond:
            despues = [t for t, _ in s.llegadas if t > t_tecla + 0.3]
        t_pitido = despues[0] - 0.5 if despues else None
        time.sleep(0.5)

        # A 2x2 sum, typed ahead: A = 1 2 3 4, B = 5 6 7 8. Its display form shows C = 6 8
        # 10 12 with a tick and a second's sleep each.
        ya_forma = s.hasta_ahora()
        s.escribe(b"1\r2\r2\r1\r2\r3\r4\r5\r6\r7\r8\r")

        def en_la_forma():
            fila = s.pantalla.display[17]
            return "[1][1]" in fila and " 6" in fila
        if not s.espera(en_la_forma, 30):
            raise AssertionError("no apareció la forma del resultado")
        inicio_forma = time.monotonic()
        forma = mide(s.pid, 3.0)
        s.callado(1.5, 10)
        with s.cond:
            llegadas_forma = [t for t, d in s.llegadas if d >= ya_forma]

        # The exit prompt (after 3 s), the title screen again, option 0 and its sweep.
        time.sleep(3.5)
        ya = s.hasta_ahora()
        s.escribe(b"S\r")
        if not s.muestra(MENU, 30):
            raise AssertionError("no volvió al menú")
        s.callado(0.5, 10)
        t_letras = letras_del_nombre(s, ya)
        ya = s.hasta_ahora()
        s.escribe(b"0\r")
        estado = s.termina(20)
        time.sleep(0.3)
    finally:
        s.cierra()
    return quieto, t_pitido, forma, inicio_forma, llegadas_forma, t_letras, estado


def main():
    opciones = argparse.ArgumentParser()
    opciones.add_argument("programa")
    opciones.add_argument("--segundos", type=float, default=20)
    a = opciones.parse_args()
    plugin = [d for d in ("/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib",
                          "/usr/lib/alsa-lib", "/usr/lib64/alsa-lib")
              if os.path.exists(os.path.join(d, "libasound_module_pcm_pulse.so"))]
    if not plugin:
        omite("falta el dispositivo pulse de ALSA (paquete libasound2-plugins de Debian)")

    servidor = Servidor()
    try:
        servidor.graba()
        time.sleep(0.5)
        quieto, t_pitido, forma, inicio_forma, llegadas_forma, t_letras, estado = \
            corre(a.programa, a.segundos, servidor)
        sonido, origen = servidor.grabacion()
    finally:
        servidor.cierra()

    print("compu1 at the menu, PulseAudio's null sink (%d samples recorded, exit status %d)"
          % (len(sonido), estado))
    informa_medida("At the menu from 2 s after the last tone", quieto)
    informa_medida("During the display form (a tick a second)", forma)

    todos = tonos(sonido, origen)
    # The title screen's second run: 25 ticks and the closing tone, just before option 0.
    if t_letras:
        titulo = tonos_entre(todos, t_letras[0] - 0.2, t_letras[-1] + 0.3)
        ticks = [x for x in titulo if x[2] < 0.075 * TASA]
        largos = [x[1] - x[0] for x in ticks]
        huecos = [b[0] - a[1] for a, b in zip(ticks, ticks[1:])]
        print("Title screen: %d ticks; %s; %s" % (len(ticks), resume("lengths", largos),
                                                   resume("gaps", huecos)))
        # Each letter is written 50 ms after its tick's sound call.
        retrasos = []
        for tick in ticks:
            cerca = [t for t in t_letras if abs(t - 0.05 - tick[0]) < 0.045]
            if cerca:
                retrasos.append(tick[0] - (cerca[0] - 0.05))
        print("  " + resume("onset latency of the ticks (from the letter's arrival - 50 ms)", retrasos))
    if t_pitido is not None:
        pitido = tonos_entre(todos, t_pitido - 0.05, t_pitido + 1)
        if pitido:
            p = pitido[0]
            print("Refusal tone after the long silence: onset latency %s ms, length %s ms"
                  % (ms(p[0] - t_pitido), ms(p[1] - p[0])))
        else:
            print("Refusal tone after the long silence: NOT HEARD")
    # The display form's ticks: after each element's bytes.
    ticks_forma = [x for x in tonos_entre(todos, inicio_forma - 3.5, inicio_forma + 6) if x[2] < 0.075 * TASA]
    retrasos = []
    for tick in ticks_forma:
        antes = [t for t in llegadas_forma if t <= tick[0]]
        if antes:
            retrasos.append(tick[0] - antes[-1])
    largos = [x[1] - x[0] for x in ticks_forma]
    print("Display form: %d ticks; %s; %s" % (len(ticks_forma), resume("lengths", largos),
                                              resume("onset after the element's bytes", retrasos)))
    barridos = [x for x in todos if x[2] > 3 * TASA]
    if barridos:
        b = barridos[-1]
        print("Exit sweep: %.4f s with no gap (one run of sound)" % (b[1] - b[0]))
    else:
        largos = sorted((x[1] - x[0] for x in todos), reverse=True)[:3]
        print("Exit sweep: NOT one run; longest runs %s" % ", ".join(ms(x) for x in largos))


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
