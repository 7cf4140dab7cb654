// The whole program, run by the test driver on the in-memory platform: a script of keys in,
// every screen at each keyboard wait (cell by cell, with colours and cursor), the speaker's
// tones on virtual time, and the exit status out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cp437.h"
#include "guion_altavoz.h"

namespace {

/*** The driver, run as a child process *******************************************************/

struct Celda {
  unsigned char caracter = 0;
  unsigned char atributo = 0;
};

// One screen as the driver printed it.
struct Pantalla {
  int n = 0;
  std::string motivo;  // "teclado" (a keyboard line is about to be read), "pausa" or "fin"
  long long t_ms = 0;
  int cx = 0, cy = 0;
  int atributo = 0;  // the current text attribute
  std::array<std::array<Celda, 80>, 25> celdas{};

  const Celda& en(int x, int y) const { return celdas[y - 1][x - 1]; }
  // The glyphs of `largo` cells from (x, y), in UTF-8.
  std::string texto(int x, int y, int largo) const {
    std::string s;
    for (int i = 0; i < largo; ++i) s += consola::glifo_utf8(en(x + i, y).caracter);
    return s;
  }
  std::string fila(int y) const { return texto(1, y, 80); }
  // The colours of `largo` cells from (x, y), one letter per cell (see codigo).
  std::string colores(int x, int y, int largo) const;
  std::string colores_fila(int y) const { return colores(1, y, 80); }
  bool mismas_celdas(const Pantalla& o) const {
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x)
        if (en(x, y).caracter != o.en(x, y).caracter || en(x, y).atributo != o.en(x, y).atributo)
          return false;
    return cx == o.cx && cy == o.cy;
  }
};

// The attributes that the program uses, as letters: B white on blue, g light grey on blue,
// v green on blue (shadows, captions), a yellow on blue (titles), n the start-up light grey
// on black; anything else is '?'.
char codigo(unsigned a) {
  switch (a) {
    case 0x1F: return 'B';
    case 0x17: return 'g';
    case 0x12: return 'v';
    case 0x1E: return 'a';
    case 0x07: return 'n';
    default: return '?';
  }
}

std::string Pantalla::colores(int x, int y, int largo) const {
  std::string s;
  for (int i = 0; i < largo; ++i) s += codigo(en(x + i, y).atributo);
  return s;
}

// One event of the speaker: a tone of hz from t_ms on, or silence (hz 0).
struct Tono {
  long long t_ms;
  double hz;
};

struct Corrida {
  std::vector<Pantalla> pantallas;  // in order; the last is the "fin" screen
  std::vector<Tono> tonos;
  int estado = -1;                  // the exit status

  // The screens at keyboard waits (every one but the last).
  int esperas() const { return static_cast<int>(pantallas.size()) - 1; }
  const Pantalla& fin() const { return pantallas.back(); }
  // The first screen at a keyboard wait with the cursor at (x, y), from index desde on.
  int busca(int x, int y, int desde = 0) const {
    for (int i = desde; i < esperas(); ++i)
      if (pantallas[i].cx == x && pantallas[i].cy == y) return i;
    return -1;
  }
  // The tones (not the silences) of hz, within 0.5 Hz; with a duration, only those that
  // sounded that long (the exit sweep passes through 850, 800 and 900 Hz for 5 ms each).
  std::vector<Tono> de(double hz, long long ms = -1) const {
    std::vector<Tono> v;
    for (std::size_t i = 0; i < tonos.size(); ++i) {
      const Tono& t = tonos[i];
      if (t.hz <= 0 || std::fabs(t.hz - hz) >= 0.5) continue;
      if (ms >= 0 && (i + 1 >= tonos.size() || tonos[i + 1].t_ms - t.t_ms != ms)) continue;
      v.push_back(t);
    }
    return v;
  }
  // When the tone that started at t stopped (the next event after it), or -1.
  long long fin_de_tono(long long t) const {
    for (std::size_t i = 0; i + 1 < tonos.size(); ++i)
      if (tonos[i].t_ms == t && tonos[i].hz > 0) return tonos[i + 1].t_ms;
    return -1;
  }
};

// The pitch the speaker really gives for f: the timer's 1193181 Hz divided by a whole number.
double real(unsigned f) { return 1193181.0 / (1193181 / f); }

void lee_pantalla(std::istringstream& in, const std::string& cabecera, Pantalla& p) {
  std::istringstream c(cabecera);
  std::string palabra, atr;
  c >> palabra >> p.n >> p.motivo >> p.t_ms >> p.cx >> p.cy >> atr;
  p.atributo = std::stoi(atr, nullptr, 16);
  for (int y = 0; y < 25; ++y) {
    std::string fila;
    std::getline(in, fila);
    if (fila.size() < 320) throw std::runtime_error("short screen row");
    for (int x = 0; x < 80; ++x) {
      p.celdas[y][x].caracter = static_cast<unsigned char>(std::stoi(fila.substr(4 * x, 2), nullptr, 16));
      p.celdas[y][x].atributo = static_cast<unsigned char>(std::stoi(fila.substr(4 * x + 2, 2), nullptr, 16));
    }
  }
}

// Runs the driver on the keys (bytes as typed), with extra options before the key file.
Corrida corre(const std::string& teclas, const std::string& opciones = "") {
  char nombre[] = "/tmp/compu1_teclas_XXXXXX";
  const int fd = mkstemp(nombre);
  if (fd < 0) throw std::runtime_error("mkstemp");
  if (write(fd, teclas.data(), teclas.size()) != static_cast<ssize_t>(teclas.size()))
    throw std::runtime_error("write");
  close(fd);
  // The timeout guards against a program that spins instead of ending.
  const std::string orden = std::string("timeout 60 '") + COMPU1_SIN_TERMINAL + "' --maquina " +
                            opciones + " " + nombre;
  std::FILE* tubo = popen(orden.c_str(), "r");
  if (tubo == nullptr) throw std::runtime_error("popen");
  std::string todo;
  char trozo[65536];
  std::size_t n;
  while ((n = std::fread(trozo, 1, sizeof trozo, tubo)) > 0) todo.append(trozo, n);
  const int estado = pclose(tubo);
  unlink(nombre);

  Corrida r;
  r.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  std::istringstream in(todo);
  std::string linea;
  while (std::getline(in, linea)) {
    std::istringstream l(linea);
    std::string palabra;
    l >> palabra;
    if (palabra == "tono") {
      Tono t{};
      l >> t.t_ms >> t.hz;
      r.tonos.push_back(t);
    } else if (palabra == "silencio") {
      Tono t{};
      l >> t.t_ms;
      r.tonos.push_back(t);
    } else if (palabra == "pantalla") {
      r.pantallas.emplace_back();
      lee_pantalla(in, linea, r.pantallas.back());
    }
  }
  if (r.pantallas.empty()) throw std::runtime_error("the driver printed no screen");
  return r;
}

// A glyph n times (UTF-8).
std::string r(const char* glifo, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glifo;
  return s;
}
std::string r(char c, int n) { return std::string(n, c); }
std::string blancos(int n) { return std::string(n, ' '); }

