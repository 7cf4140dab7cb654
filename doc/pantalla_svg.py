#!/usr/bin/python3
"""Draws a screen of the test driver as an SVG picture: the README's picture of the title
screen with the menu.

    build/compu1_sin_terminal --maquina /dev/null | python3 doc/pantalla_svg.py > doc/portada.svg

Reads the driver's --maquina records (from a file, or standard input) and draws the first
screen at a keyboard wait: every cell's code page 437 glyph in its foreground colour on its
background colour, in the colours of the VGA, and the PC's underline cursor. The glyphs are
outlines taken from a TrueType monospace font that has every glyph of the code page (DejaVu
Sans Mono, Debian's fonts-dejavu-core), so the picture looks the same in every viewer,
whatever fonts it has. A cell is the font's advance wide and its ascent plus descent high,
which is where its box-drawing and shade glyphs meet their neighbours.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pantalla_pc import GLIFOS, VGA, pantallas_de  # noqa: E402

FUENTE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
# The picture's size: the font at 16 pixels to the em.
PIXELES_POR_EM = 16
# The PC's cursor: an underline in the cell's foreground colour, its last two of 16 rows.
CURSOR_ALTO = 2 / 16


class Fuente:
    """The few tables of a TrueType font that outlines need: the character map (format 4),
    the metrics, and the glyphs' quadratic contours, composite glyphs included."""

    def __init__(self, ruta):
        with open(ruta, "rb") as f:
            self.datos = f.read()
        n = struct.unpack_from(">H", self.datos, 4)[0]
        self.tablas = {}
        for i in range(n):
            etiqueta, _, inicio, largo = struct.unpack_from(">4sIII", self.datos, 12 + 16 * i)
            self.tablas[etiqueta.decode("latin-1")] = (inicio, largo)
        cabeza = self.tabla("head")
        self.unidades_por_em = struct.unpack_from(">H", self.datos, cabeza + 18)[0]
        formato_loca = struct.unpack_from(">h", self.datos, cabeza + 50)[0]
        hhea = self.tabla("hhea")
        self.ascenso, self.descenso = struct.unpack_from(">hh", self.datos, hhea + 4)
        self.avance = struct.unpack_from(">H", self.datos, self.tabla("hmtx"))[0]
        glifos = struct.unpack_from(">H", self.datos, self.tabla("maxp") + 4)[0]
        loca = self.tabla("loca")
        if formato_loca == 0:
            self.loca = [2 * v for v in struct.unpack_from(">%dH" % (glifos + 1), self.datos, loca)]
        else:
            self.loca = list(struct.unpack_from(">%dI" % (glifos + 1), self.datos, loca))
        self.mapa = self._lee_cmap()

    def tabla(self, etiqueta):
        return self.tablas[etiqueta][0]

    def _lee_cmap(self):
        cmap = self.tabla("cmap")
        subtablas = struct.unpack_from(">H", self.datos, cmap + 2)[0]
        for i in range(subtablas):
            plataforma, codificacion, desplazamiento = struct.unpack_from(">HHI", self.datos, cmap + 4 + 8 * i)
            sub = cmap + desplazamiento
            if (plataforma, codificacion) in ((3, 1), (0, 3)) and struct.unpack_from(">H", self.datos, sub)[0] == 4:
                return self._lee_formato_4(sub)
        raise SystemExit("la fuente no tiene un mapa de caracteres Unicode de formato 4")

    def _lee_formato_4(self, sub):
        segmentos = struct.unpack_from(">H", self.datos, sub + 6)[0] // 2
        fines = struct.unpack_from(">%dH" % segmentos, self.datos, sub + 14)
        p = sub + 16 + 2 * segmentos
        inicios = struct.unpack_from(">%dH" % segmentos, self.datos, p)
        deltas = struct.unpack_from(">%dh" % segmentos, self.datos, p + 2 * segmentos)
        rangos_en = p + 4 * segmentos
        rangos = struct.unpack_from(">%dH" % segmentos, self.datos, rangos_en)
        mapa = {}
        for s in range(segmentos):
            for c in range(inicios[s], fines[s] + 1):
                if c == 0xFFFF:
                    continue
                if rangos[s] == 0:
                    g = (c + deltas[s]) & 0xFFFF
                else:
                    donde = rangos_en + 2 * s + rangos[s] + 2 * (c - inicios[s])
                    g = struct.unpack_from(">H", self.datos, donde)[0]
                    g = (g + deltas[s]) & 0xFFFF if g else 0
                if g:
                    mapa[c] = g
        return mapa

    def contornos(self, glifo):
        """The glyph's contours: lists of (x, y, on the curve) in font units, y upwards."""
        inicio = self.tabla("glyf") + self.loca[glifo]
        if self.loca[glifo + 1] == self.loca[glifo]:
            return []  # a glyph with no outline (the blank)
        n = struct.unpack_from(">h", self.datos, inicio)[0]
        return self._simple(inicio, n) if n >= 0 else self._compuesto(inicio + 10)

    def _simple(self, inicio, n):
        p = inicio + 10
        fines = struct.unpack_from(">%dH" % n, self.datos, p)
        p += 2 * n
        p += 2 + struct.unpack_from(">H", self.datos, p)[0]  # the instructions
        puntos = fines[-1] + 1 if n else 0
        banderas = []
        while len(banderas) < puntos:
            b = self.datos[p]
            p += 1
            veces = 1
            if b & 8:
                veces += self.datos[p]
                p += 1
            banderas += [b] * veces
        xs, p = self._coordenadas(banderas, p, 2, 16)
        ys, p = self._coordenadas(banderas, p, 4, 32)
        contornos, desde = [], 0
        for fin in fines:
            contornos.append([(xs[i], ys[i], bool(banderas[i] & 1)) for i in range(desde, fin + 1)])
            desde = fin + 1
        return contornos

    def _coordenadas(self, banderas, p, corta, misma):
        valores, v = [], 0
        for b in banderas:
            if b & corta:
                d = self.datos[p]
                p += 1
                v += d if b & misma else -d
            elif not b & misma:
                v += struct.unpack_from(">h", self.datos, p)[0]
                p += 2
            valores.append(v)
        return valores, p

    def _compuesto(self, p):
        contornos = []
        while True:
            banderas, glifo = struct.unpack_from(">HH", self.datos, p)
            p += 4
            if not banderas & 2:
                raise SystemExit("glifo compuesto por puntos, no por desplazamientos: %d" % glifo)
            if banderas & 1:
                dx, dy = struct.unpack_from(">hh", self.datos, p)
                p += 4
            else:
                dx, dy = struct.unpack_from(">bb", self.datos, p)
                p += 2
            a, b, c, d = 1.0, 0.0, 0.0, 1.0
            if banderas & 8:
                a = d = struct.unpack_from(">h", self.datos, p)[0] / 16384
                p += 2
            elif banderas & 0x40:
                a, d = (v / 16384 for v in struct.unpack_from(">hh", self.datos, p))
                p += 4
            elif banderas & 0x80:
                a, b, c, d = (v / 16384 for v in struct.unpack_from(">hhhh", self.datos, p))
                p += 8
            for contorno in self.contornos(glifo):
                contornos.append([(a * x + c * y + dx, b * x + d * y + dy, sobre)
                                  for x, y, sobre in contorno])
            if not banderas & 0x20:
                return contornos

    def trazo(self, caracter):
        """The SVG path of a character's glyph, y downwards from the top of its cell."""
        if ord(caracter) not in self.mapa:
            raise SystemExit("la fuente no tiene el glifo U+%04X" % ord(caracter))
        partes = []
        for contorno in self.contornos(self.mapa[ord(caracter)]):
            puntos = [(x, self.ascenso - y, sobre) for x, y, sobre in contorno]
            partes.append(trazo_de_contorno(puntos))
        return "".join(partes)


