"""The speaker through a real sound server: a PulseAudio server of the test's own, the
speaker's ALSA default device routed to it as on a desktop (pulse_comun.py), and what the
server played recorded from its sink's monitor.

altavoz_ayuda plays the title screen's 25 ticks and closing tone; then it waits at a blocking
read, as the program waits for a key, while every thread of the process is watched for
2 s; then it plays one more tick, after that long silence (the device was closed meanwhile).
Checked: all 27 tones are heard, each with its length and each gap with its 25 ms to within
2 ms (the ticks' own promise is 1 ms; the margin is for a loaded machine's late wake-ups),
the tick after the silence too; no thread of the process wakes while it waits
(the audio thread has stopped the stream and closed the device, so the sound server's
client thread has ended); the server saw no stream run dry.

Skipped (77) where the server cannot start here. About 8 s.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pulse_comun import TASA, Servidor, SinServidor, mide, tonos  # noqa: E402

AYUDA = os.environ.get("ALTAVOZ_AYUDA")
MS = TASA // 1000
fallos = []


def comprueba(condicion, mensaje):
    if not condicion:
        fallos.append(mensaje)
        print("FALLO: " + mensaje)


def orden(p, letra):
    p.stdin.write(letra + b"\n")
    p.stdin.flush()
    linea = p.stdout.readline()
    if linea.strip() != b"hecho":
        raise AssertionError("altavoz_ayuda no contestó a %r: %r" % (letra, linea))


def main():
    try:
        servidor = Servidor()
    except SinServidor as e:
        print("se omite: " + str(e))
        sys.exit(77)
    try:
        servidor.graba()
        limite = time.monotonic() + 5
        while not servidor.llegadas and time.monotonic() < limite:
            time.sleep(0.05)
        p = subprocess.Popen([AYUDA], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             env=dict(os.environ, **servidor.entorno))
        try:
            orden(p, b"t")
            time.sleep(2)
            quieto = mide(p.pid, 2)
            orden(p, b"c")
            time.sleep(0.3)
            p.stdin.close()
            comprueba(p.wait(10) == 0, "altavoz_ayuda no acabó bien")
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        time.sleep(0.2)
        sonido, origen = servidor.grabacion()
        secos = servidor.subdesbordamientos()
    finally:
        servidor.cierra()

    t, cambios, _, por_hilo, _ = quieto
    print("esperando: %d despertares en %.1f s (%s)" % (
        cambios, t, ", ".join("%s %d" % (h[1], h[2]) for h in por_hilo)))
    comprueba(cambios == 0, "el proceso despertó %d veces mientras esperaba" % cambios)
    comprueba(not secos, "el servidor vio el flujo seco: %s" % secos[:3])

    t_ = tonos(sonido, origen)
    print("tonos: %d; largos en muestras %s" % (len(t_), [x[2] for x in t_]))
    comprueba(len(t_) == 27, "se oyeron %d tonos, no 27" % len(t_))
    if len(t_) == 27:
        for i, x in enumerate(t_):
            largo = 100 * MS if i == 25 else 50 * MS
            comprueba(abs(x[2] - largo) <= 2 * MS, "el tono %d dura %.2f ms, no %d" % (i, x[2] / MS, largo // MS))
        for i in range(25):
            hueco = (t_[i + 1][0] - t_[i][1]) * 1000
            comprueba(abs(hueco - 25) <= 2, "el hueco %d dura %.2f ms, no 25" % (i, hueco))
        comprueba(t_[26][0] - t_[25][1] > 1.9, "el último tic no vino tras el silencio")
    if fallos:
        sys.exit(1)
    print("bien")


if __name__ == "__main__":
    main()