// The rows that the title screen leaves at the bottom of the screen, which no operation but
// the caption window and the exit prompt touches.
const std::string FilaNombre = r("░", 38) + "│Programador:Ximeno Quártaval Peréndel│" + r("░", 3);
const std::string ColoresNombre = r('B', 39) + "B" + r('g', 11) + r('B', 25) + "B" + "vvB";

/*** Title screen and menu ********************************************************************/

// The first screen the user can answer: the finished title screen with the menu, every cell.
TEST(Portada, PortadaYMenuCeldaACelda) {
  const Corrida c = corre("0\n");
  const Pantalla& p = c.pantallas.at(0);
  const std::array<std::string, 25> filas = {
      r("░", 80),
      r("░", 7) + "┌" + r("─", 61) + "┐" + r("░", 10),
      r("░", 7) + "│ Quorvanel Belandrio de las Vastenas Orlimbrea del Paxtoneca │" + r("░", 10),
      r("░", 7) + "│" + blancos(23) + "Puerto de Ilvané" + blancos(22) + "│" + r("░", 10),
      r("░", 7) + "│" + blancos(16) + "Programa que Opera con Matrices" + blancos(14) + "│" + r("░", 10),
      r("░", 7) + "└" + r("─", 61) + "┘" + r("░", 10),
      r("░", 80),
      r("░", 80),
      r("░", 26) + "┌── Menu " + r("─", 13) + "┐" + r("░", 31),
      r("░", 26) + "│" + blancos(21) + "│" + r("░", 31),
      r("░", 26) + "│  1) Suma" + blancos(12) + "│" + r("░", 31),
      r("░", 26) + "│  2) Resta" + blancos(11) + "│" + r("░", 31),
      r("░", 26) + "│  3) Multiplicacion  │" + r("░", 31),
      r("░", 26) + "│  4) Transpuesta" + blancos(5) + "│" + r("░", 31),
      r("░", 26) + "│  0) Salir" + blancos(11) + "│" + r("░", 31),
      r("░", 26) + "│" + blancos(21) + "│" + r("░", 31),
      r("░", 26) + "│Seleccione Opcion:   │" + r("░", 31),
      r("░", 26) + "└" + r("─", 21) + "┘" + r("░", 31),
      r("░", 80),
      r("░", 80),
      r("░", 80),
      r("░", 38) + "┌" + r("─", 37) + "┐" + r("░", 3),
      FilaNombre,
      r("░", 38) + "└" + r("─", 37) + "┘" + r("░", 3),
      r("░", 79) + " ",
  };
  // Shadows: header window in columns 71-72 of rows 3-6 and 11-72 of row 7; menu in 50-51
  // of rows 10-18 and 30-51 of row 19; programmer's box in 78-79 of rows 23-24, 42-79 of 25.
  const std::string menu_vacia = r('B', 49) + "vv" + r('B', 29);
  const std::string menu_item = r('B', 29);
  const std::array<std::string, 25> colores = {
      r('B', 80),
      r('B', 80),
      r('B', 10) + r('g', 8) + "BB" + r('g', 15) + "BB" + r('g', 7) + "BB" + r('g', 12) + "BB" +
          r('g', 8) + "BB" + "vv" + r('B', 8),
      r('B', 32) + r('g', 8) + "BB" + r('g', 5) + r('B', 23) + "vv" + r('B', 8),
      r('B', 24) + r('g', 31) + r('B', 15) + "vv" + r('B', 8),
      r('B', 70) + "vv" + r('B', 8),
      r('B', 10) + r('v', 62) + r('B', 8),
      r('B', 80),
      r('B', 29) + r('a', 6) + r('B', 45),
      menu_vacia,
      menu_item + r('g', 7) + r('B', 13) + "vv" + r('B', 29),
      menu_item + r('g', 8) + r('B', 12) + "vv" + r('B', 29),
      menu_item + r('g', 17) + r('B', 3) + "vv" + r('B', 29),
      menu_item + r('g', 14) + r('B', 6) + "vv" + r('B', 29),
      menu_item + r('g', 8) + r('B', 12) + "vv" + r('B', 29),
      menu_vacia,
      r('B', 27) + r('g', 18) + r('B', 4) + "vv" + r('B', 29),
      menu_vacia,
      r('B', 29) + r('v', 22) + r('B', 29),
      r('B', 80),
      r('B', 80),
      r('B', 80),
      ColoresNombre,
      r('B', 77) + "vvB",
      r('B', 41) + r('v', 38) + "B",
  };
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(p.fila(y), filas[y - 1]) << "row " << y;
    EXPECT_EQ(p.colores_fila(y), colores[y - 1]) << "row " << y;
  }
  EXPECT_EQ(p.cx, 46);
  EXPECT_EQ(p.cy, 17);
  EXPECT_EQ(p.atributo, 0x17);
  EXPECT_EQ(p.t_ms, 19475);  // the banner's 17.5 s and the name's 1.975 s
}

// After an operation the whole title screen is drawn again, identical to the first, with the
// name typed out again.
TEST(Portada, SeVuelveAPintarTrasUnaOperacion) {
  const Corrida c = corre("1\n1\n1\n5\n3\nS\n0\n");
  const int exit_prompt = c.busca(24, 22);
  ASSERT_GE(exit_prompt, 0);
  const Pantalla& otra = c.pantallas.at(exit_prompt + 1);
  EXPECT_TRUE(otra.mismas_celdas(c.pantallas[0]));
  EXPECT_EQ(c.de(real(100)).size(), 2u * 25 + 1);  // two names, one display tick
  ASSERT_EQ(c.de(real(850), 100).size(), 2u);
  EXPECT_EQ(otra.t_ms - c.de(real(850), 100)[1].t_ms, 100);
}

// The banner, written once at the cursor the program found, before anything is cleared: with
// the standard output not being the console its bytes go to the file, line ends as CR LF.
TEST(Portada, BytesYDuracionDelLetrero) {
  char nombre[] = "/tmp/compu1_salida_XXXXXX";
  const int fd = mkstemp(nombre);
  ASSERT_GE(fd, 0);
  close(fd);
  const Corrida c = corre("0\n", std::string("--salida ") + nombre);
  std::FILE* f = std::fopen(nombre, "rb");
  ASSERT_NE(f, nullptr);
  std::string salida;
  char trozo[4096];
  std::size_t n;
  while ((n = std::fread(trozo, 1, sizeof trozo, f)) > 0) salida.append(trozo, n);
  std::fclose(f);
  unlink(nombre);
  const std::string pancarta = "\t             Programa Quelvaro\r\n\r\n"
                               "\t                        (Ver. 001)\r\n\r\n"
                               "\t       Hecho en MEXICO                   por: ZR904415.\r\n\t" +
                               std::string(66, '\x02') + "\xB0";  // then the title's backdrop
  EXPECT_EQ(salida.substr(0, pancarta.size()), pancarta);
  EXPECT_EQ(salida.substr(salida.size() - 24), "   Quelvaro.\r\n\t(Ver.001)");
  EXPECT_EQ(c.estado, 0);
  // 500 + 500 + 66 x 250 ms, then the name's first tick.
  ASSERT_FALSE(c.tonos.empty());
  EXPECT_EQ(c.tonos[0].t_ms, 17500);
}