def numero(v):
    return ("%d" % v) if v == int(v) else ("%.3f" % v).rstrip("0")


def trazo_de_contorno(puntos):
    """A closed quadratic contour as SVG path commands: between two points off the curve
    lies an implied point on it, midway."""
    if not any(sobre for _, _, sobre in puntos):
        x0, y0, _ = puntos[0]
        x1, y1, _ = puntos[-1]
        puntos = [((x0 + x1) / 2, (y0 + y1) / 2, True)] + puntos
    primero = next(i for i, p in enumerate(puntos) if p[2])
    puntos = puntos[primero:] + puntos[:primero] + [puntos[primero]]
    x, y, _ = puntos[0]
    partes = ["M%s %s" % (numero(x), numero(y))]
    control = None
    for x, y, sobre in puntos[1:]:
        if sobre:
            if control is None:
                partes.append("L%s %s" % (numero(x), numero(y)))
            else:
                partes.append("Q%s %s %s %s" % (numero(control[0]), numero(control[1]), numero(x), numero(y)))
            control = None
        else:
            if control is not None:
                mx, my = (control[0] + x) / 2, (control[1] + y) / 2
                partes.append("Q%s %s %s %s" % (numero(control[0]), numero(control[1]), numero(mx), numero(my)))
            control = (x, y)
    return "".join(partes) + "Z"


