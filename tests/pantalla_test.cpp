// The screen model: the two kinds of write, the cursor, the attribute and the damage report.
#include "pantalla.h"

#include <gtest/gtest.h>

#include <string>

namespace consola {
namespace {

// Reads the glyphs only, so a match says nothing about colours; those need a check on the whole
// Celda. Coordinates are 1-based, and desde + largo - 1 must not pass column 80.
std::string fila(const Pantalla& p, int y, int desde, int largo) {
  std::string s;
  for (int x = desde; x < desde + largo; ++x) s += static_cast<char>(p.celda(x, y).caracter);
  return s;
}

// Each case brings a new screen to the attribute antes, makes one colour call and expects despues.
TEST(Pantalla, ColoresConLaAritmeticaDeBitsDelPc) {
  struct Caso {
    std::uint8_t antes;
    bool es_frente;
    int color;
    std::uint8_t despues;
  };
  // Foreground calls replace the low four bits and bit 7 and keep bits 4 to 6: 0x1F with 0x8E
  // keeps 0x10 and gives 0x9E, and 14 over 0x9E clears bit 7 to give 0x1E. Background calls
  // replace only bits 4 to 6: 9 & 7 is 1, so 0x1F stays, and 7 over 0x8F gives 0xFF.
  const Caso casos[] = {
      {0x07, true, 15, 0x0F},  {0x0F, false, 1, 0x1F},  // white on blue
      {0x1F, true, 2, 0x12},   {0x1F, true, 0x8E, 0x9E}, // bit 7 comes from the colour
      {0x9E, true, 14, 0x1E},  {0x1F, false, 9, 0x1F},  // only the low three bits of a background
      {0x8F, false, 7, 0xFF},  {0x70, true, 0, 0x70},
  };
  for (const Caso& c : casos) {
    Pantalla p;
    p.situa_inicio({1, 1}, 0);
    // antes is split the way the two calls divide the byte: 0x9E becomes textcolor(0x8E) and
    // textbackground(1). The assertion below stops the test if the starting value was not reached.
    p.textcolor(c.antes & 0x8F);
    p.textbackground((c.antes >> 4) & 7);
    ASSERT_EQ(p.atributo(), c.antes);
    if (c.es_frente)
      p.textcolor(c.color);
    else
      p.textbackground(c.color);
    EXPECT_EQ(p.atributo(), c.despues) << "colour " << c.color << " over " << int(c.antes);
  }
}

TEST(Pantalla, ClrscrLlenaConElAtributoActualYVaAlOrigen) {
  Pantalla p;
  // Away from the origin, so that the return to (1, 1) after clrscr is a real move.
  p.gotoxy(40, 12);
  p.textcolor(15);
  p.textbackground(1);
  EXPECT_EQ(p.atributo(), 0x1F);
  p.clrscr();
  for (int y = 1; y <= Filas; ++y)
    for (int x = 1; x <= Columnas; ++x) ASSERT_EQ(p.celda(x, y), (Celda{' ', 0x1F}));
  EXPECT_EQ(p.cursor(), (Posicion{1, 1}));
}

TEST(Pantalla, GotoxyFueraDeLaPantallaSeIgnora) {
  // One past the right and bottom edges, zero in each coordinate, and both negative.
  const Posicion fuera[] = {{81, 1}, {1, 26}, {0, 5}, {5, 0}, {-3, -3}};
  for (const Posicion& f : fuera) {
    Pantalla p;
    p.gotoxy(10, 7);
    p.gotoxy(f.x, f.y);
    EXPECT_EQ(p.cursor(), (Posicion{10, 7}));
    // Writing shows that the place where text lands also stayed at (10, 7), not just the reported
    // cursor.
    p.escribe_atributo("A");
    EXPECT_EQ(p.celda(10, 7).caracter, 'A');
  }
  Pantalla p;
  p.gotoxy(80, 25);
  EXPECT_EQ(p.cursor(), (Posicion{80, 25}));
}

TEST(Pantalla, EscrituraConAtributoPasaDeLaColumna80ALaSiguienteFila) {
  Pantalla p;
  p.textcolor(14);
  p.gotoxy(79, 3);
  p.escribe_atributo("abc");
  EXPECT_EQ(p.celda(79, 3), (Celda{'a', 0x0E}));
  EXPECT_EQ(p.celda(80, 3), (Celda{'b', 0x0E}));
  EXPECT_EQ(p.celda(1, 4), (Celda{'c', 0x0E}));
  EXPECT_EQ(p.cursor(), (Posicion{2, 4}));
}

TEST(Pantalla, EscribirEn80_25DesplazaConElAtributoActual) {
  Pantalla p;
  p.textbackground(1);
  p.textcolor(15);
  p.clrscr();
  p.gotoxy(1, 1);
  p.escribe_atributo("arriba");
  p.gotoxy(1, 2);
  p.escribe_atributo("segunda");
  // A different attribute from the 0x1F of the clear, so the blank row brought in by the scroll
  // shows which one filled it: 4 on 2 is 0x24.
  p.textcolor(4);
  p.textbackground(2);
  p.gotoxy(80, 25);
  // Z fills the last cell and the cursor's advance scrolls at once, so Z ends in row 24 and the
  // cursor at (1, 25).
  p.escribe_atributo("Z");
  EXPECT_EQ(fila(p, 1, 1, 7), "segunda");
  EXPECT_EQ(p.celda(80, 24), (Celda{'Z', 0x24}));
  for (int x = 1; x <= Columnas; ++x) ASSERT_EQ(p.celda(x, 25), (Celda{' ', 0x24}));
  EXPECT_EQ(p.cursor(), (Posicion{1, 25}));
}

TEST(Pantalla, EscrituraConAtributoDeControles) {
  Pantalla p;
  p.gotoxy(5, 5);
  p.escribe_atributo("ab\b\bX");  // BS moves back without erasing
  EXPECT_EQ(fila(p, 5, 5, 2), "Xb");
  p.gotoxy(1, 6);
  p.escribe_atributo("\b");  // not past column 1
  EXPECT_EQ(p.cursor(), (Posicion{1, 6}));
  p.gotoxy(7, 6);
  p.escribe_atributo("\nY");  // LF keeps the column
  EXPECT_EQ(p.celda(7, 7).caracter, 'Y');
  p.escribe_atributo("\rW");
  EXPECT_EQ(p.celda(1, 7).caracter, 'W');
  p.gotoxy(3, 9);
  p.escribe_atributo("\t\x02");  // TAB and other control codes take a cell
  EXPECT_EQ(p.celda(3, 9).caracter, '\t');
  EXPECT_EQ(p.celda(4, 9).caracter, 0x02);
  p.gotoxy(10, 10);
  // BEL takes no cell and leaves the cursor alone; it is only counted in the change report.
  p.escribe_atributo("\a");
  EXPECT_EQ(p.cursor(), (Posicion{10, 10}));
  EXPECT_EQ(p.toma_cambios().campanas, 1);
}

TEST(Pantalla, EscrituraPlanaConservaLosColoresDeLaCelda) {
  Pantalla p;
  p.textcolor(15);
  p.textbackground(1);
  p.gotoxy(4, 4);
  // Gives the cell 0x1F. The current attribute is then changed to 0x02, so the plain write below
  // must take its colours from the cell.
  p.escribe_atributo(" ");
  p.textcolor(2);
  p.textbackground(0);
  p.gotoxy(4, 4);
  p.escribe_plano(0xB0);
  EXPECT_EQ(p.celda(4, 4), (Celda{0xB0, 0x1F}));
  EXPECT_EQ(p.cursor(), (Posicion{5, 4}));
}

TEST(Pantalla, EscrituraPlanaDeFinDeLineaYTabulador) {
  Pantalla p;
  p.gotoxy(30, 3);
  // CR LF leads to (1, 4) and the tab to column 9, since stops fall every eight columns: 1, 9, 17.
  p.escribe_plano("x\r\n\tabc");
  EXPECT_EQ(p.celda(9, 4).caracter, 'a');
  EXPECT_EQ(fila(p, 4, 1, 8), std::string(8, ' '));
  // A tab from column 79 blanks to the end of the row and goes on in the next one.
  p.gotoxy(79, 5);
  p.escribe_plano("\t");
  EXPECT_EQ(p.cursor(), (Posicion{1, 6}));
  // A tab on a tab stop goes to the next one.
  p.gotoxy(9, 7);
  p.escribe_plano("\t");
  EXPECT_EQ(p.cursor(), (Posicion{17, 7}));
  // BS moves left without erasing, not past column 1.
  p.gotoxy(2, 8);
  // From column 2, a and b take columns 2 and 3; three BS go from 4 back to 1, where Z lands.
  p.escribe_plano("ab\b\b\bZ");
  EXPECT_EQ(fila(p, 8, 1, 3), "Zab");
}

TEST(Pantalla, EscrituraPlanaPasaDeLinea_YDesplazaEnLaFila25) {
  Pantalla p;
  p.gotoxy(1, 1);
  p.escribe_plano("primera");
  p.gotoxy(80, 24);
  // The b wraps into row 25 without scrolling; the line end that follows is what scrolls, lifting
  // b to row 24.
  p.escribe_plano("ab");
  EXPECT_EQ(p.celda(80, 24).caracter, 'a');
  EXPECT_EQ(p.celda(1, 25).caracter, 'b');
  p.escribe_plano("\r\n");
  EXPECT_EQ(p.cursor(), (Posicion{1, 25}));
  EXPECT_EQ(p.celda(1, 24).caracter, 'b');
  EXPECT_EQ(fila(p, 1, 1, 7), std::string(7, ' '));  // the top row was lost
}

TEST(Pantalla, ElEcoDelRetrocesoVuelveSobreElUltimoCaracter) {
  Pantalla p;
  p.textbackground(1);
  p.gotoxy(79, 10);
  // Gives (79, 10) the attribute 0x17, which must survive both the plain x and its erasure.
  p.escribe_atributo("a");
  p.gotoxy(79, 10);
  p.escribe_plano("xyz");  // wraps: z at (1, 11)
  p.borra_eco();
  EXPECT_EQ(p.cursor(), (Posicion{1, 11}));
  p.borra_eco();  // back across the wrap, onto the y
  EXPECT_EQ(p.cursor(), (Posicion{80, 10}));
  EXPECT_EQ(fila(p, 10, 79, 2), "x ");
  p.borra_eco();
  EXPECT_EQ(p.cursor(), (Posicion{79, 10}));
  EXPECT_EQ(p.celda(79, 10), (Celda{' ', 0x17}));  // the colours stay
  p.gotoxy(1, 1);
  p.borra_eco();  // nothing before the first cell
  EXPECT_EQ(p.cursor(), (Posicion{1, 1}));
}

// Plain writes alone keep the teletype state. Each of the three other operations gets its own
// screen, to show that it ends that state by itself.
TEST(Pantalla, TeletipoHastaLaPrimeraOperacionDePantalla) {
  Pantalla a;
  a.escribe_plano("banner\r\n\t");
  EXPECT_TRUE(a.teletipo());
  a.clrscr();
  EXPECT_FALSE(a.teletipo());
  Pantalla b;
  b.gotoxy(3, 3);
  EXPECT_FALSE(b.teletipo());
  Pantalla c;
  c.escribe_atributo("x");
  EXPECT_FALSE(c.teletipo());
}

TEST(Pantalla, InformaSoloDeLoQueCambio) {
  Pantalla p;
  // Taking the report also empties it: this call discards the initial state, so the next one must
  // find nothing.
  p.toma_cambios();
  const Cambios nada = p.toma_cambios();
  EXPECT_FALSE(nada.cursor_movido);
  for (const Cambios::Tramo& t : nada.filas) EXPECT_TRUE(t.vacio());
  p.gotoxy(10, 5);
  p.escribe_plano("abc");
  Cambios d = p.toma_cambios();
  EXPECT_TRUE(d.cursor_movido);
  for (int y = 1; y <= Filas; ++y) {
    if (y == 5) {
      // Spans are 0-based with an exclusive end, so columns 10 to 12 are reported as 9 to 12.
      EXPECT_EQ(d.filas[y - 1].desde, 9);
      EXPECT_EQ(d.filas[y - 1].hasta, 12);
    } else {
      EXPECT_TRUE(d.filas[y - 1].vacio()) << "row " << y;
    }
  }
  // A scroll changes every row.
  p.gotoxy(1, 25);
  p.escribe_plano("\n");
  d = p.toma_cambios();
  for (const Cambios::Tramo& t : d.filas) EXPECT_EQ(t.hasta - t.desde, Columnas);
}

TEST(Pantalla, ElArranqueTomaElAtributoBajoElCursorSinParpadeo) {
  Pantalla p;
  // Bit 7 is dropped from the attribute found: 0x9E becomes 0x1E.
  p.situa_inicio({5, 20}, 0x9E);
  EXPECT_EQ(p.atributo(), 0x1E);
  EXPECT_EQ(p.cursor(), (Posicion{5, 20}));
}

}  // namespace
}  // namespace consola