// The name: 25 ticks of 100 Hz, each 50 ms and followed by 25 ms of silence, then 100 ms of
// 850 Hz; the speaker is silent when the menu is drawn.
// A redirected standard output that refuses what is written: the screens go on as before, the
// end says so on the standard error in one line, and the status is 2, after option 0 as
// after the end of the input.
TEST(Portada, UnaSalidaQueFallaSeDiceYDaEstado2) {
  setenv("LC_ALL", "C", 1);  // the reason as strerror gives it here
  const Corrida bien = corre("0\n");
  for (const char* teclas : {"0\n", ""}) {
    SCOPED_TRACE(teclas);
    char errores[] = "/tmp/compu1_errores_XXXXXX";
    const int fd = mkstemp(errores);
    ASSERT_GE(fd, 0);
    close(fd);
    const Corrida c = corre(teclas, std::string("--salida /dev/full 2>") + errores);
    std::FILE* f = std::fopen(errores, "rb");
    ASSERT_NE(f, nullptr);
    char linea[512] = {};
    const std::size_t n = std::fread(linea, 1, sizeof linea - 1, f);
    std::fclose(f);
    unlink(errores);
    EXPECT_EQ(c.estado, 2);
    EXPECT_EQ(std::string(linea, n),
              std::string("compu1_sin_terminal: no se pudo escribir en la salida estándar "
                          "(/dev/full): ") + std::strerror(ENOSPC) + "\n");
    if (*teclas != '\0') {
      EXPECT_EQ(c.pantallas.size(), bien.pantallas.size());
    }
  }
}

TEST(Portada, TicsDelNombreYTonoDeCierre) {
  const Corrida c = corre("");
  ASSERT_GE(c.tonos.size(), 52u);
  for (int i = 0; i < 25; ++i) {
    const long long t = 17500 + 75 * i;
    EXPECT_EQ(c.tonos[2 * i].t_ms, t) << "tick " << i;
    EXPECT_NEAR(c.tonos[2 * i].hz, 100.007, 0.001);
    EXPECT_EQ(c.tonos[2 * i + 1].t_ms, t + 50);
    EXPECT_EQ(c.tonos[2 * i + 1].hz, 0);
  }
  EXPECT_EQ(c.tonos[50].t_ms, 17500 + 1875);
  EXPECT_NEAR(c.tonos[50].hz, real(850), 0.001);  // 850.45 Hz
  EXPECT_EQ(c.tonos[51].t_ms, 17500 + 1975);
  EXPECT_EQ(c.tonos[51].hz, 0);
  EXPECT_EQ(c.tonos.size(), 52u);
}

/*** Menu *************************************************************************************/

// Answers that are not an option: the 800 Hz tone for 500 ms, then the menu alone drawn again
// in place (the typed answer erased, the title screen not repeated).
TEST(Menu, OpcionesNoValidas) {
  for (const char* respuesta : {"5", "9", "10", "-1", "100", "010", "abc", "x 1", "."}) {
    SCOPED_TRACE(respuesta);
    const Corrida c = corre(std::string(respuesta) + "\n0\n");
    EXPECT_EQ(c.estado, 0);
    ASSERT_EQ(c.esperas(), 2);
    const std::vector<Tono> error = c.de(real(800), 500);
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].t_ms, c.pantallas[0].t_ms);
    EXPECT_EQ(c.fin_de_tono(error[0].t_ms), error[0].t_ms + 500);
    EXPECT_EQ(c.pantallas[1].t_ms, c.pantallas[0].t_ms + 500);
    EXPECT_TRUE(c.pantallas[1].mismas_celdas(c.pantallas[0]));
    EXPECT_EQ(c.de(real(100)).size(), 25u);  // the name typed once only
  }
}

// An answer longer than the menu window: the redraw covers only the window and its shadow.
TEST(Menu, UnaRespuestaLargaFueraDeLaVentanaSeQueda) {
  const Corrida c = corre("00000000000000000005\n0\n");  // octal 5, echoed in columns 46-65
  ASSERT_EQ(c.esperas(), 2);
  const Pantalla& p = c.pantallas[1];
  EXPECT_EQ(p.texto(46, 17, 20), "   │░░00000000000005");
  EXPECT_EQ(p.colores(46, 17, 20), "BBBBvvBBBBBBBBBBBBBB");
}

// The option takes its base from its prefix.
TEST(Menu, SintaxisDeLaOpcion) {
  struct Caso {
    const char* teclas;
    const char* pregunta;  // the first dimension prompt's question, or null
  };
  for (const Caso& k : {Caso{"0x3\n", "De cuantas filas es la"}, Caso{"02\n", "De cuantas filas son"},
                        Caso{"012\n", nullptr}}) {
    SCOPED_TRACE(k.teclas);
    const Corrida c = corre(k.teclas);
    if (k.pregunta != nullptr) {
      ASSERT_EQ(c.esperas(), 2);
      EXPECT_EQ(c.pantallas[1].texto(26, 6, static_cast<int>(std::strlen(k.pregunta))), k.pregunta);
    } else {
      EXPECT_EQ(c.de(real(800), 500).size(), 1u);  // 012 is ten
    }
  }
  // 02 is the difference, whose second line has no full stop.
  EXPECT_EQ(corre("02\n").pantallas[1].texto(26, 7, 22), "las matrices a restar│");
  // 09 reads as 0 and ends the program, the 9 left unread.
  const Corrida c = corre("09\n");
  EXPECT_EQ(c.estado, 0);
  EXPECT_EQ(c.fin().texto(1, 1, 12), "   Quelvaro.");
}

// Option 0: the 4 s sweep from 900 down to 101 Hz over the menu, then the farewell on a
// light grey on blue screen, the speaker silent, exit status 0.
TEST(Menu, BarridoDeSalidaYDespedida) {
  const Corrida c = corre("0\n");
  EXPECT_EQ(c.estado, 0);
  ASSERT_EQ(c.tonos.size(), 52u + 800 + 1);
  const long long t0 = c.pantallas[0].t_ms;
  for (int k = 0; k < 800; ++k) {
    const Tono& t = c.tonos[52 + k];
    ASSERT_EQ(t.t_ms, t0 + 5 * k) << k;
    ASSERT_NEAR(t.hz, real(900 - k), 0.0005) << k;
  }
  EXPECT_EQ(c.tonos.back().t_ms, t0 + 4000);
  EXPECT_EQ(c.tonos.back().hz, 0);
  const Pantalla& f = c.fin();
  EXPECT_EQ(f.motivo, "fin");
  EXPECT_EQ(f.fila(1), "   Quelvaro." + blancos(68));
  EXPECT_EQ(f.fila(2), blancos(8) + "(Ver.001)" + blancos(63));
  for (int y = 1; y <= 25; ++y) {
    if (y > 2) {
      EXPECT_EQ(f.fila(y), blancos(80)) << y;
    }
    EXPECT_EQ(f.colores_fila(y), r('g', 80)) << y;
  }
  EXPECT_EQ(f.cx, 18);
  EXPECT_EQ(f.cy, 2);
  EXPECT_EQ(f.t_ms, t0 + 4000);
}

