"""banco oido: what a visitor of the page hears, against what the screen shows, in each engine.

    /usr/bin/python3 bench/oido.py build-web/web [chromium|firefox|webkit ...] [--veces N]

Each engine (all three by default) plays, unmuted, into a private PulseAudio server with a
null sink whose monitor is recorded (tests/pulse_comun.py, as the terminal's speaker bench
records it; the monitor's own delay is in the figures); Chromium too, which the browser tests
keep muted. The page's clock (performance.now()) is put on the recorder's (time.monotonic())
by asking the page for it 40 times and keeping the answer of the shortest round trip (its half
is the error printed), before and after the run.
Per run: "Iniciar" pressed, the banner and the title screen, then at the menu, a second and a
half apart, five wrong options ("9" and Enter), each refused by a tone of half a second.

Every tone the program sounded (the page's `altavoz` events) is a run of sound in the
recording, in the same order; for each, its start heard less the program's sound(), and less
the screen change that goes with it, as the terminal's render shows it (xterm.js's onRender,
the first after the write):
  title's ticks  the letter, which the program writes at the end of its 50 ms tick: the
                 tick's start heard less the letter shown (on a PC, the tick starts 50 ms
                 before its letter)
  refusal        the screen's answer to the Enter (its first write after the key's keydown:
                 the program's read returns, then the tone): the tone heard less that
                 answer shown, and less the keydown
and the lengths of the ticks, of the gaps between them and of the refusals.

About 45 s a run and engine. Needs what the browser test needs (the page built, its npm
packages, the browsers) and PulseAudio.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
argumentos = [a for a in sys.argv[1:]]
VECES = 1
if "--veces" in argumentos:
    i = argumentos.index("--veces")
    VECES = int(argumentos[i + 1])
    del argumentos[i:i + 2]
if argumentos:
    os.environ["COMPU1_PAGINA"] = os.path.abspath(argumentos[0])
import navegador_comun as nc  # noqa: E402
import pulse_comun  # noqa: E402

MOTORES = argumentos[1:] or list(nc.MOTORES)
RECHAZOS = 5
PAUSA_S = 1.5
DIVISOR_TIC = 11931  # 100 Hz
DIVISOR_RECHAZO = 1491  # 800 Hz
ENGANCHES = """(() => {
  window.__renders = [];
  window.__teclas = [];
  compu1.terminal.onRender(() => window.__renders.push(performance.now()));
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') window.__teclas.push(e.timeStamp); }, true);
  return true;
})()"""


def desfase(nav, veces=40):
    """time.monotonic() less the page's performance.now(), in ms, and half the round trip."""
    mejor = None
    for _ in range(veces):
        a = time.monotonic()
        p = nav.pide("evalua", expresion="performance.now()")["valor"]
        b = time.monotonic()
        if mejor is None or b - a < mejor[1]:
            mejor = (1000.0 * (a + b) / 2 - p, b - a)
    return mejor[0], 500.0 * mejor[1]


