// opciones.cpp: the real program's command line, as GNU programs have it. The program's own
// main has no command line and does not know its platform (consola/README.md), so this file,
// linked into the real program alone (as the test driver's conductor.cpp is into the
// driver), reads the arguments as glibc passes them to every initialisation function, before
// main; it never touches the terminal:
//
//   compu1                   the program, as always
//   compu1 --graba=FICHERO   the same, the run recorded in FICHERO (grabacion.h); also
//                            --graba FICHERO
//   compu1 --help            a short usage on standard output, status 0
//   compu1 --version         the version and the licence on standard output, status 0
//
// --help and --version speak the locale's language: Spanish where LC_ALL, LC_MESSAGES or
// LANG (the first one set) starts with "es", as the manual page does, English otherwise. An
// unknown option, an argument that is not one, or a recording that cannot be made is one
// line on standard error and status 2; a usage that cannot be written, too (as a failed
// write to the standard output always is).
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "capacidades.h"
#include "cp437.h"
#include "entorno.h"
#include "grabacion.h"
#include "plataforma.h"
#include "senales.h"

namespace consola {

namespace {

constexpr std::string_view Version = COMPU1_VERSION;

// The language of what the command line says: the first of the variables that is set.
bool en_espanol() {
  for (const char* nombre : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(nombre);
    if (v != nullptr && *v != '\0') return std::strncmp(v, "es", 2) == 0;
  }
  return false;
}

std::string ayuda(bool es) {
  if (es)
    return "Uso: compu1 [OPCIONES]\n"
           "Calculadora interactiva de matrices para una pantalla de texto de PC de 80×25:\n"
           "suma, resta, producto y transpuesta. Sin opciones empieza en esta terminal.\n"
           "\n"
           "      --graba=FICHERO  graba la sesión en FICHERO mientras transcurre, como\n"
           "                       asciicast (el formato de asciinema, versión 2)\n"
           "      --help           muestra esta ayuda y termina\n"
           "      --version        muestra la versión y termina\n"
           "\n"
           "Estado de salida: 0 tras la opción 0 del menú, 1 al acabarse la entrada,\n"
           "2 ante una línea de órdenes no válida o una salida que no se pudo escribir.\n"
           "Todo lo demás, en el manual: man compu1\n";
  return "Usage: compu1 [OPTION]...\n"
         "An interactive matrix calculator for an 80×25 PC text screen: sum, difference,\n"
         "product and transpose, in Spanish. With no option it starts in this terminal.\n"
         "\n"
         "      --graba=FILE  record the run in FILE as it goes, as an asciicast\n"
         "                    (asciinema's format, version 2)\n"
         "      --help        display this help and exit\n"
         "      --version     output version information and exit\n"
         "\n"
         "Exit status: 0 after option 0 of the menu, 1 when the input ends, 2 for a\n"
         "command line that is not valid or an output that could not be written.\n"
         "The manual page says the rest: man compu1\n";
}

// The holder, the year and the licence are debian/copyright's (the test reads it).
std::string version(bool es) {
  std::string v = "compu1 " + std::string(Version) + "\nCopyright 2026 Seed 456f670d maintainers\n";
  v += es ? "Aún no se ha concedido ninguna licencia para este programa: sus autores se reservan\n"
            "todos los derechos.\n"
          : "No licence has been granted for this program yet: all rights are reserved by its\n"
            "authors.\n";
  return v;
}

// A text of the program's (UTF-8) in the locale's character set.
std::string en_el_locale(std::string_view texto) {
  return en_juego(texto, juego_de_codeset(terminal::codeset_del_locale()));
}

// Writes texto on standard output and ends the program with status 0, or 2 when it could not
// be written (a full disk, a closed pipe), saying so. Nothing of the layer has started: no
// end of the program's is registered.
[[noreturn]] void imprime_y_sal(const std::string& texto) {
  if (terminal::escribe_todo(1, en_el_locale(texto))) std::_Exit(0);
  const int error = errno;
  terminal::escribe_todo(2, en_el_locale(mensaje_fallo_de_salida("", error)));
  std::_Exit(2);
}

// One line on standard error, and status 2.
[[noreturn]] void rechaza(const std::string& linea) {
  terminal::escribe_todo(2, en_el_locale(std::string(program_invocation_short_name) + ": " + linea + "\n"));
  std::_Exit(2);
}

[[noreturn]] void rechaza_con_ayuda(bool es, const std::string& que) {
  rechaza(que + (es ? "; pruebe 'compu1 --help' para más información."
                    : "; try 'compu1 --help' for more information."));
}

// The reason of an errno in the user's language, where the system has its messages.
std::string motivo(int error) {
  const locale_t idioma = newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(0));
  std::string m = idioma != static_cast<locale_t>(0) ? strerror_l(error, idioma) : std::strerror(error);
  if (idioma != static_cast<locale_t>(0)) freelocale(idioma);
  return m;
}

void lee_opciones(int argc, char** argv, char**) {
  const bool es = en_espanol();
  const char* grabacion = nullptr;
  bool opciones = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (opciones && a == "--") {
      opciones = false;
    } else if (opciones && a == "--help") {
      imprime_y_sal(ayuda(es));
    } else if (opciones && a == "--version") {
      imprime_y_sal(version(es));
    } else if (opciones && a.rfind("--graba=", 0) == 0) {
      grabacion = argv[i] + std::strlen("--graba=");
    } else if (opciones && a == "--graba") {
      if (i + 1 >= argc)
        rechaza_con_ayuda(es, es ? "la opción '--graba' necesita un fichero"
                                 : "option '--graba' requires a file");
      grabacion = argv[++i];
    } else if (opciones && a.size() > 1 && a[0] == '-') {
      rechaza_con_ayuda(es, (es ? "opción desconocida '" : "unrecognized option '") +
                                std::string(a) + "'");
    } else {
      rechaza_con_ayuda(es, (es ? "argumento de más '" : "extra argument '") + std::string(a) + "'");
    }
  }
  if (grabacion != nullptr && !terminal::abre_grabacion(grabacion)) {
    const int error = errno;
    rechaza((es ? "no se puede grabar en '" : "cannot record into '") + std::string(grabacion) +
            "': " + motivo(error));
  }
}

// Run by the C library with the program's arguments, before main.
[[gnu::used, gnu::section(".init_array")]] void (*const lee_al_empezar)(int, char**, char**) = lee_opciones;

}  // namespace

}  // namespace consola