// The speaker's tests, its helper for the sound servers and its benchmarks play the title
// screen's ticks and the exit sweep from one copy (guion_altavoz.h): it is what the program
// itself plays, call for call and millisecond for millisecond.
TEST(Menu, LosGuionesDelAltavozSonLosDelPrograma) {
  const Corrida c = corre("0\n");
  ASSERT_FALSE(c.tonos.empty());
  struct Llamadas {
    long long t;
    std::vector<Tono> tonos;
    void sound(unsigned hz) { tonos.push_back({t, real(hz)}); }
    void nosound() { tonos.push_back({t, 0}); }
    void delay(unsigned ms) { t += ms; }
  } ll{c.tonos.front().t_ms, {}};
  guion_altavoz::toca(guion_altavoz::pantalla_de_titulo(), ll);
  ll.t = c.pantallas[0].t_ms;  // the sweep, once option 0 is read
  guion_altavoz::toca(guion_altavoz::barrido_de_salida(), ll);
  ASSERT_EQ(c.tonos.size(), ll.tonos.size());
  for (std::size_t i = 0; i < ll.tonos.size(); ++i) {
    ASSERT_EQ(c.tonos[i].t_ms, ll.tonos[i].t_ms) << i;
    ASSERT_NEAR(c.tonos[i].hz, ll.tonos[i].hz, 0.0005) << i;
  }
}

/*** Dimension prompt *************************************************************************/

// The rows prompt of the sum, cell by cell; rows 21 to 25 and column 80 are not touched.
TEST(Pregunta, Disposicion) {
  const Corrida c = corre("1\n");
  ASSERT_GE(c.esperas(), 2);
  const Pantalla& p = c.pantallas[1];
  const Pantalla& menu = c.pantallas[0];
  for (int y = 1; y <= 20; ++y) {
    std::string fila = r("░", 80), col = r('B', 80);
    switch (y) {
      case 5: fila = r("░", 24) + "┌" + r("─", 21) + "┐" + r("░", 33); break;
      case 6:
        fila = r("░", 24) + "│De cuantas filas son │" + r("░", 33);
        col = r('B', 26) + r('g', 19) + "BB" + "vv" + r('B', 31);
        break;
      case 7:
        fila = r("░", 24) + "│las matrices a sumar.│" + r("░", 33);
        col = r('B', 25) + r('g', 21) + "B" + "vv" + r('B', 31);
        break;
      case 8:
        fila = r("░", 24) + "│" + blancos(21) + "│" + r("░", 33);
        col = r('B', 47) + "vv" + r('B', 31);
        break;
      case 9:
        fila = r("░", 24) + "└─────(Maximo 10)─────┘" + r("░", 33);
        col = r('B', 30) + r('g', 11) + r('B', 6) + "vv" + r('B', 31);
        break;
      case 10: col = r('B', 27) + r('v', 22) + r('B', 31); break;
    }
    EXPECT_EQ(p.fila(y), fila) << "row " << y;
    EXPECT_EQ(p.colores_fila(y), col) << "row " << y;
  }
  for (int y = 21; y <= 25; ++y) {
    EXPECT_EQ(p.fila(y), menu.fila(y)) << y;
    EXPECT_EQ(p.colores_fila(y), menu.colores_fila(y)) << y;
  }
  EXPECT_EQ(p.cx, 29);
  EXPECT_EQ(p.cy, 8);
  EXPECT_EQ(p.atributo, 0x17);
}

// The nine prompts of the four operations: their texts and the window's right column W.
TEST(Pregunta, TextosDeCadaOperacion) {
  struct Caso {
    const char* teclas;
    int indice;  // the screen of this prompt
    const char* pregunta;
    const char* linea;
    int W;
  };
  const Caso casos[] = {
      {"1\n", 1, "De cuantas filas son", "las matrices a sumar.", 47},
      {"1\n1\n", 2, "De cuantas columnas son", "las matrices a sumar.", 49},
      {"2\n", 1, "De cuantas filas son", "las matrices a restar", 47},
      {"2\n1\n", 2, "De cuantas columnas son", "las matrices a restar", 49},
      {"3\n", 1, "De cuantas filas es la", "matris a multiplicando.", 50},
      {"3\n1\n", 2, "De cuantas columnas es la", "matris a multiplicando.", 51},
      {"3\n1\n1\n", 3, "De cuantas columnas es la", "matris a multiplicador.", 51},
      {"4\n", 1, "De cuantas filas es la", "matris a transponer.", 49},
      {"4\n1\n", 2, "De cuantas columnas es la", "matris a transponer.", 51},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.teclas);
    const Corrida c = corre(k.teclas);
    ASSERT_EQ(c.esperas(), k.indice + 1);
    const Pantalla& p = c.pantallas[k.indice];
    const int ancho = k.W - 26;  // the interior, columns 26 to W - 1
    const std::string q = k.pregunta, l = k.linea;
    EXPECT_EQ(p.texto(26, 6, ancho), q + blancos(ancho - static_cast<int>(q.size())));
    EXPECT_EQ(p.texto(26, 7, ancho), l + blancos(ancho - static_cast<int>(l.size())));
    EXPECT_EQ(p.colores(26, 6, static_cast<int>(q.size())), "B" + r('g', static_cast<int>(q.size()) - 1));
    EXPECT_EQ(p.colores(26, 7, static_cast<int>(l.size())), r('g', static_cast<int>(l.size())));
    EXPECT_EQ(p.texto(k.W, 5, 3), "┐░░");
    EXPECT_EQ(p.colores(k.W, 6, 3), "Bvv");
    EXPECT_EQ(p.texto(k.W - 1, 9, 2), "─┘");
    EXPECT_EQ(p.colores(28, 10, k.W - 25), r('v', k.W - 25));
  }
}

// Refused answers: one 900 Hz tone of 500 ms, then the prompt exactly as first shown. A
// refused number leaves the rest of its line; a non-number is dropped with it.
TEST(Pregunta, RespuestasRechazadas) {
  struct Caso {
    const char* respuesta;
    bool siguiente_en_la_linea;  // the redrawn prompt takes the next number at once
  };
  for (const Caso& k : {Caso{"0", false}, Caso{"-1", false}, Caso{"11", false}, Caso{"65537", false},
                        Caso{"abc", false}, Caso{"x 3", false}, Caso{"-", false}, Caso{"0 3", true},
                        Caso{"11 2", true}}) {
    SCOPED_TRACE(k.respuesta);
    const Corrida c = corre("1\n" + std::string(k.respuesta) + "\n1\n1\n");
    const std::vector<Tono> error = c.de(real(900), 500);
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].t_ms, c.pantallas[1].t_ms);
    EXPECT_EQ(c.fin_de_tono(error[0].t_ms), error[0].t_ms + 500);
    const Pantalla& siguiente = c.pantallas[2];
    EXPECT_EQ(siguiente.t_ms, c.pantallas[1].t_ms + 500);
    if (k.siguiente_en_la_linea) {
      EXPECT_EQ(siguiente.texto(26, 6, 23), "De cuantas columnas son");
    } else {
      EXPECT_TRUE(siguiente.mismas_celdas(c.pantallas[1]));
    }
  }
}

// 1 and 10 are taken at once, with no tone.
TEST(Pregunta, LimitesAceptados) {
  const Corrida c = corre("1\n10\n1\n");
  EXPECT_TRUE(c.de(real(900), 500).empty());
  ASSERT_EQ(c.esperas(), 4);
  EXPECT_EQ(c.pantallas[3].texto(4, 13, 1), "└");  // a matrix window of ten rows
}