def una_vuelta(motor, url):
    """One run: the figures of its tones, as lists of ms."""
    nav = nc.Navegador(url, motor=motor, audible=True)
    try:
        nav.pide("evalua", expresion=ENGANCHES)
        nav.sonido.graba()
        d0, e0 = desfase(nav)
        nav.pide("pulsa", selector="#iniciar")
        if not nav.pide("espera_teclado", n=1, segundos=120)["llegada"]:
            raise RuntimeError("el programa no llegó al menú")
        for k in range(RECHAZOS):
            time.sleep(PAUSA_S)
            nav.pide("teclea", teclas=["9", nc.ENTER])
            if not nav.pide("espera_teclado", n=k + 2, segundos=10)["llegada"]:
                raise RuntimeError("el menú no volvió tras la opción errónea")
        time.sleep(1.0)
        d1, e1 = desfase(nav)
        eventos = nav.eventos()
        renders = sorted(nav.pide("evalua", expresion="window.__renders")["valor"])
        teclas = sorted(nav.pide("evalua", expresion="window.__teclas")["valor"])
        sonido, origen = nav.sonido.grabacion()
        # What the engine says of its output's latency (not asked of Firefox: it asks the
        # sound server synchronously, holding the audio graph's lock).
        latencias = None
        if motor != "firefox":
            latencias = nav.pide("evalua", expresion="(() => { const c = compu1.audio && "
                                 "compu1.audio.contexto; return c ? [c.baseLatency || 0, "
                                 "c.outputLatency || 0] : null; })()")["valor"]
    finally:
        nav.cierra()
    # The page's ms on the recorder's clock (s), the drift between the two readings spread
    # evenly over the run.
    t_a, t_b = eventos[0]["t"], eventos[-1]["t"]

    def a_monotonico(t):
        f = 0.0 if t_b == t_a else (t - t_a) / (t_b - t_a)
        return (t + d0 + f * (d1 - d0)) / 1000.0

    oidos = pulse_comun.tonos(sonido, origen)
    escritos = [e["t"] for e in eventos if e["tipo"] == "escribe"]

    def mostrado(t):
        return next((r for r in renders if r >= t), t)

    # Every tone the program sounded is one run of sound in the recording, in the same order
    # (each of this run's tones follows a silence): the n-th sounded, the n-th heard.
    sonados = [e for e in eventos if e["tipo"] == "altavoz" and e["divisor"]]
    if len(sonados) != len(oidos):
        raise RuntimeError("%d tonos sonados y %d oídos" % (len(sonados), len(oidos)))
    r = {"tic_letra": [], "tic_largo": [], "hueco": [], "rechazo_eco": [],
         "rechazo_tecla": [], "rechazo_largo": [], "del_programa": []}
    previo_fin = None
    for e, oido in zip(sonados, oidos):
        r["del_programa"].append(1000.0 * (oido[0] - a_monotonico(e["t"])))
        if e["divisor"] == DIVISOR_TIC:
            letra = next(w for w in escritos if w >= e["t"])
            visto = a_monotonico(mostrado(letra))
            r["tic_letra"].append(1000.0 * (oido[0] - visto))
            r["tic_largo"].append(1000.0 * oido[2] / pulse_comun.TASA)
            if previo_fin is not None:
                r["hueco"].append(1000.0 * (oido[0] - previo_fin))
            previo_fin = oido[1]
        elif e["divisor"] == DIVISOR_RECHAZO:
            tecla = max(k for k in teclas if k <= e["t"])
            eco = next(w for w in escritos if w >= tecla)
            r["rechazo_eco"].append(1000.0 * (oido[0] - a_monotonico(mostrado(eco))))
            r["rechazo_tecla"].append(1000.0 * (oido[0] - a_monotonico(tecla)))
            r["rechazo_largo"].append(1000.0 * oido[2] / pulse_comun.TASA)
    # How late the page came to each change (its time to the moment it placed it), and the
    # leads it placed them with.
    colocados = [e for e in eventos if e["tipo"] == "altavoz" and e.get("audio") is not None]
    r["tardanza"] = [e["ahora"] - e["t"] for e in colocados]
    r["adelanto"] = [1000.0 * e["adelanto"] for e in colocados if e.get("adelanto") is not None]
    r["reancla"] = len([e for e in eventos if e["tipo"] == "reancla"])
    r["latencias"] = latencias
    r["error"] = max(e0, e1)
    r["deriva"] = d1 - d0
    return r


def cifras(nombre, valores):
    if not valores:
        return "  %-40s ninguno" % nombre
    return "  %-40s mediana %7.2f ms, mín %7.2f, máx %7.2f (%d)" % (
        nombre, statistics.median(valores), min(valores), max(valores), len(valores))


def main():
    razon = nc.por_que_no()
    if razon is not None:
        sys.exit("no se puede medir: " + razon)
    servidor = nc.Servidor(nc.WEB)
    try:
        for motor in MOTORES:
            razon = nc.por_que_no(motor)
            if razon is not None:
                print("%s: no se puede medir: %s" % (motor, razon))
                continue
            for v in range(VECES):
                r = una_vuelta(motor, servidor.url)
                print("\n%s, vuelta %d (relojes: error ±%.1f ms, deriva %.2f ms)"
                      % (motor, v + 1, r["error"], r["deriva"]))
                print(cifras("todo tono, tras el sound() del programa", r["del_programa"]))
                print(cifras("tics de la portada, tras la letra", r["tic_letra"]))
                print(cifras("opción errónea, tras la respuesta al Enter", r["rechazo_eco"]))
                print(cifras("opción errónea, tras la tecla", r["rechazo_tecla"]))
                print(cifras("largo de los tics", r["tic_largo"]))
                print(cifras("huecos entre tics", r["hueco"]))
                print(cifras("largo de los rechazos", r["rechazo_largo"]))
                print(cifras("la página llegó al cambio, tras su hora", r["tardanza"]))
                print(cifras("adelanto con que lo colocó", r["adelanto"]))
                print("  desfase tomado de nuevo en el teclado: %d veces" % r["reancla"])
                if r["latencias"]:
                    print("  el motor dice: baseLatency %.1f ms, outputLatency %.1f ms"
                          % tuple(1000.0 * x for x in r["latencias"]))
    finally:
        servidor.cierra()


if __name__ == "__main__":
    main()
