// constantes.cpp: writes, at build time, what the page's JavaScript needs of the console
// layer's constants, from their own headers, so that none is typed again there:
//   constantes_biblioteca.js  the read codes, as the library object $Compu1Constantes that
//                             the platform's half (teclas.js) uses;
//   constantes.js             the screen's size and the VGA's 16 colours, in the ANSI order
//                             a terminal's palette takes, as Compu1Pc for the page.
// Run under Node (built with Emscripten like the rest of the page): constantes DIR.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "codigos.h"
#include "cp437.h"
#include "pantalla.h"
#include "teclas.h"

namespace {

std::string hex(const consola::Rgb& c) {
  char b[8];
  std::snprintf(b, sizeof b, "#%02x%02x%02x", c.r, c.g, c.b);
  return b;
}

constexpr const char* Cabecera = "// Made by consola/web/constantes.cpp from the console layer's headers.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: constantes CARPETA\n";
    return 2;
  }
  const std::string carpeta = argv[1];
  std::ofstream biblioteca(carpeta + "/constantes_biblioteca.js");
  biblioteca << Cabecera << "mergeInto(LibraryManager.library, {$Compu1Constantes: {"
             << "FinDeEntrada: " << consola::FinDeEntrada << ", SinByte: " << consola::SinByte
             << ", Interrumpido: " << consola::Interrumpido << "}});\n";
  std::ofstream pagina(carpeta + "/constantes.js");
  pagina << Cabecera << "var Compu1Pc = {\n  columnas: " << consola::Columnas
         << ",\n  filas: " << consola::Filas << ",\n  // ANSI's 0-15 (black, red, green ...).\n"
         << "  colores: [";
  for (int ansi = 0; ansi < 16; ++ansi) {
    int pc = 0;
    while (consola::AnsiDePc[pc] != (ansi & 7)) ++pc;
    pagina << (ansi ? ", " : "") << "'" << hex(consola::ColoresVga[pc | (ansi & 8)]) << "'";
  }
  pagina << "],\n};\n";
  biblioteca.close();
  pagina.close();
  return biblioteca && pagina ? 0 : 1;
}
