"""The terminal renderer's frames, fed to a terminal emulator (pyte), show the screen model.

terminal_ayuda draws scenes on a model (teletype text, every byte in every colour pair,
incremental writes of both kinds, a scroll, clears, random operations) and writes each frame
with the model at checkpoints. Here every frame goes into pyte and, at every checkpoint, each
cell's glyph and colours and the cursor must be the model's, in 16 colours and in 24-bit
colour, on an 80x25 terminal and centred in larger ones.
"""
import os
import struct
import sys
import unittest

try:
    import pyte
except ImportError:
    from omision import omite
    omite("falta el emulador de terminal pyte (el paquete python3-pyte de Debian)")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_comun  # noqa: E402

AYUDA = os.environ.get("TERMINAL_AYUDA")

# The glyphs of code page 437 (a table built apart from the program's own), and the PC colour
# numbers as pyte names the ANSI colours and as the VGA shows them.
GLIFOS, NOMBRES, VGA = pty_comun.GLIFOS, pty_comun.NOMBRES, pty_comun.VGA


def registros(datos):
    i = 0
    while i < len(datos):
        tipo = datos[i:i + 1]
        if tipo == b"F":
            (n,) = struct.unpack_from("<I", datos, i + 1)
            yield "F", datos[i + 5:i + 5 + n]
            i += 5 + n
        elif tipo == b"M":
            clase = chr(datos[i + 1])
            celdas = datos[i + 2:i + 2 + 4000]
            x, y = datos[i + 4002], datos[i + 4003]
            yield "M", (clase, celdas, x, y)
            i += 4004
        else:
            raise ValueError("registro desconocido en %d" % i)


class Pinta(unittest.TestCase):
    def corre(self, ancho, alto, directo, semilla):
        import subprocess
        salida = subprocess.run([AYUDA, "pinta", str(ancho), str(alto), str(directo), str(semilla)],
                                check=True, stdout=subprocess.PIPE).stdout
        pantalla = pyte.Screen(ancho, alto)
        flujo = pyte.ByteStream(pantalla)
        ox, oy = (ancho - 80) // 2, (alto - 25) // 2
        comprobados = 0
        enviados = b""
        for tipo, valor in registros(salida):
            if tipo == "F":
                enviados += valor
                flujo.feed(valor)
                continue
            clase, celdas, cx, cy = valor
            comprobados += 1
            donde = "comprobación %d (%dx%d, directo=%d)" % (comprobados, ancho, alto, directo)
            if clase == "T":
                # Teletype text lands at the terminal's own cursor: here (1, 1) of a fresh one.
                for y in range(25):
                    fila = "".join(GLIFOS[celdas[2 * (y * 80 + x)]] for x in range(80))
                    visto = "".join(pantalla.buffer[y][x].data for x in range(80))
                    self.assertEqual(visto, fila, "%s, fila %d" % (donde, y + 1))
                self.assertEqual((pantalla.cursor.x, pantalla.cursor.y), (cx - 1, cy - 1), donde)
                continue
            for y in range(25):
                for x in range(80):
                    b, a = celdas[2 * (y * 80 + x)], celdas[2 * (y * 80 + x) + 1]
                    c = pantalla.buffer[oy + y][ox + x]
                    lugar = "%s, celda (%d, %d)" % (donde, x + 1, y + 1)
                    self.assertEqual(c.data, GLIFOS[b], lugar)
                    tinta, fondo = a & 15, (a >> 4) & 7
                    if directo:
                        self.assertEqual((c.fg, c.bg), (VGA[tinta], VGA[fondo]), lugar)
                    else:
                        # pyte keeps no difference between 30-37 and 90-97 but a sticky bold;
                        # the byte-level tests check the bright half.
                        self.assertEqual((c.fg, c.bg), (NOMBRES[tinta & 7], NOMBRES[fondo]), lugar)
            self.assertEqual((pantalla.cursor.x, pantalla.cursor.y), (ox + cx - 1, oy + cy - 1), donde)
            self.assertFalse(pantalla.cursor.hidden, donde)
            if (ancho, alto) != (80, 25):
                for y in range(alto):
                    for x in range(ancho):
                        if oy <= y < oy + 25 and ox <= x < ox + 80:
                            continue
                        c = pantalla.buffer[y][x]
                        self.assertEqual((c.data, c.bg), (" ", "default"), "%s: fuera, (%d, %d)" % (donde, x, y))
        self.assertGreater(comprobados, 400)
        # No byte of the model ever went out as a raw control code.
        texto = enviados.decode("utf-8")
        for ch in texto:
            if ord(ch) < 0x20:
                self.assertIn(ch, "\x1b\r\n\t\b", "código de control %r" % ch)
            self.assertNotEqual(ch, "\x7f")

    def test_ochenta_por_veinticinco_en_16_colores(self):
        self.corre(80, 25, 0, 1)

    def test_ochenta_por_veinticinco_en_color_directo(self):
        self.corre(80, 25, 1, 2)

    def test_centrada_en_una_terminal_mayor(self):
        self.corre(101, 32, 0, 3)
        self.corre(120, 26, 1, 4)


if __name__ == "__main__":
    if not AYUDA:
        sys.exit("TERMINAL_AYUDA no está definida (la ruta de terminal_ayuda)")
    unittest.main()
