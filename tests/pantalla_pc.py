"""The PC's text screen as the scripts outside the program see it: the glyphs of code page
437, the colours of the VGA, and the screens that the test driver prints with --maquina.

Used by the end-to-end tests (through pty_comun) and by doc/pantalla_svg.py, the tool that
draws the README's picture; it needs nothing beyond Python's standard library.
"""

# The glyphs of code page 437, built apart from the program's own table: the pictures of the
# control codes, ASCII, the house at 0x7F, the upper half as Python's codec has it, and blanks
# for 0x00 and 0xFF.
PICTURES = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
GLIFOS = [" "] + list(PICTURES) + [chr(b) for b in range(0x20, 0x7F)] + ["⌂"] + \
    [bytes([b]).decode("cp437") for b in range(0x80, 0xFF)] + [" "]
assert len(GLIFOS) == 256

# PC colour numbers, as pyte names the ANSI colours, and as the VGA shows them.
NOMBRES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]
VGA = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
       "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"]


class PantallaModelo:
    """One screen as the driver printed it: its number, why (teclado, pausa, fin), its virtual
    time, the cursor (from 1), the current attribute and the cells (byte, attribute)."""

    def __init__(self, cabecera, filas):
        _, n, self.motivo, t, cx, cy, atr = cabecera.split()
        self.n, self.t_ms, self.cx, self.cy = int(n), int(t), int(cx), int(cy)
        self.atributo = int(atr, 16)
        self.bytes = tuple(tuple((int(f[4 * x:4 * x + 2], 16), int(f[4 * x + 2:4 * x + 4], 16))
                                 for x in range(80)) for f in filas)

    def celdas(self):
        """Rows of (glyph, foreground, background), as celdas_de_pyte gives them."""
        return tuple(tuple((GLIFOS[b], a & 15, (a >> 4) & 7) for b, a in fila) for fila in self.bytes)

    def fila(self, y):
        return "".join(GLIFOS[b] for b, _ in self.bytes[y - 1])


def pantallas_de(texto):
    """The screens in what the driver printed with --maquina, in order; the other records
    (the tones) are passed over."""
    lineas = texto.split("\n")
    pantallas = []
    i = 0
    while i < len(lineas):
        if lineas[i].startswith("pantalla "):
            pantallas.append(PantallaModelo(lineas[i], lineas[i + 1:i + 26]))
            i += 26
        else:
            i += 1
    return pantallas
