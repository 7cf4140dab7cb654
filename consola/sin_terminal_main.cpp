// sin_terminal_main.cpp: the test driver. Runs the program on the in-memory platform with the
// keys of a file (or of standard input) and prints every screen at each keyboard wait, the
// tones with their virtual times, and the last screen (with --pausas, a screen at every
// sleep too).
//
//   compu1_sin_terminal [--maquina] [--colores] [--pausas] [--cursor X,Y] [--salida FICHERO] [TECLAS]
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "sin_terminal.h"

int programa_principal();

namespace {

bool lee_fichero(std::FILE* f, std::string& destino) {
  char trozo[4096];
  std::size_t n;
  while ((n = std::fread(trozo, 1, sizeof trozo, f)) > 0) destino.append(trozo, n);
  return !std::ferror(f);
}

int uso() {
  std::fputs("uso: compu1_sin_terminal [--maquina] [--colores] [--pausas] [--cursor X,Y] [--salida FICHERO] "
             "[TECLAS]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  consola::OpcionesSinTerminal op;
  const char* fichero = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--maquina") == 0) {
      op.maquina = true;
    } else if (std::strcmp(a, "--colores") == 0) {
      op.colores = true;
    } else if (std::strcmp(a, "--pausas") == 0) {
      op.pausas = true;
    } else if (std::strcmp(a, "--cursor") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &op.cursor.x, &op.cursor.y) != 2) return uso();
    } else if (std::strcmp(a, "--salida") == 0 && i + 1 < argc) {
      op.salida = argv[++i];
    } else if (a[0] == '-' && a[1] != '\0') {
      return uso();
    } else if (fichero == nullptr) {
      fichero = a;
    } else {
      return uso();
    }
  }
  std::FILE* f = stdin;
  if (fichero != nullptr && std::strcmp(fichero, "-") != 0) {
    f = std::fopen(fichero, "rb");
    if (f == nullptr) {
      std::perror(fichero);
      return 2;
    }
  }
  if (!lee_fichero(f, op.teclas)) {
    std::perror(fichero != nullptr ? fichero : "stdin");
    return 2;
  }
  if (f != stdin) std::fclose(f);
  consola::configura_sin_terminal(op);
  return programa_principal();
}
