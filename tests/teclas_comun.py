"""The editing sequences that the per-key tests type, key by key, on the real terminal
(compu1_teclas_prueba.py) and on the web page (compu1_teclas_navegador_prueba.py), and the
bytes a terminal sends for each key (the test driver takes those bytes as its keys).

A key is a text typed as it stands (one character) or {"tecla": NAME}, a key pressed by its
name as a browser knows it ("Enter", "ArrowUp", "Control+a" ...). After every key the test
driver (--cada-tecla) prints the screen the terminal must show: after a key that leaves the
line open, the echo so far with the cursor where the next key goes; after Enter, the screen
at the next keyboard wait; after the last key (Ctrl-Z, the end of the input), the last
screen. So there is exactly one screen of the driver after each key, and one before the
first.

Not a test itself; the scripts import it from their own folder.
"""


def tecla(nombre):
    return {"tecla": nombre}


ENTER = tecla("Enter")
RETROCESO = tecla("Backspace")
TAB = tecla("Tab")

BYTES_DE_TECLA = {
    "Enter": b"\r", "Backspace": b"\x7f", "Tab": b"\t",
    "ArrowUp": b"\x1b[A", "ArrowLeft": b"\x1b[D", "Home": b"\x1b[H", "Delete": b"\x1b[3~",
    "PageDown": b"\x1b[6~", "F1": b"\x1bOP", "F4": b"\x1bOS",
    "Control+a": b"\x01", "Control+b": b"\x02", "Control+z": b"\x1a",
}


def bytes_de_tecla(k):
    return BYTES_DE_TECLA[k["tecla"]] if isinstance(k, dict) else k.encode("utf-8")


def texto(s):
    """The characters of s, each a key."""
    return list(s)


# Each sequence starts at a keyboard wait and, but for the last, ends with Enter; all but the
# last two are typed at the menu (the cursor at column 46 of row 17), whose read refuses what
# is not an option from 0 to 4 and asks again.
SECUENCIAS = [
    ("Backspace on an empty field: nothing moves",
     [RETROCESO, RETROCESO, "7", ENTER]),
    ("digits, then Backspace twice",
     texto("12") + [RETROCESO, RETROCESO, "8", ENTER]),
    # From column 47 the Tab's blanks reach the stop at 49; Backspace goes back over both.
    # The line holds 5, a Tab and 6: two refused options, one read.
    ("Backspace over a Tab's blanks",
     ["5", TAB, RETROCESO, TAB, "6", ENTER]),
    ("ignored keys between digits: arrows, function and editing keys, Ctrl letters",
     ["1", tecla("ArrowUp"), "2", tecla("F1"), tecla("Control+a"), "3", tecla("ArrowLeft"),
      tecla("F4"), tecla("Home"), tecla("Delete"), tecla("PageDown"), tecla("Control+b"), "4",
      ENTER]),
    ("an accented letter, erased and typed again",
     ["é", RETROCESO, "é", "ñ", ENTER]),
    # 34 digits from column 46 fill the row to column 80; the 35th wraps to the next row.
    ("a line that wraps at column 80, and Backspace back across the wrap",
     texto("9" * 40) + [RETROCESO] * 8 + [ENTER]),
    # Eight empty lines take the cursor from row 17 down to row 25, each a read of its own;
    # there the 80th character scrolls the screen, and Backspace goes back onto the row the
    # text moved to; the Enter at row 25 scrolls once more.
    ("a line that scrolls at row 25, and Backspace back across the scroll",
     [ENTER] * 8 + texto("1234567890" * 8 + "12") + [RETROCESO] * 4 + [ENTER]),
    # The sum, with one row and two columns, all on one line: the counts are read from it
    # without waiting.
    ("several numbers on one line",
     texto("1 1 2") + [ENTER]),
    # The entry form's field at column 35 of row 18.
    ("at the entry form: two digits erased, then two numbers",
     texto("12") + [RETROCESO, RETROCESO] + texto("-1 2") + [ENTER]),
    # The first element of B was on that line; the second: the input ends, and the program.
    ("the second operand's field, erased, and the end of the input",
     texto("35") + [RETROCESO, RETROCESO, tecla("Control+z")]),
]


def teclas():
    """Every key of the table in order, each with the name of its sequence."""
    return [(nombre, k) for nombre, ks in SECUENCIAS for k in ks]


def bytes_de_todas():
    return b"".join(bytes_de_tecla(k) for _, k in teclas())
