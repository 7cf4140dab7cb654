"""banco encendido: how soon the speaker is heard, and how whole, through each sound server.

    /usr/bin/python3 bench/encendido.py build/tests/altavoz_ayuda [--vueltas 3] [--ocupados 15]
                     [--caminos pulseaudio,pipewire-pulse,pipewire-alsa]

For each path (tests/pulse_comun.py: PulseAudio through ALSA's pulse plugin; PipeWire through
the same plugin and pipewire-pulse; PipeWire through its own ALSA plugin), a private server
with a null sink is started, its monitor recorded with parec, and the speaker's helper plays
the title screen's 25 ticks and closing tone, waits 1.5 s (the device is closed), plays one
tick, and ends after the exit sweep. Each run starts a new helper, so that its first tick
opens the device for the first time in the process, as the program's does. --vueltas runs
per path, first idle and then with --ocupados busy processes (each a shell spinning on a
core, at the ordinary priority).

Printed per path and load: the onset, from the helper's sound call (CLOCK_MONOTONIC) to the
first sample at the sink's monitor (the monitor's own delay included), for the first tick and
for the tick after the silence; the largest error of the ticks' lengths and gaps; the sweep's
length; underruns (the server's log, and those ALSA reported to the speaker); whether the
audio thread got real-time scheduling.

Skips (77), saying why, where no path's server can start.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pulse_comun import CAMINOS, TASA, SinServidor, servidor, tonos  # noqa: E402


def orden(p, letra):
    p.stdin.write(letra + b"\n")
    p.stdin.flush()
    linea = p.stdout.readline().split()
    if len(linea) < 3 or linea[0] != b"hecho":
        raise AssertionError("the helper did not answer %r: %r" % (letra, linea))
    return [int(x) / 1e9 for x in linea[1:]]  # its calls that switched the speaker on or off


def vuelta(ayuda, s):
    """One run of the helper: the figures of what the server played."""
    primero = len(tonos(*s.grabacion()))
    p = subprocess.Popen([ayuda], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=s.env)
    time.sleep(1)  # the program's banner, while the audio thread meets the device
    t_titulo = orden(p, b"t")
    time.sleep(1.5)
    t_tic = orden(p, b"c")
    time.sleep(0.3)
    p.stdin.write(b"b\n")
    p.stdin.close()
    p.stdout.readline()
    medida = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", p.stdout.readline().decode())}
    p.wait(10)
    time.sleep(0.3)
    t = tonos(*s.grabacion())[primero:]
    r = {"medida": medida, "tonos": len(t)}
    if len(t) != 28:
        return r
    r["encendido"] = ((t[0][0] - t_titulo[0]) * 1000, (t[26][0] - t_tic[0]) * 1000)
    # Each length and gap against what the helper's calls asked for.
    llamadas = t_titulo + t_tic
    errores = [abs((x[1] - x[0]) - (llamadas[2 * i + 1] - llamadas[2 * i])) * 1000
               for i, x in enumerate(t[:27])]
    errores += [abs((t[i + 1][0] - t[i][1]) - (llamadas[2 * i + 2] - llamadas[2 * i + 1])) * 1000
                for i in range(25)]
    r["error"] = max(errores)
    r["barrido"] = t[27][2] / TASA
    return r


def ocupa(n):
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(n)]


def informa(camino, carga, vueltas, secos):
    enteros = [v for v in vueltas if "encendido" in v]
    print("%s, %s: %d runs, %d with every tone heard whole" % (camino, carga, len(vueltas), len(enteros)))
    if enteros:
        primeros = [v["encendido"][0] for v in enteros]
        tras = [v["encendido"][1] for v in enteros]
        print("    onset, first tick: %.2f to %.2f ms; tick after 1.5 s of silence: %.2f to %.2f ms"
              % (min(primeros), max(primeros), min(tras), max(tras)))
        print("    largest difference of a tone's length or a gap from the calls': %.3f ms; "
              "sweep %.4f to %.4f s" % (
            max(v["error"] for v in enteros), min(v["barrido"] for v in enteros),
            max(v["barrido"] for v in enteros)))
    for v in vueltas:
        if "encendido" not in v:
            print("    a run heard %d tones, not 28 (%s)" % (v["tonos"], v["medida"]))
    m = vueltas[-1]["medida"] if vueltas else {}
    print("    underruns: %d in the server's log, %d reported by ALSA; period %s, buffer %s "
          "samples; real-time scheduling %s" % (
              len(secos), sum(v["medida"].get("recuperaciones", 0) for v in vueltas),
              m.get("periodo"), m.get("bufer"), "yes" if m.get("tiempo_real") else "no"))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("ayuda")
    a.add_argument("--vueltas", type=int, default=3)
    a.add_argument("--ocupados", type=int, default=15)
    a.add_argument("--caminos", default=",".join(CAMINOS))
    o = a.parse_args()
    alguno = False
    for camino in o.caminos.split(","):
        for carga in ("idle", "%d busy processes" % o.ocupados):
            try:
                s = servidor(camino)
            except SinServidor as e:
                print("%s: skipped: %s" % (camino, e))
                break
            alguno = True
            ocupados = ocupa(o.ocupados) if carga != "idle" else []
            try:
                s.graba()
                vueltas = [vuelta(o.ayuda, s) for _ in range(o.vueltas)]
                secos = s.subdesbordamientos()
            finally:
                for p in ocupados:
                    p.kill()
                    p.wait()
                s.cierra()
            informa(camino, carga, vueltas, secos)
    if not alguno:
        sys.exit(77)


if __name__ == "__main__":
    # Ended by a signal, it still stops the servers and processes it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