/*** Entry and display forms ******************************************************************/

// The sum's first entry form of a 1 x 1 matrix, every cell: the form over rows 2 to 20, the
// caption window with its title, the title screen's lower right.
TEST(Formas, FormaDeEntradaCeldaACelda) {
  const Corrida c = corre("1\n1\n1\n");
  ASSERT_EQ(c.esperas(), 4);
  const Pantalla& p = c.pantallas[3];
  const std::string borde = "┌────" + blancos(64) + "───┐";
  const std::array<std::string, 25> filas = {
      r("░", 80),
      r("░", 3) + borde + r("░", 4),
      r("░", 3) + "│" + blancos(71) + "│" + r("░", 4),
      r("░", 3) + "└────" + blancos(64) + "───┘" + r("░", 4),
      r("░", 80), r("░", 80), r("░", 80), r("░", 80), r("░", 80), r("░", 80), r("░", 80),
      r("░", 80), r("░", 80), r("░", 80), r("░", 80), r("░", 80),
      r("░", 5) + "┌" + r("─", 68) + "┐" + r("░", 5),
      r("░", 5) + "│ Dame el elemento [1][1]:" + blancos(43) + "│" + r("░", 5),
      r("░", 5) + "└" + r("─", 68) + "┘" + r("░", 5),
      r("░", 80),
      r("░", 4) + "┌─ Suma de Matrices. ───────┐" + r("░", 47),
      r("░", 4) + "│Matris del primer sumando  │" + r("░", 5) + "┌" + r("─", 37) + "┐" + r("░", 3),
      r("░", 4) + "└" + r("─", 27) + "┘" + r("░", 5) + FilaNombre.substr(38 * 3),
      r("░", 38) + "└" + r("─", 37) + "┘" + r("░", 3),
      r("░", 79) + " ",
  };
  const std::array<std::string, 25> colores = {
      r('B', 80),
      r('B', 80),
      r('B', 76) + "vv" + "BB",
      r('B', 76) + "vv" + "BB",
      r('B', 6) + r('v', 72) + "BB",
      r('B', 80), r('B', 80), r('B', 80), r('B', 80), r('B', 80), r('B', 80), r('B', 80),
      r('B', 80), r('B', 80), r('B', 80), r('B', 80), r('B', 80),
      r('B', 75) + "vv" + r('B', 3),
      r('B', 75) + "vv" + r('B', 3),
      r('B', 8) + r('v', 69) + r('B', 3),
      r('B', 6) + r('a', 19) + r('B', 55),
      r('B', 5) + r('v', 25) + r('B', 3) + "vv" + r('B', 45),
      r('B', 33) + "vv" + ColoresNombre.substr(35),
      r('B', 7) + r('v', 28) + r('B', 42) + "vvB",
      r('B', 41) + r('v', 38) + "B",
  };
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(p.fila(y), filas[y - 1]) << "row " << y;
    EXPECT_EQ(p.colores_fila(y), colores[y - 1]) << "row " << y;
  }
  EXPECT_EQ(p.cx, 35);
  EXPECT_EQ(p.cy, 18);
  EXPECT_EQ(p.atributo, 0x12);  // the caption window left green; the form's windows too
}

// The display form of the 1 x 1 sum 5 + 3 under the exit prompt, every cell of the rows
// that differ from the entry form.
TEST(Formas, FormaDeMuestraYPreguntaDeSalidaCeldaACelda) {
  const Corrida c = corre("1\n1\n1\n5\n3\n");
  ASSERT_EQ(c.esperas(), 6);
  const Pantalla& p = c.pantallas[5];
  EXPECT_EQ(p.fila(3), r("░", 3) + "│" + blancos(32) + "8" + blancos(38) + "│" + r("░", 4));
  EXPECT_EQ(p.colores_fila(3), r('B', 76) + "vvBB");
  EXPECT_EQ(p.fila(18), r("░", 5) + "│ El elemento [1][1]:" + blancos(8) + "8" + blancos(39) + "│" + r("░", 5));
  EXPECT_EQ(p.fila(21), "░┌" + r("─", 27) + "┐" + r("░", 50));
  EXPECT_EQ(p.fila(22), "░│Escriba S para salir." + blancos(6) + "│" + r("░", 8) + "┌" + r("─", 37) + "┐" +
                            r("░", 3));
  EXPECT_EQ(p.fila(23), "░└" + r("─", 27) + "┘" + r("░", 8) + FilaNombre.substr(38 * 3));
  EXPECT_EQ(p.fila(24), r("░", 38) + "└" + r("─", 37) + "┘" + r("░", 3));
  EXPECT_EQ(p.colores_fila(21), r('B', 80));
  EXPECT_EQ(p.colores_fila(22), r('B', 30) + "vv" + r('B', 48));
  EXPECT_EQ(p.colores_fila(23), r('B', 30) + "vv" + ColoresNombre.substr(32));
  EXPECT_EQ(p.colores_fila(24), r('B', 4) + r('v', 28) + r('B', 45) + "vvB");
  // The display form's backdrop reaches column 79: no earlier shadow stays in 77 to 79.
  for (int y = 2; y <= 19; ++y) {
    const bool sombra_matriz = y >= 3 && y <= 5;
    const bool sombra_caja = y == 18 || y == 19;
    EXPECT_EQ(p.colores(77, y, 3), sombra_matriz ? "vvB" : sombra_caja ? "vBB" : "BBB") << y;
  }
  EXPECT_EQ(p.cx, 24);
  EXPECT_EQ(p.cy, 22);
}

// Where the elements go, for every number of columns: the entry form places each typed value
// (seen at the next element's prompt), the display form every value of the result.
TEST(Formas, ColumnasDeLosElementos) {
  const std::vector<std::vector<int>> columnas = {
      {37},
      {20, 55},
      {14, 37, 60},
      {11, 28, 45, 62},
      {9, 23, 37, 51, 65},
      {8, 19, 30, 41, 52, 63},
      {7, 17, 27, 37, 47, 57, 67},
      {6, 14, 22, 30, 38, 46, 54, 62},
      {6, 13, 20, 27, 34, 41, 48, 55, 62},
      {6, 13, 20, 27, 34, 41, 48, 55, 62, 69},
  };
  for (int COL = 1; COL <= 10; ++COL) {
    SCOPED_TRACE(COL);
    std::string teclas = "1\n1\n" + std::to_string(COL) + "\n";
    for (int j = 1; j <= COL; ++j) teclas += std::to_string(j) + "\n";
    for (int j = 1; j <= COL; ++j) teclas += "0\n";
    teclas += "S\n0\n";
    const Corrida c = corre(teclas);
    ASSERT_EQ(c.estado, 0);
    const Pantalla& ultima = c.pantallas.at(2 + COL);  // the prompt of A's last element
    ASSERT_EQ(ultima.texto(8, 18, 17), "Dame el elemento ");
    const Pantalla& salida = c.pantallas.at(c.busca(24, 22));
    for (int j = 1; j <= COL; ++j) {
      const std::string v = std::to_string(j);
      const int x = columnas[COL - 1][j - 1];
      const int largo = static_cast<int>(v.size());
      if (j < COL) {
        EXPECT_EQ(ultima.texto(x - 1, 3, largo + 2), " " + v + " ") << j;
      }
      EXPECT_EQ(salida.texto(x - 1, 3, largo + 2), " " + v + " ") << j;
      EXPECT_EQ(salida.colores(x, 3, largo), r('B', largo));
    }
  }
}