def tramos(fila, clave):
    """The runs of cells of a row with the same value of clave: (first column, length, value),
    columns from 0."""
    x = 0
    while x < len(fila):
        valor = clave(fila[x])
        largo = 1
        while x + largo < len(fila) and clave(fila[x + largo]) == valor:
            largo += 1
        yield x, largo, valor
        x += largo


def svg(pantalla, fuente):
    """The picture of one screen of the driver."""
    ancho, alto = fuente.avance, fuente.ascenso - fuente.descenso
    celdas = pantalla.bytes
    fondos = [a >> 4 & 7 for fila in celdas for _, a in fila]
    fondo_comun = max(set(fondos), key=fondos.count)
    escala = PIXELES_POR_EM / fuente.unidades_por_em
    usados = sorted({GLIFOS[b] for fila in celdas for b, _ in fila} - {" "})
    nombre = {g: "g%04x" % ord(g) for g in usados}

    s = ['<?xml version="1.0" encoding="UTF-8"?>',
         '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
         ' width="%s" height="%s" viewBox="0 0 %d %d">'
         % (numero(80 * ancho * escala), numero(25 * alto * escala), 80 * ancho, 25 * alto),
         "<title>compu1</title>",
         "<defs>"]
    s += ['<path id="%s" d="%s"/>' % (nombre[g], fuente.trazo(g)) for g in usados]
    s.append("</defs>")
    s.append('<rect width="%d" height="%d" fill="#%s"/>' % (80 * ancho, 25 * alto, VGA[fondo_comun]))
    s.append('<g shape-rendering="crispEdges">')
    for y, fila in enumerate(celdas):
        for x, largo, color in tramos(fila, lambda c: c[1] >> 4 & 7):
            if color != fondo_comun:
                s.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#%s"/>'
                         % (x * ancho, y * alto, largo * ancho, alto, VGA[color]))
    s.append("</g>")
    for color in range(16):
        usos = ['<use xlink:href="#%s" x="%d" y="%d"/>' % (nombre[GLIFOS[b]], x * ancho, y * alto)
                for y, fila in enumerate(celdas) for x, (b, a) in enumerate(fila)
                if a & 15 == color and GLIFOS[b] != " "]
        if usos:
            s += ['<g fill="#%s">' % VGA[color]] + usos + ["</g>"]
    cx, cy = pantalla.cx - 1, pantalla.cy - 1
    raya = round(CURSOR_ALTO * alto)
    s.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#%s"/>'
             % (cx * ancho, (cy + 1) * alto - raya, ancho, raya, VGA[celdas[cy][cx][1] & 15]))
    s.append("</svg>")
    return "\n".join(s) + "\n"


def main():
    p = argparse.ArgumentParser(description="Draws the first screen at a keyboard wait of the "
                                "test driver's --maquina records as an SVG picture.")
    p.add_argument("registros", nargs="?", help="the driver's records (standard input without it)")
    p.add_argument("--fuente", default=FUENTE, help="a TrueType monospace font (%(default)s)")
    a = p.parse_args()
    texto = open(a.registros, encoding="ascii").read() if a.registros else sys.stdin.read()
    esperas = [q for q in pantallas_de(texto) if q.motivo == "teclado"]
    if not esperas:
        raise SystemExit("no hay ninguna pantalla de espera del teclado en los registros")
    sys.stdout.write(svg(esperas[0], Fuente(a.fuente)))


if __name__ == "__main__":
    main()
