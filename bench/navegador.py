"""banco navegador: the web page in a real headless Chromium, as a visitor gets it.

    /usr/bin/python3 bench/navegador.py build-web/web

1. Bytes transferred for the page: each file as built and gzipped (gzip -9, as a static host
   that compresses sends it), the program with its glue, the terminal, the font, the rest.
2. From the press of "Iniciar" to the banner's first text, five times (the page loaded
   afresh each time; it compiles the program while it loads): to the program's first write
   to the terminal, and to the terminal's first render that shows it.
3. CPU at the menu's keyboard wait: from a second after the program came to it until a
   second before the audio context rests (it runs on while a key may still come), then over
   20 s from a second after the rest, and over the 20 s after those: the tab's main thread
   from the DevTools protocol's Performance metrics (TaskDuration, ScriptDuration ...), and
   every process of Chromium from /proc (the audio thread, the compositor and the browser's
   own process included).
4. A paste of 1 MB of digits at the menu: how long the paste holds the tab's main thread, how
   long until the terminal has shown what the program echoed, what stays queued; then Ctrl-C,
   and how long until the program has ended.

About 95 s. Needs what the browser test needs: the page built (emcmake), its npm packages
(build-web/npm/node_modules, npm ci) and Chromium.
"""
import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
AQUI = os.path.dirname(os.path.abspath(__file__))
if len(sys.argv) > 1:
    os.environ["COMPU1_PAGINA"] = os.path.abspath(sys.argv[1])
import navegador_comun as nc  # noqa: E402

VECES = 5
MENU_S = 20.0
# How long the menu's wait goes without a key before the page's audio context rests (altavoz_reglas.js's
# ReposoMs).
REPOSO_S = 10.0
GRUPOS = [
    ("programa y pegamento", ["compu1.wasm", "compu1.js"]),
    ("terminal (xterm.js)", ["xterm.js", "xterm.css"]),
    ("fuente", ["fuente/DejaVuSansMono-cp437.woff2"]),
    ("página", ["index.html", "estilo.css", "pagina.js", "lector.js", "teclado.js"]),
    ("sin conexión (servicio, manifiesto, icono)", ["servicio.js", "compu1.webmanifest", "icono.svg"]),
]
# What the weight limit counts: the program, its glue, the page's script and the service worker.
LIMITADOS = ["compu1.wasm", "compu1.js", "pagina.js", "lector.js", "teclado.js", "servicio.js"]
LIMITE_KB = 150
PEGADO = 1 << 20


def bytes_de_la_pagina():
    print("1. Bytes de la página (gzip -9)")
    print("%-36s %10s %10s" % ("fichero", "bytes", "gzip"))
    total = total_gz = 0
    for grupo, ficheros in GRUPOS:
        g = g_gz = 0
        for f in ficheros:
            with open(os.path.join(nc.WEB, f), "rb") as h:
                datos = h.read()
            n, n_gz = len(datos), len(gzip.compress(datos, 9, mtime=0))
            print("  %-34s %10d %10d" % (f, n, n_gz))
            g, g_gz = g + n, g_gz + n_gz
        print("%-36s %10d %10d  (%.1f KB gzip)" % (grupo, g, g_gz, g_gz / 1024))
        total, total_gz = total + g, total_gz + g_gz
    print("%-36s %10d %10d  (%.1f KB gzip)" % ("todo", total, total_gz, total_gz / 1024))
    limitado = 0
    for f in LIMITADOS:
        with open(os.path.join(nc.WEB, f), "rb") as h:
            limitado += len(gzip.compress(h.read(), 9, mtime=0))
    print("%-36s %21d  (%.1f KB gzip; límite %d KB)" % ("programa, pegamento, guiones, servicio",
                                                         limitado, limitado / 1024, LIMITE_KB))


def pegado(nav):
    """1 MB pasted at the menu, then Ctrl-C."""
    print("\n4. Un pegado de %d bytes en el menú, y Ctrl-C" % PEGADO)
    r = nav.pide("evalua", expresion="""(async () => {
        const t = compu1.terminal;
        const t0 = performance.now();
        t.paste('7'.repeat(%d));
        const t1 = performance.now();
        await new Promise((listo) => setTimeout(listo, 0));
        await new Promise((listo) => t.write('', listo));
        const t2 = performance.now();
        return {pegar: t1 - t0, mostrado: t2 - t0, pendientes: compu1.programa.pendientes()};
      })()""" % PEGADO)["valor"]
    print("  el pegado en el hilo de la página %.1f ms; mostrado el eco a los %.1f ms" % (r["pegar"], r["mostrado"]))
    print("  en la cola %d bytes, descartados %d" % (r["pendientes"]["bytes"], r["pendientes"]["descartados"]))
    nav.pide("evalua", expresion="""document.addEventListener('keydown', (e) => {
        if (e.ctrlKey && e.key === 'c') window.__ctrl_c = e.timeStamp; }, true)""")
    antes = len(nav.eventos())
    nav.pide("teclea", teclas=[{"tecla": "Control+c"}])
    nav.pide("espera_estado", estado="fin", segundos=10)
    fin = next((e["t"] for e in nav.eventos(antes) if e["tipo"] == "fin"), None)
    pulsada = nav.pide("evalua", expresion="window.__ctrl_c")["valor"]
    print("  de Ctrl-C al fin del programa: %.1f ms" % (fin - pulsada))


