"""banco audio_reposo: what an AudioContext costs running and resting, and how long it takes
to wake, in the browsers that the page's test drives (as the page's speaker uses one).

    /usr/bin/python3 bench/audio_reposo.py build-web/web [chromium|firefox ...]

A page of its own (an AudioContext made in a click, behind a gain as the page's), served from
127.0.0.1, in Debian's headless Chromium and Firefox ESR through tests/navegador_comun.py
(Firefox into a private sound server with a null sink: PulseAudio, or PipeWire with
COMPU1_SERVIDOR=pipewire-pulse). For each engine:

1. CPU over VENTANA_S (15 s) in each state, from /proc, per thread: the tab's main thread,
   the audio threads of the tab's and the browser's processes, the sound server, the rest of
   the browser. The states: running with a square-wave oscillator behind a gain at 0 (the
   page's speaker when silent), suspended, running with the oscillator stopped and
   disconnected (nothing to render).
2. Waking a suspended context: from resume() to its state 'running' and its clock moving,
   after 0.1, 1 and 5 s suspended, three times each; and a fresh context in place of a closed
   one.

About 2.5 minutes an engine. Needs what the browser test needs (the page built, its npm
packages, the browsers); the page is only used to find those.
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
if len(sys.argv) > 1:
    os.environ["COMPU1_PAGINA"] = os.path.abspath(sys.argv[1])
import navegador_comun as nc  # noqa: E402

VENTANA_S = 15.0
TICS = os.sysconf("SC_CLK_TCK")
PAGINA = """<!doctype html><html lang="es"><head><meta charset="utf-8"><title>audio</title></head>
<body><button id="b">b</button><script>
const M = window.M = {};
document.getElementById('b').onclick = () => {
  M.c = new AudioContext();
  M.salida = M.c.createGain();
  M.salida.connect(M.c.destination);
};
M.espera = (ms) => new Promise((r) => setTimeout(r, ms));
M.conecta = () => {
  M.o = M.c.createOscillator();
  M.o.type = 'square';
  M.g = M.c.createGain();
  M.g.gain.value = 0;
  M.o.connect(M.g).connect(M.salida);
  M.o.start();
  return true;
};
M.para = () => { M.o.stop(); M.o.disconnect(); M.g.disconnect(); return true; };
M.duerme = async () => { await M.c.suspend(); return M.c.state; };
M.corre = async (c) => {
  const quieto = c.currentTime, t0 = performance.now();
  while (!(c.state === 'running' && c.currentTime > quieto)) await M.espera(1);
  return performance.now() - t0;
};
M.despierta = async () => {
  const t0 = performance.now();
  const p = M.c.resume();
  await M.corre(M.c);
  await p;
  return performance.now() - t0;
};
M.otro = async () => {
  const t0 = performance.now();
  await M.c.close();
  M.c = new AudioContext();
  M.salida = M.c.createGain();
  M.salida.connect(M.c.destination);
  await M.corre(M.c);
  return performance.now() - t0;
};
</script></body></html>
"""
# Threads that render or carry the sound, by name (as /proc/PID/task/TID/comm has it).
AUDIO = ("Audio", "GraphRunner", "MediaTrack", "threaded-ml", "cubeb")


def procesos(raiz):
    """The process and its descendants, each with what it is: pestaña (the tab's), navegador."""
    padres = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open("/proc/%s/stat" % p) as f:
                    padres[int(p)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    todos, cola = [raiz], [raiz]
    while cola:
        x = cola.pop()
        for p, pp in padres.items():
            if pp == x and p not in todos:
                todos.append(p)
                cola.append(p)
    return todos


def es_pestana(pid):
    try:
        with open("/proc/%d/cmdline" % pid) as f:
            linea = f.read()
        with open("/proc/%d/comm" % pid) as f:
            nombre = f.read().strip()
    except OSError:
        return False
    return "--type=renderer" in linea or nombre in ("Web Content", "Isolated Web Co")


def tics(pids):
    """(pid, tid): (thread name, CPU ticks)."""
    r = {}
    for p in pids:
        try:
            for t in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/stat" % (p, t)) as f:
                    s = f.read()
                campos = s.rsplit(")", 1)[1].split()
                r[(p, int(t))] = (s[s.index("(") + 1:s.rindex(")")], int(campos[11]) + int(campos[12]))
        except OSError:
            pass
    return r


def cpu(nav, segundos):
    """Percent of a core over the window: the tab's main thread, audio threads, the sound
    server, the rest of the browser."""
    navegador = procesos(nav.pide("pid")["pid"])
    servidor = [p.pid for p in nav.sonido.procesos] if nav.sonido else []
    pestanas = {p for p in navegador if es_pestana(p)}
    a, t0 = tics(navegador + servidor), time.monotonic()
    time.sleep(segundos)
    b, t1 = tics(navegador + servidor), time.monotonic()
    partes = {"hilo principal de la pestaña": 0, "hilos de audio": 0, "servidor de sonido": 0,
              "resto del navegador": 0}
    for (p, t), (nombre, v) in b.items():
        d = v - a.get((p, t), (nombre, v))[1]
        if p in servidor:
            partes["servidor de sonido"] += d
        elif p == t and p in pestanas:
            partes["hilo principal de la pestaña"] += d
        elif any(nombre.startswith(x) for x in AUDIO):
            partes["hilos de audio"] += d
        else:
            partes["resto del navegador"] += d
    return {k: 100.0 * v / TICS / (t1 - t0) for k, v in partes.items()}


def un_motor(motor, carpeta):
    servidor = nc.Servidor(carpeta)
    nav = nc.Navegador(servidor.url, motor=motor)
    try:
        js = lambda e: nav.pide("evalua", expresion=e).get("valor")
        nav.pide("pulsa", selector="#b")
        js("M.corre(M.c)")
        # The browser's own clean-up after the load (Chromium's memory reducer runs about 10 s
        # after it) is left out of the windows.
        time.sleep(12.0)
        print("\n%s%s" % (motor, " (%s)" % os.environ.get("COMPU1_SERVIDOR", "pulseaudio")
                          if nav.sonido else ""))
        print("1. CPU en %.0f s, %% de un núcleo (resolución %.3f %%)" % (VENTANA_S, 100.0 / TICS / VENTANA_S))
        for estado, orden in (("en marcha, oscilador con ganancia 0", "M.conecta()"),
                              ("suspendido", "M.duerme()"),
                              ("en marcha, oscilador parado y desconectado", "M.para() && M.despierta()")):
            js(orden)
            time.sleep(2.0)
            partes = cpu(nav, VENTANA_S)
            print("  %-44s %s; en total %.2f %%" % (estado, ", ".join(
                "%s %.2f %%" % kv for kv in partes.items()), sum(partes.values())))
        print("2. Despertar (ms hasta que corre su reloj)")
        for quieto in (0.1, 1.0, 5.0):
            veces = []
            for _ in range(3):
                js("M.duerme()")
                time.sleep(quieto)
                veces.append(js("M.despierta()"))
            print("  tras %.1f s suspendido: %s" % (quieto, ", ".join("%.1f" % v for v in veces)))
        veces = []
        for _ in range(3):
            time.sleep(1.0)
            veces.append(js("M.otro()"))
        print("  un contexto nuevo en lugar del cerrado: %s" % ", ".join("%.1f" % v for v in veces))
    finally:
        nav.cierra()
        servidor.cierra()


def main():
    motores = sys.argv[2:] or ["chromium", "firefox"]
    if os.environ.get("COMPU1_SERVIDOR", "pulseaudio") != "pulseaudio":
        camino = os.environ["COMPU1_SERVIDOR"]
        nc.pulse_comun.Servidor = lambda: nc.pulse_comun.ServidorPipewire(camino)
    with tempfile.TemporaryDirectory(prefix="compu1_audio_") as carpeta:
        with open(os.path.join(carpeta, "index.html"), "w") as f:
            f.write(PAGINA)
        for motor in motores:
            razon = nc.por_que_no(motor)
            if razon is not None:
                print("%s: no se puede medir: %s" % (motor, razon))
                continue
            un_motor(motor, carpeta)


if __name__ == "__main__":
    main()