// A matrix window of ten rows: rows 2 to 13, its shadow to row 14, the backdrop in rows 15
// and 16 above the prompt box.
TEST(Formas, VentanaDeDiezFilas) {
  const Corrida c = corre("1\n10\n1\n");
  const Pantalla& p = c.pantallas.at(3);
  EXPECT_EQ(p.texto(4, 2, 73), "┌────" + blancos(64) + "───┐");
  for (int y = 3; y <= 12; ++y) {
    EXPECT_EQ(p.texto(4, y, 75), "│" + blancos(71) + "│░░") << y;
    EXPECT_EQ(p.colores(76, y, 3), "Bvv") << y;
  }
  EXPECT_EQ(p.texto(4, 13, 75), "└────" + blancos(64) + "───┘░░");
  EXPECT_EQ(p.colores(1, 14, 80), r('B', 6) + r('v', 72) + "BB");
  for (int y : {14, 15, 16}) EXPECT_EQ(p.fila(y), r("░", 80)) << y;
  for (int y : {15, 16}) EXPECT_EQ(p.colores_fila(y), r('B', 80)) << y;
  EXPECT_EQ(p.texto(6, 17, 1), "┌");
}

// The prompt grows to [1][10] and shrinks to [2][1]: its trailing blanks wipe the cell the
// shorter prompt no longer reaches, and the field is cleared.
TEST(Formas, ElRotuloSeEncoge) {
  std::string teclas = "1\n2\n10\n";
  for (int k = 0; k < 11; ++k) teclas += "7\n";
  const Corrida c = corre(teclas);
  ASSERT_GE(c.esperas(), 14);
  EXPECT_EQ(c.pantallas[12].texto(7, 18, 68), " Dame el elemento [1][10]:" + blancos(42));
  EXPECT_EQ(c.pantallas[13].texto(7, 18, 68), " Dame el elemento [2][1]:" + blancos(43));
  EXPECT_EQ(c.pantallas[13].colores(7, 18, 68), r('B', 68));
}

// Element answers that are not a number: the 900 Hz refusal, the rest of the line dropped,
// the same element asked again as first shown.
TEST(Formas, ElementoRechazado) {
  for (const char* respuesta : {"abc", "abc 9", "2e", "-", ".", ",5"}) {
    SCOPED_TRACE(respuesta);
    const Corrida c = corre("1\n1\n1\n" + std::string(respuesta) + "\n5\n3\nS\n0\n");
    EXPECT_EQ(c.estado, 0);
    const std::vector<Tono> error = c.de(real(900), 500);
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].t_ms, c.pantallas[3].t_ms);
    EXPECT_EQ(c.fin_de_tono(error[0].t_ms), error[0].t_ms + 500);
    EXPECT_TRUE(c.pantallas[4].mismas_celdas(c.pantallas[3]));
    const int salida = c.busca(24, 22);
    ASSERT_EQ(salida, 6);
    EXPECT_EQ(c.pantallas[salida].texto(36, 3, 3), " 8 ");
  }
}

/*** Exit prompt ******************************************************************************/

TEST(Espera, SoloLaSMayusculaVuelve) {
  struct Caso {
    const char* teclas;
    int esperas_en_la_salida;  // keyboard waits at the exit prompt
    bool redibuja;             // the second wait shows the prompt redrawn as at first
  };
  for (const Caso& k : {Caso{"S\n", 1, false}, Caso{"s\nS\n", 2, true}, Caso{"x S\n", 1, false},
                        Caso{"\nS\n", 2, false}, Caso{"SALIR\n", 1, false}}) {
    SCOPED_TRACE(k.teclas);
    const Corrida c = corre("1\n1\n1\n5\n3\n" + std::string(k.teclas) + "0\n");
    EXPECT_EQ(c.estado, 0);
    const int primera = c.busca(24, 22);
    ASSERT_EQ(primera, 5);
    // The title screen comes next; Enter alone only moves the cursor down a row.
    const int menu = c.busca(46, 17, 1);
    EXPECT_EQ(menu, primera + k.esperas_en_la_salida);
    if (k.esperas_en_la_salida == 2) {
      const Pantalla& segunda = c.pantallas[primera + 1];
      if (k.redibuja) {
        EXPECT_TRUE(segunda.mismas_celdas(c.pantallas[primera]));
      } else {
        EXPECT_EQ(segunda.cx, 1);
        EXPECT_EQ(segunda.cy, 23);
      }
    }
  }
}

/*** Operations *******************************************************************************/

struct CeldaEsperada {
  int x, y;
  const char* texto;
};

struct CasoOperacion {
  const char* nombre;
  std::string teclas;    // everything up to and including the S of the exit prompt
  int elementos_a;       // the first operand's elements (one per line)
  int filas_resultado;
  std::vector<CeldaEsperada> resultado;
};

// The title and the captions of each option (the title row 21, the captions row 22 from
// column 6).
struct Rotulos {
  int x;
  const char* titulo;
  const char* primera;
  const char* segunda;  // null for the transpose
};
const Rotulos RotulosDe[5] = {
    {},
    {7, " Suma de Matrices. ", "Matris del primer sumando", "Matris del segundo sumando"},
    {7, " Resta de Matrices. ", "Matris del minuendo      ", "Matris del substraendo    "},
    {6, "Multiplicacion de Matrices.", "Matris del multiplicando ", "Matris del multiplicador  "},
    {7, " Transpuesta. ", "Matris a transponer.", nullptr},
};