def primer_texto(nav):
    """From the press to the first write, and to the first render showing text: ms."""
    nav.pide("evalua", expresion="""(() => {
        window.__primer_render = null;
        const t = compu1.terminal;
        const d = t.onRender(() => {
          if (t.buffer.active.getLine(0).translateToString().trim() !== '') {
            window.__primer_render = performance.now();
            d.dispose();
          }
        });
      })()""")
    nav.pide("pulsa", selector="#iniciar")
    for _ in range(200):
        if nav.pide("evalua", expresion="window.__primer_render")["valor"] is not None:
            break
        time.sleep(0.01)
    eventos = nav.eventos()
    pulsado = next(e["t"] for e in eventos if e["tipo"] == "click" and e.get("id") == "iniciar")
    escrito = next(e["t"] for e in eventos if e["tipo"] == "escribe")
    render = nav.pide("evalua", expresion="window.__primer_render")["valor"]
    return escrito - pulsado, (render - pulsado) if render is not None else None


def cpu_de(pids):
    """CPU seconds (user + system) of the processes and their live descendants."""
    hijos = {}
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % p) as f:
                campos = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        hijos.setdefault(int(campos[1]), []).append((int(p), int(campos[11]) + int(campos[12])))
    total, pendientes, vistos = 0, list(pids), set()
    while pendientes:
        p = pendientes.pop()
        for h, ticks in hijos.get(p, []):
            if h not in vistos:
                vistos.add(h)
                total += ticks
                pendientes.append(h)
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                campos = f.read().rsplit(")", 1)[1].split()
            total += int(campos[11]) + int(campos[12])
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


def main():
    razon = nc.por_que_no()
    if razon is not None:
        sys.exit("no se puede medir: " + razon)
    bytes_de_la_pagina()

    servidor = nc.Servidor(nc.WEB)
    # The page's writes observed by their times alone: the page's memory as a visitor's.
    nav = nc.Navegador(servidor.url, textos=False)
    try:
        print("\n2. De la pulsación de Iniciar al primer texto del banner (%d veces)" % VECES)
        escritos, renders = [], []
        for k in range(VECES):
            if k > 0:
                nav.pide("recarga")
            e, r = primer_texto(nav)
            escritos.append(e)
            renders.append(r)
            print("  primera escritura %6.1f ms, primer render con texto %6.1f ms" % (e, r))
        print("mediana: primera escritura %.1f ms, render %.1f ms (peor %.1f ms)"
              % (statistics.median(escritos), statistics.median(renders), max(renders)))

        print("\n3. CPU en la espera del menú durante %.0f s" % MENU_S)
        nav.pide("recarga")
        nav.pide("pulsa", selector="#iniciar")
        if not nav.pide("espera_teclado", n=1, segundos=120)["llegada"]:
            sys.exit("el programa no llegó al menú")
        llegada = time.monotonic()
        time.sleep(1.0)
        pid = nav.pide("pid")["pid"]
        # While the audio context still runs; then, once it rests, two windows in a row: the
        # first takes the browser's own clean-up after drawing the title screen (a garbage
        # collection, the last renders), the second the wait alone.
        for ventana, hasta in (("con el audio en marcha", REPOSO_S - 1.0),
                               ("primeros %.0f s en reposo" % MENU_S, None),
                               ("siguientes %.0f s" % MENU_S, None)):
            if hasta is None:
                time.sleep(max(0.0, llegada + REPOSO_S + 1.0 - time.monotonic()))
            m0 = nav.pide("metricas")["metricas"]
            c0, t0 = cpu_de([pid]), time.monotonic()
            time.sleep(MENU_S if hasta is None else llegada + hasta - t0)
            m1 = nav.pide("metricas")["metricas"]
            c1, t1 = cpu_de([pid]), time.monotonic()
            estado = nav.pide("evalua", expresion="compu1.audio.contexto.state")["valor"]
            segundos = t1 - t0
            print("  %s (%.1f s; el audio, al final: %s):" % (ventana, segundos, estado))
            for nombre in ("TaskDuration", "ScriptDuration", "LayoutDuration", "RecalcStyleDuration"):
                d = m1[nombre] - m0[nombre]
                print("    %-22s %8.2f ms  %7.4f %% de un núcleo" % (nombre, 1000 * d, 100 * d / segundos))
            print("    %-22s %8.2f ms  %7.4f %% de un núcleo" % (
                "todo Chromium (/proc)", 1000 * (c1 - c0), 100 * (c1 - c0) / segundos))
        pegado(nav)
    finally:
        nav.cierra()
        servidor.cierra()


if __name__ == "__main__":
    main()
