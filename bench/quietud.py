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
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pty_comun import PRIMERA_ESPERA_S, Sesion  # noqa: E402
from pulse_comun import TASA, Servidor, SinServidor, mide, tonos  # noqa: E402

MENU = "Seleccione Opcion:"


def omite(motivo):
    print("se omite: " + motivo)
    sys.exit(77)


def informa_medida(titulo, medida):
    t, cambios, cpu, por_hilo, mas_largo = medida
    print("%s, %.1f s: %.2f wake-ups/s, CPU %.3f ms (%.4f %% of a core); longest stretch "
          "with no wake-up %.2f s" % (titulo, t, cambios / t, cpu / 1e6, 100 * cpu / 1e9 / t,
                                      mas_largo))
    for tid, nombre, c, p in por_hilo:
        print("    thread %d (%s): %d wake-ups (%.2f/s), CPU %.3f ms" % (tid, nombre, c, c / t, p / 1e6))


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
        forma = mide(s.pid, 3.0, 0.01)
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
    try:
        servidor = Servidor()
    except SinServidor as e:
        omite(str(e))
    try:
        servidor.graba()
        time.sleep(0.5)
        quieto, t_pitido, forma, inicio_forma, llegadas_forma, t_letras, estado = \
            corre(a.programa, a.segundos, servidor)
        sonido, origen = servidor.grabacion()
        secos = servidor.subdesbordamientos()
        arranques = servidor.arranques()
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
    print("Underruns in the server's log: %d (streams started or restarted: %d)"
          % (len(secos), arranques))
    for l in secos[:5]:
        print("    " + l)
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