TEST(Operaciones, DePrincipioAFin) {
  const CasoOperacion casos[] = {
      {"sum 1x1", "1\n1\n1\n5\n3\nS\n", 1, 1, {{37, 3, "8"}}},
      {"difference 5 - 3", "2\n1\n1\n5\n3\nS\n", 1, 1, {{37, 3, "2"}}},
      {"product 1.5 1.5", "3\n1\n1\n1\n1.5\n1.5\nS\n", 1, 1, {{37, 3, "2.25"}}},
      {"product 1000 1000", "3\n1\n1\n1\n1000\n1000\nS\n", 1, 1, {{37, 3, "1000000"}}},
      {"product (0.5 0.5)(0.5 0.5)", "3\n1\n2\n1\n0.5\n0.5\n0.5\n0.5\nS\n", 2, 1, {{37, 3, "0.5"}}},
      {"transpose 1x1", "4\n1\n1\n7\nS\n", 1, 1, {{37, 3, "7"}}},
      {"transpose 2x3", "4\n2\n3\n1\n2\n3\n4\n5\n6\nS\n", 6, 3,
       {{20, 3, "1"}, {55, 3, "4"}, {20, 4, "2"}, {55, 4, "5"}, {20, 5, "3"}, {55, 5, "6"}}},
      {"sum 3e38 - 3e38", "1\n1\n1\n3e38\n-3e38\nS\n", 1, 1, {{37, 3, "0"}}},
      {"sum 3e38 + 3e38", "1\n1\n1\n3e38\n3e38\nS\n", 1, 1, {{37, 3, "+INF"}}},
      {"difference -3e38 - 3e38", "2\n1\n1\n-3e38\n3e38\nS\n", 1, 1, {{37, 3, "-INF"}}},
      {"product 3e38 2", "3\n1\n1\n1\n3e38\n2\nS\n", 1, 1, {{37, 3, "+INF"}}},
      {"sum 2x2", "1\n2\n2\n1\n2\n3\n4\n10\n20\n30\n40\nS\n", 4, 2,
       {{20, 3, "11"}, {55, 3, "22"}, {20, 4, "33"}, {55, 4, "44"}}},
      {"difference 2x2", "2\n2\n2\n1\n2\n3\n4\n4\n3\n2\n1\nS\n", 4, 2,
       {{20, 3, "-3"}, {55, 3, "-1"}, {20, 4, "1"}, {55, 4, "3"}}},
      {"product 2x3 3x2", "3\n2\n3\n2\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\nS\n", 6, 2,
       {{20, 3, "58"}, {55, 3, "64"}, {20, 4, "139"}, {55, 4, "154"}}},
      {"product 2x1 1x3", "3\n2\n1\n3\n2\n3\n4\n5\n6\nS\n", 2, 2,
       {{14, 3, "8"}, {37, 3, "10"}, {60, 3, "12"}, {14, 4, "12"}, {37, 4, "15"}, {60, 4, "18"}}},
      // Each partial sum is rounded to float: 1e10 + 1 is lost before -1e10 comes.
      {"product rounded at every step", "3\n1\n3\n1\n1e10\n1\n-1e10\n1\n1\n1\nS\n", 3, 1,
       {{37, 3, "0"}}},
      // The products are exact: 3 2^20 + (1 + 2^-23)^2 2^20 lies just above a tie, which a
      // product rounded to float first would make exact (and round down to 4194304).
      {"product formed exactly", "3\n1\n2\n1\n3145728\n1024.0001220703125\n1\n1024.0001220703125\nS\n", 2, 1,
       {{37, 3, "4194304.5"}}},
  };
  for (const CasoOperacion& k : casos) {
    SCOPED_TRACE(k.nombre);
    const Corrida c = corre(k.teclas + "0\n");
    EXPECT_EQ(c.estado, 0);
    const int op = k.teclas[0] - '0';
    const Rotulos& rot = RotulosDe[op];
    // The first entry form: the title and the first caption.
    const int primera = c.busca(35, 18);
    ASSERT_GE(primera, 0);
    const Pantalla& a = c.pantallas[primera];
    const std::string titulo = rot.titulo;
    EXPECT_EQ(a.texto(rot.x, 21, static_cast<int>(titulo.size())), titulo);
    EXPECT_EQ(a.colores(rot.x, 21, static_cast<int>(titulo.size())), r('a', static_cast<int>(titulo.size())));
    const std::string p1 = rot.primera;
    EXPECT_EQ(a.texto(6, 22, 27), p1 + blancos(27 - static_cast<int>(p1.size())));
    EXPECT_EQ(a.colores(6, 22, 27), r('v', static_cast<int>(p1.size())) + r('B', 27 - static_cast<int>(p1.size())));
    if (rot.segunda != nullptr) {
      const Pantalla& b = c.pantallas.at(primera + k.elementos_a);
      const std::string p2 = rot.segunda;
      EXPECT_EQ(b.texto(6, 22, 27), p2 + blancos(27 - static_cast<int>(p2.size())));
      EXPECT_EQ(b.colores(6, 22, 27), r('v', static_cast<int>(p2.size())) + r('B', 27 - static_cast<int>(p2.size())));
      EXPECT_EQ(b.texto(rot.x, 21, static_cast<int>(titulo.size())), titulo);
    }
    // The result in the display form, under the exit prompt.
    const int salida = c.busca(24, 22);
    ASSERT_GE(salida, 0);
    const Pantalla& s = c.pantallas[salida];
    EXPECT_EQ(s.texto(4, k.filas_resultado + 3, 1), "└");
    for (const CeldaEsperada& e : k.resultado) {
      const std::string v = e.texto;
      EXPECT_EQ(s.texto(e.x, e.y, static_cast<int>(v.size()) + 1), v + " ") << e.x << "," << e.y;
    }
    // The prompt field shows the last element shown.
    const std::string ultimo = k.resultado.back().texto;
    EXPECT_EQ(s.texto(35, 18, 10), ultimo + blancos(10 - static_cast<int>(ultimo.size())));
    EXPECT_EQ(c.de(real(100)).size(), 2 * 25 + k.resultado.size());
  }
}

// The result caption replaces the caption before it on row 22: each is seen at the pause
// that follows it (--pausas), with nothing of the earlier caption left after it.
TEST(Operaciones, LineaDelRotuloDelResultado) {
  struct Caso {
    const char* teclas;
    const char* resultado;
  };
  const Caso casos[] = {
      {"1\n1\n1\n5\n3\nS\n", "Matris Resultado.         "},
      {"2\n1\n1\n5\n3\nS\n", "Matris substraccion.      "},
      {"3\n1\n1\n1\n5\n3\nS\n", "Matris Producto.          "},
      {"4\n1\n1\n7\nS\n", "Matris Transpuesta. "},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.resultado);
    const Corrida c = corre(std::string(k.teclas) + "0\n", "--pausas");
    // The display form's one-second pause of its only element.
    int i = -1;
    for (int j = 0; j < c.esperas(); ++j)
      if (c.pantallas[j].motivo == "pausa" && c.pantallas[j].texto(35, 18, 1) != " ") i = j;
    ASSERT_GE(i, 0);
    const Pantalla& p = c.pantallas[i];
    const std::string cap = k.resultado;
    const int n = static_cast<int>(cap.size());
    EXPECT_EQ(p.texto(6, 22, 27), cap + blancos(27 - n));
    EXPECT_EQ(p.colores(6, 22, 27), r('v', n) + r('B', 27 - n));
  }
}

// Ten by ten: all 100 elements of each operand entered (one row per line), all 100 of the
// result shown, 1.05 s apart.
TEST(Operaciones, DiezPorDiez) {
  std::string teclas = "1\n10\n10\n";
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 10; ++j) teclas += std::to_string(i) + " ";
    teclas += "\n";
  }
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 10; ++j) teclas += std::to_string(10 * j) + " ";
    teclas += "\n";
  }
  const Corrida c = corre(teclas + "S\n0\n");
  EXPECT_EQ(c.estado, 0);
  const Pantalla& s = c.pantallas.at(c.busca(24, 22));
  const int x[10] = {6, 13, 20, 27, 34, 41, 48, 55, 62, 69};
  for (int i = 1; i <= 10; ++i)
    for (int j = 1; j <= 10; ++j) {
      const std::string v = std::to_string(i + 10 * j);
      EXPECT_EQ(s.texto(x[j - 1], i + 2, static_cast<int>(v.size())), v) << i << "," << j;
    }
  EXPECT_EQ(s.texto(4, 13, 1), "└");
  EXPECT_EQ(s.texto(8, 18, 22), "El elemento [10][10]: ");
  const std::vector<Tono> ticks = c.de(real(100));
  ASSERT_EQ(ticks.size(), 2u * 25 + 100);
  for (int k = 1; k < 100; ++k) EXPECT_EQ(ticks[25 + k].t_ms - ticks[24 + k].t_ms, 1050);
}

