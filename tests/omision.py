"""How a test that cannot run here ends.

On a developer's machine that lacks a part (a browser, a sound server, the terminal
emulator), the test is skipped: it exits with 77, which ctest reports as skipped, saying what
is missing. Under CI (the environment's CI=true, as CI and .ci/run set it), where every part
is installed first, a missing part can only mean that something is broken: the test fails
instead, saying the same.

Not a test itself; the scripts import it from their own folder.
"""

import os
import sys


def en_ci():
    """True under CI, where no test may be skipped for want of a part."""
    return os.environ.get("CI", "").lower() in ("true", "1", "yes")


def omite(razon):
    """Ends the script: skipped (77) saying why, or, under CI, failed (1) saying why."""
    sys.stdout.flush()
    if en_ci():
        print("FALLA: en CI no se omite ninguna prueba, y aquí falta algo: " + razon)
        sys.exit(1)
    print("se omite: " + razon)
    sys.exit(77)
