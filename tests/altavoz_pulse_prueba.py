"""The speaker through a real sound server of the test's own, reached as on a desktop
(pulse_comun.py), and what the server played recorded from its sink's monitor.

    altavoz_pulse_prueba.py [pulseaudio | pipewire-pulse | pipewire-alsa]

pulseaudio (the default): PulseAudio through ALSA's pulse plugin; pipewire-pulse: PipeWire
through the same plugin and pipewire-pulse; pipewire-alsa: PipeWire through its own ALSA
plugin. altavoz_ayuda plays, in order:

1. The title screen's 25 ticks and closing tone. Then it waits at a blocking read, as the
   program waits for a key, while every thread of the process is watched for 2 s.
2. One tick after that long silence (the device was closed meanwhile).
3. The menu's refusal tone, 800 Hz for 500 ms; 250 ms into it the sound server is killed
   (SIGKILL, as a crash), then started again on the same sockets. Then two more refusals.
4. The exit sweep, and at once the end of its input: the helper closes the speaker and ends.

Checked:
- Every tone whole: the 27 tones before the kill and the 3 after the restart (two refusals
  and the sweep as one run of sound) are each heard as one run, each with the length that
  the helper's own calls gave it (it writes their instants: on a loaded machine its thread
  wakes late, and the speaker's promise is to play what it was asked) to within 1 ms, and
  each gap of the title screen likewise: the samples carry each change at its own sample,
  so only a stream that ran dry or was cut could move an edge. The sweep is heard to its
  end although the helper ends at once after it.
- Onset, from the helper's first sound call (CLOCK_MONOTONIC) to the tone's first sample at
  the sink's monitor, for the title screen's first tick and for the tick after the long
  silence, both of which open the device (the helper, like the terminal, has met the device
  once as it started): at most 12 ms through PulseAudio, where it is the speaker's own
  latency (12 ms) less what the server takes at once, 10.2 to 10.5 ms idle and on 2 cores
  with a build beside; at most 50 ms through PipeWire. There the onset is mostly the
  server's: a new stream makes its graph change its quantum, and its pulse server or the
  plugin's thread take the stream in; idle it is 14 to 26 ms (bench/encendido.py), on 2
  cores with a build beside up to 42 ms was measured, and 50 ms bounds that with a margin.
  The measure includes the monitor's own delay, so it errs long.
- No thread of the process wakes while it waits (the stream stopped, the device closed).
- The sound comes back after the server's restart: the helper reports the failure (perdidas)
  and a new opening; the server saw no stream run dry (PulseAudio's "Actual"/"Implicit
  underrun", pipewire-pulse's UNDERFLOW; PipeWire's own plugin plays silence instead, which
  the whole-tone checks catch), nor did ALSA report an underrun to the speaker.

Skipped (77) where the server cannot start here, saying why. About 15 s.
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pulse_comun import CAMINOS, TASA, SinServidor, mide, servidor, tonos  # noqa: E402
from omision import omite  # noqa: E402


AYUDA = os.environ.get("ALTAVOZ_AYUDA")
SANEADORES = os.environ.get("COMPU1_SANEADORES") == "1"
MS = TASA // 1000
# The onsets bounded per path (ms), see above.
ENCENDIDO_MAXIMO_MS = {"pulseaudio": 12, "pipewire-pulse": 50, "pipewire-alsa": 50}
# The largest buffer the speaker keeps queued (12 ms, for PipeWire's own plugin).
MUESTRAS_DE_UN_BUFER = 12 * MS
fallos = []


def comprueba(condicion, mensaje):
    if not condicion:
        fallos.append(mensaje)
        print("FALLO: " + mensaje)


def manda(p, letra):
    p.stdin.write(letra + b"\n")
    p.stdin.flush()


def respuesta(p, letra):
    """The instants (s, monotonic) of the command's calls that switched the speaker on or off."""
    linea = p.stdout.readline().split()
    if len(linea) < 3 or linea[0] != b"hecho":
        raise AssertionError("altavoz_ayuda no contestó a %r: %r" % (letra, linea))
    return [int(x) / 1e9 for x in linea[1:]]


