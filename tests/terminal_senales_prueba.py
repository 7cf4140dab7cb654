"""The real terminal platform in a pseudo-terminal: the terminal is always given back.

terminal_ayuda runs on the real platform with a pseudo-terminal as its controlling terminal,
in the foreground as a shell would start it; its output goes through pyte. After Ctrl-C,
SIGTERM, SIGHUP, SIGQUIT, a crash and a normal end, `stty -g` reads as before the start, the
cursor is visible, colours are reset and the prompt's place is under the last text. A
stopped program gives the terminal back and takes it again, repainting, when continued;
a resize repaints the screen centred, or asks for a larger terminal.
"""
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_comun import Sesion, stty  # noqa: E402

AYUDA = os.environ.get("TERMINAL_AYUDA")


class Base(unittest.TestCase):
    def arranca(self, modo, **opciones):
        s = Sesion([AYUDA, "espera", modo], **opciones)
        self.addCleanup(s.cierra)
        return s

    def devuelta(self, s, fila_prompt):
        """The terminal was given back: its modes, a visible cursor, no colours, and the
        cursor at column 1 of the row for the shell's prompt."""
        self.assertEqual(stty(s.esclavo), s.modos_antes)
        self.assertFalse(s.pantalla.cursor.hidden)
        self.assertEqual((s.pantalla.cursor.attrs.fg, s.pantalla.cursor.attrs.bg), ("default", "default"))
        self.assertEqual((s.pantalla.cursor.x, s.pantalla.cursor.y + 1), (0, fila_prompt))