/*** Typed-ahead input ************************************************************************/

TEST(Tecleo, LosNumerosTecleadosDeAntemanoContestanLasPreguntasSiguientes) {
  {
    // "1 3" at the menu: the sum's rows prompt takes the 3 without waiting.
    const Corrida c = corre("1 3\n2\n");
    ASSERT_EQ(c.esperas(), 3);
    EXPECT_EQ(c.pantallas[1].texto(26, 6, 23), "De cuantas columnas son");
    EXPECT_EQ(c.pantallas[2].texto(4, 6, 1), "└");  // three rows
  }
  {
    // "3 4" at the rows prompt: the columns prompt takes the 4.
    const Corrida c = corre("1\n3 4\n");
    ASSERT_EQ(c.esperas(), 3);
    EXPECT_EQ(c.pantallas[2].cx, 35);
    EXPECT_EQ(c.pantallas[2].texto(4, 6, 1), "└");
  }
  {
    // One line of numbers fills a whole row of elements: the next wait is the second operand.
    const Corrida c = corre("1\n1\n3\n1 2 3\n4 5 6\nS\n0\n");
    EXPECT_EQ(c.estado, 0);
    ASSERT_EQ(c.esperas(), 7);
    EXPECT_EQ(c.pantallas[4].texto(6, 22, 26), "Matris del segundo sumando");
    EXPECT_EQ(c.pantallas[4].texto(8, 18, 24), "Dame el elemento [1][1]:");
    const Pantalla& s = c.pantallas[5];
    EXPECT_EQ(s.texto(14, 3, 1), "5");
    EXPECT_EQ(s.texto(37, 3, 1), "7");
    EXPECT_EQ(s.texto(60, 3, 1), "9");
    // The elements typed ahead still wait 50 ms each.
    EXPECT_EQ(c.pantallas[4].t_ms - c.pantallas[3].t_ms, 3 * 50 + 3000);
  }
}

// A Tab is white space between two answers, shown as blanks up to the next tab stop; a paste
// with Windows line ends (CR LF) answers as the same lines ended by LF.
TEST(Tecleo, TabuladorEntreRespuestasYLineasConCrLf) {
  {
    // 1, Tab, 3, Enter at the menu: the sum, and its rows prompt takes the 3 without waiting.
    const Corrida c = corre("1\t3\n2\n");
    ASSERT_EQ(c.esperas(), 3);
    EXPECT_EQ(c.pantallas[1].texto(26, 6, 23), "De cuantas columnas son");
    EXPECT_EQ(c.pantallas[2].texto(4, 6, 1), "└");       // three rows
  }
  const std::string teclas = "1\n1\n3\n1 2 3\n4 5 6\nS\n0\n";
  const Corrida lf = corre(teclas);
  ASSERT_EQ(lf.esperas(), 7);
  {
    // In the entry form 1, Tab, 2, Tab, 3 fills three elements.
    const Corrida c = corre("1\n1\n3\n1\t2\t3\n4 5 6\nS\n0\n");
    ASSERT_EQ(c.esperas(), 7);
    EXPECT_EQ(c.pantallas[4].texto(8, 18, 24), "Dame el elemento [1][1]:");
    EXPECT_EQ(c.pantallas[5].texto(14, 3, 1), "5");
    EXPECT_EQ(c.pantallas[5].texto(60, 3, 1), "9");
  }
  {
    std::string crlf;
    for (char ch : teclas) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const Corrida c = corre(crlf);
    EXPECT_EQ(c.estado, 0);
    ASSERT_EQ(c.esperas(), lf.esperas());
    for (int i = 0; i <= lf.esperas(); ++i)
      EXPECT_TRUE(c.pantallas[i].mismas_celdas(lf.pantallas[i])) << "screen " << i;
  }
}

/*** Timing ***********************************************************************************/

// The entry form waits 50 ms after each element and the operation 3 s after each form; the
// display form ticks 50 ms at 100 Hz and pauses 1 s per element, then 3 s before the exit
// prompt.
TEST(Tiempos, FormasYPausas) {
  const Corrida c = corre("1\n1\n2\n1\n2\n3\n4\nS\n0\n");
  ASSERT_EQ(c.busca(24, 22), 7);
  const auto t = [&](int i) { return c.pantallas[i].t_ms; };
  EXPECT_EQ(t(4) - t(3), 50);          // A[1][2] after A[1][1]
  EXPECT_EQ(t(5) - t(4), 50 + 3000);   // B after A
  EXPECT_EQ(t(6) - t(5), 50);
  const std::vector<Tono> ticks = c.de(real(100));
  ASSERT_EQ(ticks.size(), 50u + 2);
  EXPECT_EQ(ticks[25].t_ms, t(6) + 50 + 3000);  // after the first title screen's 25
  EXPECT_EQ(c.fin_de_tono(ticks[25].t_ms), ticks[25].t_ms + 50);
  EXPECT_EQ(ticks[26].t_ms, ticks[25].t_ms + 1050);
  EXPECT_EQ(t(7), ticks[26].t_ms + 1050 + 3000);
}

/*** End of the input *************************************************************************/

// The input ending at any read ends the program at once with status 1, the screen as it
// stood at that read.
TEST(FinDeEntrada, EnCadaClaseDeLectura) {
  struct Caso {
    const char* teclas;
    int cx, cy;         // where the last read waited
    bool igual = true;  // the last screen is the one of that read
  };
  for (const Caso& k : {Caso{"", 46, 17}, Caso{"\x04", 46, 17}, Caso{"abc\n", 46, 17},
                        Caso{"5", 46, 17}, Caso{"1\n", 29, 8}, Caso{"1\n1\n", 29, 8},
                        Caso{"1\nabc\n", 29, 8}, Caso{"1\n1\n1\n", 35, 18},
                        Caso{"1\n1\n1\n5\n", 35, 18}, Caso{"1\n1\n1\n5\x1a", 35, 18, false},
                        Caso{"1\n1\n1\n5\n3\n", 24, 22}, Caso{"1\n1\n1\n5\n3\ns\n", 24, 22},
                        Caso{"1\n1\n1\n5\n3\nS\n", 46, 17}}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(k.teclas)));
    const Corrida c = corre(k.teclas);
    EXPECT_EQ(c.estado, 1);
    const Pantalla& f = c.fin();
    EXPECT_EQ(f.motivo, "fin");
    ASSERT_GE(c.esperas(), 1);
    const Pantalla& ultima = c.pantallas[c.esperas() - 1];
    EXPECT_EQ(ultima.cx, k.cx);
    EXPECT_EQ(ultima.cy, k.cy);
    // Nothing is drawn once the end is met. (A line ended by Ctrl-Z is still delivered: its
    // 5 is taken and the second operand's form drawn before the next read meets the end.)
    if (k.igual) {
      EXPECT_TRUE(f.mismas_celdas(ultima));
    }
  }
}

}  // namespace