def orden(p, letra):
    manda(p, letra)
    return respuesta(p, letra)


def cuenta(linea):
    """The counters of the helper's "medida" line."""
    return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", linea.decode())}


def medida(p):
    manda(p, b"m")
    return cuenta(p.stdout.readline())


def como_se_pidieron(oidos, llamadas, que):
    """Each tone heard against the calls that switched it on and off: its length, and the gap
    before the next one, within 1 ms of theirs. Returns the largest difference (ms)."""
    peor = 0.0
    for i, x in enumerate(oidos):
        on, off = llamadas[2 * i], llamadas[2 * i + 1]
        d = abs((x[1] - x[0]) - (off - on)) * 1000
        comprueba(d <= 1, "%s %d dura %.2f ms, y se pidieron %.2f" % (
            que, i, (x[1] - x[0]) * 1000, (off - on) * 1000))
        peor = max(peor, d)
        if i + 1 < len(oidos) and 2 * i + 2 < len(llamadas):
            d = abs((oidos[i + 1][0] - x[1]) - (llamadas[2 * i + 2] - off)) * 1000
            comprueba(d <= 1, "el hueco tras %s %d dura %.2f ms, y se pidieron %.2f" % (
                que, i, (oidos[i + 1][0] - x[1]) * 1000, (llamadas[2 * i + 2] - off) * 1000))
            peor = max(peor, d)
    return peor