class Fin(Base):
    def test_cada_senal_de_fin_devuelve_la_terminal(self):
        casos = [
            ("Ctrl-C", lambda s: s.escribe(b"\x03"), signal.SIGINT),
            ("Ctrl-\\", lambda s: s.escribe(b"\x1c"), signal.SIGQUIT),
            ("SIGINT", lambda s: os.kill(s.pid, signal.SIGINT), signal.SIGINT),
            ("SIGTERM", lambda s: os.kill(s.pid, signal.SIGTERM), signal.SIGTERM),
            ("SIGHUP", lambda s: os.kill(s.pid, signal.SIGHUP), signal.SIGHUP),
        ]
        for modo in ("tecla", "retardo"):
            for nombre, envia, senal in casos:
                with self.subTest(modo=modo, senal=nombre):
                    s = self.arranca(modo)
                    self.assertTrue(s.muestra("Pulse q"), s.texto())
                    self.assertNotEqual(stty(s.esclavo), s.modos_antes)  # raw mode
                    inicio = time.monotonic()
                    envia(s)
                    self.assertEqual(s.termina(), 128 + senal)
                    # At once, even in the middle of a long wait.
                    self.assertLess(time.monotonic() - inicio, 1.5)
                    self.devuelta(s, 4)
                    # The last screen stays.
                    self.assertIn("Prueba de la terminal", s.fila(2))

    def test_las_teclas_no_leidas_no_quedan_para_el_shell(self):
        # Typed while the program reads nothing (a delay), then a signal: the shell that
        # reads the terminal next finds none of them. (Ctrl-C is not among the cases: the
        # terminal itself discards its input when it turns Ctrl-C into a signal.)
        for nombre, senal in (("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP),
                              ("SIGINT", signal.SIGINT), ("SIGQUIT", signal.SIGQUIT)):
            with self.subTest(senal=nombre):
                s = self.arranca("retardo")
                self.assertTrue(s.muestra("Pulse q"), s.texto())
                s.escribe(b"echo HOLA\r")
                s.bombea(0.2)
                os.kill(s.pid, senal)
                self.assertEqual(s.termina(), 128 + senal)
                self.devuelta(s, 4)
                self.assertEqual(s.entrada_pendiente(), b"")

    def test_un_fallo_devuelve_la_terminal(self):
        s = self.arranca("fallo")
        estado = s.termina()
        if estado in (1, 128 + signal.SIGABRT):
            # A sanitizer's build: the sanitizer reports the crash after the terminal was
            # given back (its report scrolls the screen), then exits or aborts.
            self.assertEqual(stty(s.esclavo), s.modos_antes)
            self.assertFalse(s.pantalla.cursor.hidden)
            return
        self.assertEqual(estado, 128 + signal.SIGSEGV)  # the signal's own default action
        self.devuelta(s, 4)
        self.assertIn("Prueba de la terminal", s.fila(2))

    def test_un_fin_normal_devuelve_la_terminal(self):
        s = self.arranca("tecla")
        self.assertTrue(s.muestra("Pulse q"))
        s.escribe(b"hola")
        self.assertTrue(s.muestra("Pulse q para terminar: hola"))
        s.escribe(b"q")
        self.assertEqual(s.termina(), 0)
        self.devuelta(s, 4)

    def test_ctrl_z_es_un_byte_y_no_detiene(self):
        s = self.arranca("tecla")
        self.assertTrue(s.muestra("Pulse q"))
        s.escribe(b"\x1a")  # the helper ends at Ctrl-Z, as the input does
        self.assertEqual(s.termina(), 0)
        self.devuelta(s, 4)


class Suspension(Base):
    def test_detenido_devuelve_la_terminal_y_al_seguir_repinta(self):
        for modo in ("tecla", "retardo"):
            with self.subTest(modo=modo):
                s = self.arranca(modo)
                self.assertTrue(s.muestra("Pulse q"))
                crudos = stty(s.esclavo)
                os.kill(s.pid, signal.SIGTSTP)
                self.assertTrue(s.bombea(2, lambda: s.estado() == "T"))
                self.assertEqual(stty(s.esclavo), s.modos_antes)
                self.assertFalse(s.pantalla.cursor.hidden)
                # The shell writes over the screen meanwhile.
                os.write(s.esclavo, b"\x1b[2J\x1b[H[1]+  Stopped\r\n$ fg\r\n")
                s.bombea(0.1)
                os.kill(s.pid, signal.SIGCONT)
                self.assertTrue(s.muestra("Prueba de la terminal"), s.texto())
                self.assertNotIn("Stopped", "".join(s.texto()))
                self.assertEqual(stty(s.esclavo), crudos)
                self.assertEqual((s.pantalla.cursor.x, s.pantalla.cursor.y), (25, 2))
                s.escribe(b"\x03")
                self.assertEqual(s.termina(), 128 + signal.SIGINT)
                self.devuelta(s, 4)


class Medida(Base):
    def test_un_cambio_de_medida_repinta_centrado_o_pide_sitio(self):
        for modo in ("tecla", "retardo"):
            with self.subTest(modo=modo):
                s = self.arranca(modo)
                self.assertTrue(s.muestra("Pulse q"))
                # Larger: the screen whole, centred, nothing stale around it.
                s.redimensiona(100, 30)
                self.assertTrue(s.bombea(2, lambda: "Prueba de la terminal" in s.fila(4)), s.texto())
                self.assertEqual(s.fila(4).index("Prueba"), 10 + 2)
                self.assertEqual(s.fila(1).strip(), "")
                self.assertEqual((s.pantalla.cursor.x, s.pantalla.cursor.y), (10 + 25, 2 + 2))
                # Smaller than 80x25: a message, and the program goes on.
                s.redimensiona(60, 20)
                self.assertTrue(s.muestra("80×25"), s.texto())
                # Large enough again: everything painted again.
                s.redimensiona(80, 25)
                self.assertTrue(s.bombea(2, lambda: "Prueba de la terminal" in s.fila(2)))
                self.assertNotIn("80×25", "".join(s.texto()))
                s.escribe(b"\x03")
                self.assertEqual(s.termina(), 128 + signal.SIGINT)
                self.devuelta(s, 4)

    def test_una_terminal_chica_al_empezar_pide_sitio(self):
        s = self.arranca("tecla", columnas=70, filas=20)
        self.assertTrue(s.muestra("80×25"))
        s.redimensiona(80, 25)
        self.assertTrue(s.muestra("Prueba de la terminal"))
        s.escribe(b"q")
        self.assertEqual(s.termina(), 0)
        self.devuelta(s, 4)


class Teletipo(Base):
    def test_el_primer_texto_cae_en_el_cursor_del_shell_y_desplaza_sus_lineas(self):
        antes = b"".join(b"linea %d\r\n" % i for i in range(1, 25))  # the cursor on row 25
        for contesta in (None, b"\x1b[25;1R"):
            with self.subTest(contesta=contesta):
                s = self.arranca("banner", antes=antes, contesta=contesta)
                self.assertTrue(s.muestra("\u263b" * 5), s.texto())
                # The shell's lines scrolled up: the banner's rows came in below them.
                self.assertEqual(s.fila(22).rstrip(), "linea 24")
                self.assertEqual(s.fila(23).rstrip(), "\t   Programa de prueba".expandtabs())
                self.assertEqual(s.fila(25).rstrip(), " " * 8 + "\u263b" * 5)
                s.escribe(b"q")
                self.assertEqual(s.termina(), 0)
                # The prompt comes under the faces: one more row scrolled in.
                self.assertEqual(s.fila(24).rstrip(), " " * 8 + "\u263b" * 5)
                self.devuelta(s, 25)

    def test_las_teclas_llegadas_con_la_respuesta_del_cursor_se_guardan(self):
        s = self.arranca("banner", contesta=b"ab\x1b[1;1R")
        self.assertTrue(s.muestra("\u263b" * 5 + "ab"), s.texto())
        s.escribe(b"q")
        self.assertEqual(s.termina(), 0)
        self.devuelta(s, 4)


class Redireccion(Base):
    def test_la_salida_redirigida_dibuja_en_la_terminal_de_control(self):
        with open(os.devnull, "wb") as nulo:
            s = self.arranca("tecla", salida=nulo.fileno())
            self.assertTrue(s.muestra("Pulse q"))
            s.escribe(b"q")
            self.assertEqual(s.termina(), 0)
            self.devuelta(s, 4)

    def test_la_entrada_que_no_es_terminal_se_lee_tal_cual_hasta_su_fin(self):
        lector, escritor = os.pipe()
        os.write(escritor, b"xyz")
        os.close(escritor)
        s = self.arranca("tecla", entrada=lector)
        os.close(lector)
        self.assertEqual(s.termina(), 0)  # the end of the pipe ends the input
        self.assertIn("Pulse q para terminar: xyz", s.fila(3))
        self.devuelta(s, 4)


if __name__ == "__main__":
    if not AYUDA:
        sys.exit("TERMINAL_AYUDA no está definida (la ruta de terminal_ayuda)")
    unittest.main()
