// terminal_ayuda: a small program for the terminal tests written in Python.
//
//   terminal_ayuda pinta ANCHO ALTO DIRECTO SEMILLA
//     Draws scenes on a screen model and writes, to the standard output, each frame that the
//     renderer makes for a terminal of ANCHO x ALTO (24-bit colours when DIRECTO is 1),
//     followed at checkpoints by the model itself, for a terminal emulator to compare:
//       'F' u32 length, the frame's bytes
//       'M' kind ('T': characters only, teletype; 'C': cells and colours), 2000 x (byte,
//           attribute), and the model's cursor column and row as the last frame left it
//           (a gotoxy alone sends nothing: the cursor goes there at the next write or wait)
//     The scenes: teletype text; a screen of every byte in every colour pair; incremental
//     writes of both kinds, a scroll, clears; then SEMILLA's run of random operations.
//
//   terminal_ayuda espera MODO
//     Runs on the real terminal platform: draws a screen (a clear in white on blue and two
//     rows of text) and then, by MODO: "tecla" echoes keys until q (or the end of the input)
//     and ends normally; "retardo" waits 30 s in delays of 100 ms; "banner" writes teletype
//     text and then waits for keys as "tecla" does; "fallo" crashes after drawing.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "pantalla.h"
#include "plataforma.h"
#include "render.h"

using namespace consola;

namespace {

void escribe(const void* datos, std::size_t n) { std::fwrite(datos, 1, n, stdout); }

class Pintor {
 public:
  Pintor(int ancho, int alto, bool directo) : r_(ancho, alto, directo) {}

  void marco(std::string_view plano = {}) {
    envia(r_.muestra(p_, p_.toma_cambios(), plano));
    cursor_ = p_.cursor();
  }
  void envia(const std::string& m) {
    const char f = 'F';
    const std::uint32_t n = static_cast<std::uint32_t>(m.size());
    escribe(&f, 1);
    escribe(&n, 4);
    escribe(m.data(), m.size());
  }
  // A checkpoint is a wait: the cursor goes where the model's is (the cells are there already).
  void comprueba(char tipo) {
    espera();
    const char c[2] = {'M', tipo};
    escribe(c, 2);
    for (int y = 1; y <= Filas; ++y)
      for (int x = 1; x <= Columnas; ++x) {
        const Celda& k = p_.celda(x, y);
        escribe(&k.caracter, 1);
        escribe(&k.atributo, 1);
      }
    const unsigned char cur[2] = {static_cast<unsigned char>(cursor_.x),
                                  static_cast<unsigned char>(cursor_.y)};
    escribe(cur, 2);
  }
  // What a wait sends: the cursor where the model's is.
  void espera() {
    envia(r_.actualiza(p_));
    cursor_ = p_.cursor();
  }
  void plano(std::string_view t) {
    p_.escribe_plano(t);
    marco(t);
  }
  void atributo(std::string_view t) {
    p_.escribe_atributo(t);
    marco();
  }
  Pantalla& p() { return p_; }