def main():
    camino = sys.argv[1] if len(sys.argv) > 1 else "pulseaudio"
    assert camino in CAMINOS, camino
    try:
        s = servidor(camino)
    except SinServidor as e:
        omite(str(e))
    try:
        s.graba()
        p = subprocess.Popen([AYUDA], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=s.env)
        try:
            time.sleep(1)  # the program's banner, while the audio thread meets the device
            t_titulo = orden(p, b"t")
            time.sleep(2)
            quieto = mide(p.pid, 2)
            t_tic = orden(p, b"c")
            antes_de_matar = medida(p)
            time.sleep(0.3)
            manda(p, b"r")
            time.sleep(0.25)
            s.mata()
            respuesta(p, b"r")
            s.rearranca()
            # A desktop's sound server has long settled when a tone comes; a PipeWire just
            # started may still move a new stream to its sink (WirePlumber) for a while.
            time.sleep(1.5)
            tras_rearrancar = medida(p)
            t_pitidos = orden(p, b"r")
            time.sleep(0.2)  # a gap between the two, as the menu has
            t_pitidos += orden(p, b"r")
            time.sleep(0.3)
            manda(p, b"b")
            p.stdin.close()  # at once after the sweep, the helper's end
            t_barrido = respuesta(p, b"b")
            al_final = cuenta(p.stdout.readline())
            comprueba(p.wait(10) == 0, "altavoz_ayuda no acabó bien")
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        time.sleep(0.3)
        antes = tonos(*s.grabacion(0))
        despues = tonos(*s.grabacion(1))
        secos = s.subdesbordamientos()
    finally:
        s.cierra()

    print("camino: %s; antes de matar el servidor %s; tras rearrancarlo %s; al final %s" % (
        camino, antes_de_matar, tras_rearrancar, al_final))
    comprueba(antes_de_matar["perdidas"] == 0, "el altavoz perdió el flujo antes de tiempo")
    comprueba(tras_rearrancar["perdidas"] >= 1, "el altavoz no vio caer el servidor")
    comprueba(al_final["aperturas"] > antes_de_matar["aperturas"],
              "el altavoz no abrió el dispositivo otra vez tras rearrancar el servidor")
    # A server killed mid-stream can make ALSA report underruns before the stream is given
    # up; before the kill and after the restart there must be none.
    comprueba(antes_de_matar["recuperaciones"] == 0, "ALSA dio subdesbordamientos")
    comprueba(al_final["recuperaciones"] == tras_rearrancar["recuperaciones"],
              "ALSA dio subdesbordamientos tras rearrancar el servidor")
    comprueba(not secos, "el servidor vio el flujo seco: %s" % secos[:3])

    t, cambios, _, por_hilo, _ = quieto
    print("esperando: %d despertares en %.1f s (%s)" % (
        cambios, t, ", ".join("%s %d" % (h[1], h[2]) for h in por_hilo)))
    comprueba(cambios == 0, "el proceso despertó %d veces mientras esperaba" % cambios)

    print("antes de matar el servidor: %d tonos; largos en muestras %s" % (
        len(antes), [x[2] for x in antes]))
    comprueba(len(antes) >= 27, "se oyeron %d tonos antes de matar el servidor, no 27 y parte "
              "del pitido" % len(antes))
    if len(antes) >= 27:
        peor = como_se_pidieron(antes[:26], t_titulo, "el tono de la portada")
        peor = max(peor, como_se_pidieron(antes[26:27], t_tic, "el tic tras el silencio"))
        print("como se pidieron, antes de matar el servidor: a %.3f ms como mucho" % peor)
        comprueba(len(antes) <= 28, "el pitido cortado se oyó en %d trozos" % (len(antes) - 27))
        encendidos = [(antes[0][0] - t_titulo[0]) * 1000, (antes[26][0] - t_tic[0]) * 1000]
        print("encendido: primer tic %.2f ms, tic tras el silencio %.2f ms" % tuple(encendidos))
        if not SANEADORES:
            for que, ms in zip(("el primer tic", "el tic tras el silencio"), encendidos):
                comprueba(0 <= ms <= ENCENDIDO_MAXIMO_MS[camino],
                          "%s suena %.2f ms tras su llamada (hasta %d)"
                          % (que, ms, ENCENDIDO_MAXIMO_MS[camino]))

    print("tras rearrancarlo: %d tonos; largos en muestras %s" % (
        len(despues), [x[2] for x in despues]))
    # The stream that was playing when the server died may hand what was left in its buffer
    # to the server that comes back, once the speaker opens the device again (at its retry,
    # before any tone is asked for): at most one buffer of the old tone, ended before the
    # first refusal was called. Seen once through PipeWire's own plugin in the sanitizers'
    # build (472 samples). Anything longer, or later, is a tone heard that nobody asked for.
    if len(despues) > 3 and despues[0][2] <= MUESTRAS_DE_UN_BUFER and despues[0][1] < t_pitidos[0]:
        print("resto del flujo anterior, antes del primer pitido: %d muestras" % despues[0][2])
        despues = despues[1:]
    comprueba(len(despues) == 3, "se oyeron %d tonos tras rearrancar el "
              "servidor, no 3 (dos pitidos y el barrido)" % len(despues))
    if len(despues) == 3:
        print("encendido de los pitidos tras rearrancar: %s ms" % ", ".join(
            "%.2f" % ((x[0] - t) * 1000) for x, t in zip(despues, t_pitidos[::2])))
        # Each refusal starts a stream (the one before it stopped in the silence between), so
        # the gap between them is not the speaker's to keep: each is compared alone.
        peor = max(como_se_pidieron(despues[:1], t_pitidos[:2], "el pitido"),
                   como_se_pidieron(despues[1:2], t_pitidos[2:], "el segundo pitido"))
        peor = max(peor, como_se_pidieron(despues[2:], t_barrido, "el barrido"))
        print("como se pidieron, tras rearrancarlo: a %.3f ms como mucho; el barrido %.4f s"
              % (peor, despues[2][2] / TASA))
    if fallos:
        sys.exit(1)
    print("bien")


if __name__ == "__main__":
    # Ended by a signal, it still stops the servers and processes it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
