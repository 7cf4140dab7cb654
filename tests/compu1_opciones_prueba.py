"""The real program's command line: --help and --version, an unknown option or argument, a
recording that cannot be made.

- --help speaks the locale's language (the first of LC_ALL, LC_MESSAGES, LANG that is set:
  Spanish where it starts with "es"), --version gives the project's version and the
  package's copyright holder; both on standard output, status 0, nothing on standard error.
- A command line that is not valid is one line on standard error naming what was wrong,
  status 2, nothing on standard output.
- In a terminal, none of them touches it: what the terminal gets is the text alone (no
  escape sequence), and its modes are as they were.
- help2man (Debian's help2man) makes a manual page of --help and --version that formats
  without a warning, with the three options in it.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

AQUI = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, AQUI)
from omision import omite  # noqa: E402
from pty_comun import COMPU1, Sesion, stty  # noqa: E402

RAIZ = os.path.dirname(AQUI)
with open(os.path.join(RAIZ, "CMakeLists.txt"), encoding="utf-8") as f:
    VERSION = re.search(r"project\(compu1 VERSION ([0-9.]+)", f.read()).group(1)
SIN_IDIOMA = {"LC_ALL": None, "LC_MESSAGES": None, "LANG": None, "LANGUAGE": None}


def corre(*argumentos, entorno=None):
    """The program with these arguments, its standard streams pipes: (status, out, err)."""
    env = {k: v for k, v in os.environ.items() if k not in SIN_IDIOMA}
    env.update({k: v for k, v in (entorno or {}).items() if v is not None})
    env.setdefault("LANG", "C.UTF-8")
    r = subprocess.run([COMPU1, *argumentos], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=env, timeout=10)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


class AyudaYVersion(unittest.TestCase):
    def test_la_ayuda_en_el_idioma_del_locale(self):
        casos = [
            ({"LANG": "C.UTF-8"}, "Usage: compu1 [OPTION]..."),
            ({"LANG": "es_ES.UTF-8"}, "Uso: compu1 [OPCIONES]"),
            ({"LANG": "es"}, "Uso: compu1 [OPCIONES]"),
            # The first that is set decides, even when it is not Spanish.
            ({"LC_ALL": "C", "LANG": "es_ES.UTF-8"}, "Usage: compu1 [OPTION]..."),
            ({"LC_MESSAGES": "es_MX.UTF-8", "LANG": "en_US.UTF-8"}, "Uso: compu1 [OPCIONES]"),
            ({"LC_ALL": "", "LC_MESSAGES": "", "LANG": "es_AR"}, "Uso: compu1 [OPCIONES]"),
            ({"LANG": "et_EE.UTF-8"}, "Usage: compu1 [OPTION]..."),
        ]
        for entorno, primera in casos:
            with self.subTest(entorno=entorno):
                estado, salida, error = corre("--help", entorno=entorno)
                self.assertEqual((estado, error), (0, ""))
                self.assertEqual(salida.split("\n")[0], primera)
                for opcion in ("--graba=", "--help", "--version"):
                    self.assertIn("      " + opcion, salida)

    def test_la_version_y_el_titular_del_paquete(self):
        with open(os.path.join(RAIZ, "debian", "copyright"), encoding="utf-8") as f:
            titulares = f.read()
        for idioma in ("C.UTF-8", "es_ES.UTF-8"):
            with self.subTest(idioma=idioma):
                estado, salida, error = corre("--version", entorno={"LANG": idioma})
                self.assertEqual((estado, error), (0, ""))
                lineas = salida.split("\n")
                self.assertEqual(lineas[0], "compu1 " + VERSION)
                self.assertTrue(lineas[1].startswith("Copyright "))
                self.assertIn("Copyright: " + lineas[1][len("Copyright "):] + " <", titulares)
        # In English, the licence is the copyright file's own words.
        licencia = re.search(r"\nLicense: all-rights-reserved\n((?: .*\n)+)", titulares).group(1)
        estado, salida, _ = corre("--version", entorno={"LANG": "C.UTF-8"})
        self.assertEqual(" ".join(salida.split("\n", 2)[2].split()), " ".join(licencia.split()))

    def test_la_primera_opcion_que_termina_manda(self):
        with tempfile.TemporaryDirectory() as carpeta:
            ruta = os.path.join(carpeta, "no.cast")
            estado, salida, _ = corre("--graba=" + ruta, "--help", "--desconocida")
            self.assertEqual(estado, 0)
            self.assertTrue(salida.startswith("Usage:"))
            self.assertFalse(os.path.exists(ruta), "--help no debe crear la grabación")

    def test_la_ayuda_que_no_se_puede_escribir(self):
        with open("/dev/full", "wb") as lleno:
            r = subprocess.run([COMPU1, "--help"], stdout=lleno, stderr=subprocess.PIPE, timeout=10)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.decode("utf-8").count("\n"), 1)


class LineaNoValida(unittest.TestCase):
    def test_una_linea_en_el_error_y_estado_2(self):
        with tempfile.TemporaryDirectory() as carpeta:
            casos = [
                (["--foo"], "'--foo'", True),
                (["-h"], "'-h'", True),
                (["--help=si"], "'--help=si'", True),
                (["de_mas"], "'de_mas'", True),
                (["--", "--help"], "'--help'", True),
                (["--graba"], "'--graba'", True),
                # A recording that cannot be made: a folder, a path through nothing.
                (["--graba", carpeta], carpeta, False),
                (["--graba=" + os.path.join(carpeta, "no", "f.cast")], os.path.join(carpeta, "no"), False),
            ]
            for argumentos, nombrado, con_ayuda in casos:
                for idioma in ("C.UTF-8", "es_ES.UTF-8"):
                    with self.subTest(argumentos=argumentos, idioma=idioma):
                        estado, salida, error = corre(*argumentos, entorno={"LANG": idioma})
                        self.assertEqual((estado, salida), (2, ""))
                        self.assertEqual(error.count("\n"), 1, error)
                        self.assertTrue(error.startswith("compu1: ") and error.endswith("\n"), error)
                        self.assertIn(nombrado, error)
                        self.assertEqual("'compu1 --help'" in error, con_ayuda, error)
            self.assertEqual(os.listdir(carpeta), [])


class SinTocarLaTerminal(unittest.TestCase):
    def test_en_una_terminal_solo_el_texto(self):
        with tempfile.TemporaryDirectory() as carpeta:
            casos = [(["--help"], 0), (["--version"], 0), (["--foo"], 2), (["--graba", carpeta], 2)]
            for argumentos, esperado in casos:
                with self.subTest(argumentos=argumentos):
                    _, salida, error = corre(*argumentos)
                    s = Sesion([COMPU1, *argumentos], sana=True)
                    try:
                        estado = s.termina(10)
                        self.assertEqual(estado, esperado)
                        self.assertEqual(stty(s.esclavo), s.modos_antes)
                        # The terminal turns each line end into CR LF, as for any program.
                        self.assertEqual(bytes(s.recibido), (salida + error).replace("\n", "\r\n").encode("utf-8"))
                    finally:
                        s.cierra()


class Help2man(unittest.TestCase):
    def test_help2man_hace_una_pagina_que_se_lee(self):
        if subprocess.run(["sh", "-c", "command -v help2man"], stdout=subprocess.DEVNULL).returncode != 0:
            omite("falta help2man (el paquete help2man de Debian)")
        with tempfile.TemporaryDirectory() as carpeta:
            pagina = os.path.join(carpeta, "compu1.1")
            subprocess.run(["help2man", "--no-info", "--output", pagina, COMPU1], check=True, timeout=30)
            with open(pagina, encoding="utf-8") as f:
                texto = f.read()
            self.assertIn('"compu1 %s"' % VERSION, texto)
            for opcion in (r"\fB\-\-graba\fR=\fI\,FILE\/\fR", r"\fB\-\-help\fR", r"\fB\-\-version\fR"):
                self.assertIn(opcion, texto)
            self.assertIn("Copyright 2026", texto)
            revisa = subprocess.run(["sh", os.path.join(RAIZ, "man", "revisa"), pagina],
                                    stdout=subprocess.PIPE, timeout=30)
            if revisa.returncode == 77:
                omite(revisa.stdout.decode().strip())
            self.assertEqual(revisa.returncode, 0, revisa.stdout.decode())


if __name__ == "__main__":
    if not COMPU1:
        sys.exit("COMPU1 debe dar la ruta del programa")
    unittest.main()