 private:
  Pantalla p_;
  RenderTerminal r_;
  Posicion cursor_{};
};

std::string byte(int b) { return std::string(1, static_cast<char>(b)); }

void escenas(Pintor& t, unsigned semilla) {
  Pantalla& p = t.p();
  // Teletype text, as the banner writes it, with the pictures of some control codes.
  t.plano("\t   Programa\r\n\r\n");
  t.plano("\x01\x02\x03\x1b\x7f\xfe\xb0\xb1 fin");
  t.comprueba('T');

  // Every byte a write can put into a cell, in every pair of colours.
  p.textcolor(15);
  p.textbackground(1);
  p.clrscr();
  t.marco();
  t.comprueba('C');
  for (int i = 0; i < Columnas * Filas - 1; ++i) {
    p.gotoxy(i % Columnas + 1, i / Columnas + 1);
    p.textcolor(i & 15);
    p.textbackground((i >> 4) & 7);
    const int b = i & 255;
    // BEL, BS, LF and CR act instead of taking a cell.
    if (b == 7 || b == 8 || b == 10 || b == 13) continue;
    t.atributo(byte(b));
  }
  t.comprueba('C');

  // Plain writes keep the colours already there; an attribute write gives its own.
  p.gotoxy(10, 3);
  t.plano("texto plano");
  p.gotoxy(10, 4);
  p.textcolor(14);
  p.textbackground(1);
  t.atributo("texto con atributo");
  t.comprueba('C');
  p.gotoxy(1, 20);
  t.plano("\tuno\r\n\tdos");
  t.comprueba('C');
  // A write into (80, 25) scrolls the whole screen.
  p.gotoxy(79, 25);
  t.atributo("ab");
  t.comprueba('C');
  p.textcolor(7);
  p.textbackground(0);
  p.clrscr();
  t.marco();
  t.atributo("adios\r\nhasta luego");
  t.comprueba('C');

  // Random operations, with a check after each.
  std::mt19937 azar(semilla);
  auto entre = [&azar](int a, int b) { return std::uniform_int_distribution<int>(a, b)(azar); };
  for (int i = 0; i < 400; ++i) {
    const int que = entre(0, 99);
    if (que < 25) {
      p.gotoxy(entre(0, 81), entre(0, 26));  // some positions off the screen: ignored
      // A gotoxy alone sends nothing; then a write, a wait, or neither yet.
      const int luego = entre(0, 3);
      if (luego == 1) t.espera();
      if (luego >= 2) t.marco();
    } else if (que < 35) {
      p.textcolor(entre(0, 15));
      p.textbackground(entre(0, 7));
    } else if (que < 60) {
      std::string s;
      for (int n = entre(1, 12); n > 0; --n)
        s += byte(entre(0, 3) == 0 ? entre(0, 255) : entre('a', 'z'));
      t.atributo(s);
    } else if (que < 97) {
      std::string s;
      for (int n = entre(1, 12); n > 0; --n)
        s += byte(entre(0, 3) == 0 ? entre(0, 255) : entre('A', 'Z'));
      t.plano(s);
    } else {
      p.clrscr();
      t.marco();
    }
    t.comprueba('C');
  }
}

// ---- On the real platform ------------------------------------------------------------------

Pantalla pantalla_propia;

void muestra(std::string_view plano = {}) {
  plataforma().muestra(pantalla_propia, pantalla_propia.toma_cambios(), plano);
}

void escribe_plano(std::string_view t) {
  pantalla_propia.escribe_plano(t);
  muestra(t);
}

void dibuja() {
  Pantalla& p = pantalla_propia;
  p.textcolor(15);
  p.textbackground(1);
  p.clrscr();
  muestra();
  p.gotoxy(3, 2);
  p.escribe_atributo("Prueba de la terminal");
  muestra();
  p.gotoxy(3, 3);
  p.textcolor(14);
  p.escribe_atributo("Pulse q para terminar: ");
  muestra();
}

int teclas() {
  Plataforma& pl = plataforma();
  for (;;) {
    pl.antes_de_esperar(pantalla_propia);
    const int b = pl.lee_byte(-1);
    if (b == FinDeEntrada || b == 'q') return 0;
    if (b == 0x1A) return 0;  // Ctrl-Z: the end of the input
    if (b >= 0x20) escribe_plano(byte(b));
  }
}

int espera(const char* modo) {
  Plataforma& pl = plataforma();
  pantalla_propia.situa_inicio(pl.cursor_inicial(), pl.atributo_inicial());
  pantalla_propia.toma_cambios();
  if (std::strcmp(modo, "banner") == 0) {
    escribe_plano("\t   Programa de prueba\r\n\r\n\t");
    for (int i = 0; i < 5; ++i) {
      escribe_plano("\x02");
      pl.antes_de_esperar(pantalla_propia);
      pl.delay(20);
    }
    return teclas();
  }
  dibuja();
  if (std::strcmp(modo, "retardo") == 0) {
    for (int i = 0; i < 300; ++i) {
      pl.antes_de_esperar(pantalla_propia);
      pl.delay(100);
    }
    return 0;
  }
  if (std::strcmp(modo, "fallo") == 0) {
    pl.antes_de_esperar(pantalla_propia);
    pl.delay(200);
    // A real crash: a write to a page that may not be touched (SIGSEGV), which no sanitizer
    // catches first.
    void* pagina = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(pagina) = 1;
    return 3;
  }
  return teclas();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "pinta") == 0) {
    Pintor t(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]) != 0);
    escenas(t, static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "espera") == 0) {
    const int r = espera(argv[2]);
    termina_programa();
    return r;
  }
  std::fprintf(stderr, "uso: terminal_ayuda pinta ANCHO ALTO DIRECTO SEMILLA | espera MODO\n");
  return 2;
}
