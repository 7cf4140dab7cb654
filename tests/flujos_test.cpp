// The streams and the keyboard line, on the in-memory platform: echo, Backspace, empty
// lines, typed-ahead input, the end of the input, the sticky error state, redirection.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "consola.h"
#include "plataforma.h"
#include "sin_terminal.h"

namespace consola {
namespace {

class Flujos : public ::testing::Test {
 protected:
  void empieza(const std::string& teclas, const std::string& salida = "") {
    OpcionesSinTerminal o;
    o.teclas = teclas;
    o.informar = false;
    o.salida = salida;
    reinicia_sin_terminal(o);
  }
  static std::string fila(int y, int desde, int largo) {
    std::string s;
    for (int x = desde; x < desde + largo; ++x) s += static_cast<char>(pantalla().celda(x, y).caracter);
    return s;
  }
  static Posicion cursor() { return pantalla().cursor(); }
};

TEST_F(Flujos, LoQueQuedaDeUnaLineaContestaLaSiguienteLecturaSinEco) {
  empieza("1 2\n3\n");
  gotoxy(10, 5);
  int a = 0, b = 0;
  cin >> a;
  EXPECT_EQ(a, 1);
  EXPECT_EQ(cursor(), (Posicion{1, 6}));  // Enter echoed as CR LF
  gotoxy(20, 8);
  cin >> b;
  EXPECT_EQ(b, 2);
  EXPECT_EQ(cursor(), (Posicion{20, 8}));  // no echo, no wait
  EXPECT_EQ(fila(5, 10, 3), "1 2");
  EXPECT_EQ(fila(6, 1, 1), " ");  // the "3" has not been read yet
  EXPECT_TRUE(cin.good());
}

TEST_F(Flujos, RetrocesoBorraElUltimoCaracter) {
  empieza("12\x7f" "3\b\b" "45\n");
  gotoxy(30, 2);
  int n = 0;
  cin >> n;
  EXPECT_EQ(n, 45);
  EXPECT_EQ(fila(2, 30, 4), "45  ");
  // Backspace with nothing typed does nothing.
  empieza("\x7f\x7f" "7\n");
  gotoxy(30, 2);
  cin >> n;
  EXPECT_EQ(n, 7);
  EXPECT_EQ(fila(2, 29, 3), " 7 ");
}

TEST_F(Flujos, RetrocesoVuelveSobreUnaLineaQueSePasoDeFila) {
  empieza("123\x7f\x7f" "9\n");
  gotoxy(79, 4);
  int n = 0;
  cin >> n;
  EXPECT_EQ(n, 19);
  EXPECT_EQ(fila(4, 79, 2), "19");
  EXPECT_EQ(fila(5, 1, 1), " ");
}

TEST_F(Flujos, UnTabuladorSeparaDosNumerosYSeMuestraComoBlancosHastaLaParada) {
  empieza("1\t2\n");
  gotoxy(1, 3);
  cout << "xxxxxxxxxxxx";
  cprintf("");
  gotoxy(1, 3);
  int a = 0, b = 0;
  cin >> a;
  EXPECT_EQ(a, 1);
  EXPECT_EQ(fila(3, 1, 12), "1       2xxx");
  EXPECT_EQ(cursor(), (Posicion{1, 4}));
  cin >> b;  // the Tab is white space: the 2 is taken without waiting
  EXPECT_EQ(b, 2);
  EXPECT_TRUE(cin.good());
}

TEST_F(Flujos, RetrocesoSobreUnTabuladorDevuelveElCursorAntesDeEl) {
  // The Tab from column 79 blanks 79 and 80 and wraps; Backspace goes back to column 79.
  empieza("12\t\x7f" "3\n");
  gotoxy(77, 4);
  int n = 0;
  cin >> n;
  EXPECT_EQ(n, 123);
  EXPECT_EQ(fila(4, 77, 4), "123 ");
  EXPECT_EQ(fila(5, 1, 1), " ");
  EXPECT_EQ(cursor(), (Posicion{1, 5}));
  // On row 25 the wrap scrolls the screen: the cursor goes back to the row the text moved to.
  empieza("1\t\x7f" "2\n");
  gotoxy(78, 25);
  cin >> n;
  EXPECT_EQ(n, 12);
  EXPECT_EQ(fila(24, 78, 3), "12 ");
  EXPECT_EQ(cursor(), (Posicion{1, 25}));
}

// The platform is told of the wait between every two keys of a line, the model's cursor where
// the next key's echo goes (--cada-tecla prints a screen there): after Backspace, on the cell
// it blanked; across a wrap, on the row above.
TEST_F(Flujos, EntreDosTeclasLaPlataformaEsperaConElCursorDondeIraElEco) {
  char* texto = nullptr;
  std::size_t largo = 0;
  std::FILE* informe = open_memstream(&texto, &largo);
  ASSERT_NE(informe, nullptr);
  OpcionesSinTerminal o;
  o.teclas = "12\x7f\x7f\x7f" "3\x1b[A\t\x7f" "4\n" "567\x7f\x7f\n";
  o.maquina = true;
  o.cada_tecla = true;
  o.informe = informe;
  reinicia_sin_terminal(o);
  gotoxy(35, 18);
  float f = 0;
  cin >> f;
  EXPECT_EQ(f, 34.0f);
  gotoxy(79, 3);
  int n = 0;
  cin >> n;
  EXPECT_EQ(n, 5);
  empieza("");  // nothing more goes to the report, not even the end's last screen
  std::fclose(informe);
  std::vector<std::string> esperas;  // "motivo x,y" of every screen
  std::istringstream lineas(std::string(texto, largo));
  std::free(texto);
  for (std::string l; std::getline(lineas, l);) {
    std::istringstream campos(l);
    std::string que, motivo;
    int numero = 0, x = 0, y = 0;
    long t = 0;
    if (campos >> que >> numero >> motivo >> t >> x >> y && que == "pantalla")
      esperas.push_back(motivo + " " + std::to_string(x) + "," + std::to_string(y));
  }
  const std::vector<std::string> esperadas = {
      "teclado 35,18",
      "tecla 36,18", "tecla 37,18",                 // 1 2
      "tecla 36,18", "tecla 35,18", "tecla 35,18",  // three Backspaces, the last on nothing
      "tecla 36,18", "tecla 36,18",                 // 3, an arrow (ignored)
      "tecla 41,18", "tecla 36,18",                 // a Tab's five blanks, and back over them
      "tecla 37,18",                                // 4, then Enter
      "teclado 79,3",
      "tecla 80,3", "tecla 1,4", "tecla 2,4",       // 5 6 7, wrapping after column 80
      "tecla 1,4", "tecla 80,3",                    // back across the wrap, then Enter
  };
  EXPECT_EQ(esperas, esperadas);
}

TEST_F(Flujos, CrLfPegadoEsUnSoloIntro) {
  empieza("1\r\n2\r\n\r\n3\r\n");
  gotoxy(10, 5);
  int a = 0, b = 0, c = 0;
  cin >> a;
  EXPECT_EQ(cursor(), (Posicion{1, 6}));
  gotoxy(20, 8);
  cin >> b;
  EXPECT_EQ(cursor(), (Posicion{1, 9}));  // the answer stays on its prompt's row
  EXPECT_EQ(fila(8, 20, 1), "2");
  gotoxy(30, 12);
  cin >> c;  // an empty line in between is one Enter too
  EXPECT_EQ(cursor(), (Posicion{1, 14}));
  EXPECT_EQ(fila(13, 1, 1), "3");
  EXPECT_EQ(a * 100 + b * 10 + c, 123);
}

TEST_F(Flujos, UnaLineaVaciaBajaElCursorYLaLecturaSigueEsperando) {
  empieza("\n   \n5\n");
  gotoxy(46, 17);
  int n = 0;
  cin >> n;
  EXPECT_EQ(n, 5);
  EXPECT_EQ(cursor(), (Posicion{1, 20}));
  EXPECT_EQ(fila(18, 1, 3), "   ");
  EXPECT_EQ(fila(19, 1, 1), "5");
}

TEST_F(Flujos, EnterEnLaFila25DesplazaLaPantalla) {
  empieza("9\n");
  gotoxy(1, 1);
  cout << "arriba";
  gotoxy(5, 25);
  int n = 0;
  cin >> n;
  EXPECT_EQ(cursor(), (Posicion{1, 25}));
  EXPECT_EQ(fila(24, 5, 1), "9");
  EXPECT_EQ(fila(1, 1, 6), "      ");
}

TEST_F(Flujos, CtrlZTerminaLaEntradaTrasEntregarLaLinea) {
  empieza("7\x1a" "8\n");
  int n = 0, m = 0;
  cin >> n;
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(cin.eof());
  EXPECT_FALSE(cin.fail());
  cin >> m;
  EXPECT_TRUE(cin.fail());
  EXPECT_EQ(m, 0);
  cin.clear();
  cin >> m;  // the end, once met, stays: the 8 after Ctrl-Z is never read
  EXPECT_TRUE(cin.eof() && cin.fail());
  EXPECT_EQ(m, 0);
}

TEST_F(Flujos, CtrlDSoloTerminaEnUnaLineaVacia) {
  empieza("4\x04" "2\n\x04");
  int n = 0;
  cin >> n;
  EXPECT_EQ(n, 42);
  cin >> n;
  EXPECT_TRUE(cin.eof() && cin.fail());
  EXPECT_EQ(n, 42);
}

TEST_F(Flujos, ElFinDeLaEntradaAlSaltarBlancosFallaConEof) {
  empieza("   \n");
  char c = 'q';
  cin >> c;
  EXPECT_EQ(cin.rdstate(), Entrada::eofbit | Entrada::failbit);
  EXPECT_EQ(c, 'q');
}

TEST_F(Flujos, UnaExtraccionFallidaBloqueaLasSiguientesHastaClear) {
  empieza("abc 5\n6\n");
  int n = 11;
  float f = 1.5f;
  char c = 'z';
  cin >> n;
  EXPECT_TRUE(cin.fail());
  EXPECT_FALSE(cin.eof());
  EXPECT_EQ(n, 11);
  cin >> f >> c;
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(c, 'z');
  cin.clear();
  cin >> c;  // what failed stays in the buffer
  EXPECT_EQ(c, 'a');
  cin.descarta_linea();
  cin >> n;
  EXPECT_EQ(n, 6);
  EXPECT_TRUE(cin.good());
}

TEST_F(Flujos, ExtraccionesEncadenadasDeLaMismaLinea) {
  empieza("010 1,5 x S\n");
  int n = 0;
  float f = 0;
  cin >> n >> f;
  EXPECT_EQ(n, 8);
  EXPECT_EQ(f, 1.0f);
  cin >> f;  // the comma is not a number
  EXPECT_TRUE(cin.fail());
  cin.clear();
  char c1 = 0, c2 = 0, c3 = 0;
  cin >> c1 >> c2 >> c3;
  EXPECT_EQ(std::string() + c1 + c2 + c3, ",5x");
  cin >> c1;
  EXPECT_EQ(c1, 'S');
}

TEST_F(Flujos, UnaLineaNoPasaDelBuferDe512Bytes) {
  empieza(std::string(600, '1') + "\n" + "2\n");
  gotoxy(1, 1);
  int n = 0;
  cin >> n;
  EXPECT_EQ(n, 32767);
  // 511 characters were taken and echoed: 6 rows of 80 and 31 more.
  EXPECT_EQ(fila(7, 31, 2), "1 ");
  cin >> n;
  EXPECT_EQ(n, 2);
}

TEST_F(Flujos, LosCaracteresRarosNoSeTomanNiSeMuestran) {
  // Arrows, function keys, Escape, control keys; an accented letter in UTF-8 is one byte.
  empieza("\x1b[A\x1b[15~\x1bOP\x01\x1b" "x\x0b" "\xc3\xa1" "\xff" "3\n");
  gotoxy(1, 3);
  char c = 0;
  int n = 0;
  cin >> c >> n;
  EXPECT_EQ(static_cast<unsigned char>(c), 0xA0);  // á
  EXPECT_EQ(n, 3);
  EXPECT_EQ(static_cast<unsigned char>(pantalla().celda(1, 3).caracter), 0xA0);
  EXPECT_EQ(fila(3, 2, 2), "3 ");
}

TEST_F(Flujos, CoutEncadenadoYNumeros) {
  empieza("");
  gotoxy(8, 18);
  cout << "Dame el elemento [" << 1 << "][" << 10 << "]:  ";
  EXPECT_EQ(fila(18, 8, 27), "Dame el elemento [1][10]:  ");
  EXPECT_EQ(cursor(), (Posicion{35, 18}));
  gotoxy(1, 20);
  cout << 2.5f << ' ' << -0.5f << ' ' << 123.456f << ' ' << -32768;
  EXPECT_EQ(fila(20, 1, 26), "2.5 -0.5 123.456001 -32768");
}

TEST_F(Flujos, UnFinDeLineaEnCoutEsCrLf) {
  empieza("");
  gotoxy(30, 3);
  cout << "ab\n\tcd";
  EXPECT_EQ(fila(4, 9, 2), "cd");
  EXPECT_EQ(cursor(), (Posicion{11, 4}));
}

TEST_F(Flujos, ConLaSalidaRedirigidaLasEscriturasPlanasVanAlFicheroEnBloques) {
  const std::string f = ::testing::TempDir() + "salida_compu1.txt";
  std::remove(f.c_str());
  empieza("1\n", f);
  auto contenido = [&] {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  gotoxy(1, 1);
  cout << std::string(500, 'a').c_str();
  cprintf("X");
  EXPECT_EQ(contenido(), "");  // less than a block: held back
  EXPECT_EQ(pantalla().celda(1, 1).caracter, 'X');  // attribute writes still reach the screen
  cout << std::string(20, 'b').c_str() << "\n";
  EXPECT_EQ(contenido().size(), 512u);
  EXPECT_EQ(pantalla().celda(2, 1).caracter, ' ');  // plain writes do not
  int n = 0;
  cin >> n;  // cin is tied to cout: what is held back goes out first
  EXPECT_EQ(contenido(), std::string(500, 'a') + std::string(20, 'b') + "\r\n");
  EXPECT_EQ(n, 1);
}

TEST_F(Flujos, CadaComienzoEscribeEnSuPropioFicheroDeSalida) {
  const std::string f1 = ::testing::TempDir() + "salida_compu1_uno.txt";
  const std::string f2 = ::testing::TempDir() + "salida_compu1_dos.txt";
  std::remove(f1.c_str());
  std::remove(f2.c_str());
  auto contenido = [](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  empieza("", f1);
  cout << std::string(512, 'a').c_str();
  empieza("", f2);
  cout << std::string(512, 'b').c_str();
  EXPECT_EQ(contenido(f1), std::string(512, 'a'));
  EXPECT_EQ(contenido(f2), std::string(512, 'b'));
}

TEST_F(Flujos, ElAltavozIgnoraLasFrecuenciasDe18HzOMenos) {
  empieza("");
  sound(18);
  EXPECT_TRUE(eventos_altavoz().empty());
  sound(19);
  delay(50);
  nosound();
  ASSERT_EQ(eventos_altavoz().size(), 2u);
  EXPECT_NEAR(eventos_altavoz()[0].hz, 1193181.0 / (1193181 / 19), 1e-9);
  EXPECT_EQ(eventos_altavoz()[1].t_ms, 50);
  sound(100);
  EXPECT_NEAR(eventos_altavoz().back().hz, 100.007, 0.001);
  sound(850);
  EXPECT_NEAR(eventos_altavoz().back().hz, 850.4, 0.05);
  delay(0);
  sleep(3);
  EXPECT_EQ(tiempo_virtual_ms(), 3050);
}

}  // namespace
}  // namespace consola
