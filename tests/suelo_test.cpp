// The floor of a renderer that never defers a write, counted by hand for a few writes: the
// yardstick of the program's benchmark.
#include "suelo.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace consola {
namespace {

struct Banco {
  Pantalla p;
  Suelo s;
  Banco(int ancho, int alto, bool directo = false, bool bce = true) : s(ancho, alto, directo, bce) {
    p.situa_inicio(Posicion{1, 1}, 0x07);
    p.toma_cambios();
  }
  // The bytes that one operation adds to the floor.
  template <typename F>
  std::uint64_t op(F f) {
    const std::uint64_t antes = s.cuenta().total();
    f(p);
    s.operacion(p, p.toma_cambios());
    return s.cuenta().total() - antes;
  }
  std::uint64_t espera() {
    const std::uint64_t antes = s.cuenta().total();
    s.espera(p);
    return s.cuenta().total() - antes;
  }
};

TEST(Suelo, EscriturasContadasAMano) {
  Banco b(80, 25);
  b.p.textcolor(15);
  b.p.textbackground(1);
  // clrscr on a terminal that shows nothing known: ESC[0;97;44m, then ESC[H ESC[K and 24
  // times LF ESC[K, not 2000 blanks.
  EXPECT_EQ(b.op([](Pantalla& p) { p.clrscr(); }), 10u + 3u + 25u * 3u + 24u);
  EXPECT_EQ(b.s.cuenta().borrados, 75u);
  EXPECT_EQ(b.espera(), 3u);  // back up to (1,1): ESC[H or ESC[d
  // From (1,1) to (10,3): LF LF ESC[9C (6) beats ESC[3;10H (7) and the nine blanks again.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(10, 3);
    p.escribe_atributo("ab");
  }), 6u + 2u);
  // Yellow right after: ESC[93m, no move.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.textcolor(14);
    p.escribe_atributo("c");
  }), 5u + 1u);
  // Seven cells on: ESC[7C; the white blanks between cannot be written again in yellow.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(20, 3);
    p.escribe_atributo("d");
  }), 4u + 1u);
  // The same cells written the same cost nothing, nor does the cursor between waits.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.textcolor(15);
    p.gotoxy(10, 3);
    p.escribe_atributo("ab");
  }), 0u);
  // From column 21 (after the d) to 23: ESC[2C, and white again: ESC[97m.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(23, 3);
    p.escribe_atributo("e");
  }), 4u + 5u + 1u);
  // Two columns to the left: BS BS.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(22, 3);
    p.escribe_atributo("f");
  }), 2u + 1u);
  // From 23 to 26 over the e and two blanks, all white as last sent: written again (3).
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(26, 3);
    p.escribe_atributo("g");
  }), 3u + 1u);
  // Column 80 of row 5: LF LF ESC[80G (7, as ESC[5;80H). The terminal then waits to wrap
  // and its column is unknown: column 1 of the next row is LF CR.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(80, 5);
    p.escribe_atributo("h");
  }), 7u + 1u);
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(1, 6);
    p.escribe_atributo("i");
  }), 2u + 1u);
  // A plain write right after: the glyph alone, three bytes of UTF-8 (░).
  EXPECT_EQ(b.op([](Pantalla& p) { p.escribe_plano(0xB0); }), 3u);
  // Up three rows in the same column: ESC[3A or ESC[3d; back down: LF LF LF.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(3, 3);
    p.escribe_plano('j');
  }), 4u + 1u);
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(4, 6);
    p.escribe_plano('k');
  }), 3u + 1u);
  // Up two and left two: ESC[4;3H (6), as ESC[2A BS BS.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.gotoxy(3, 4);
    p.escribe_plano('l');
  }), 6u + 1u);
  // The wait puts the cursor where the model's is: it is there already.
  EXPECT_EQ(b.espera(), 0u);
  b.p.gotoxy(70, 20);
  EXPECT_EQ(b.espera(), 8u);  // ESC[20;70H
  EXPECT_EQ(b.s.cuenta().celdas, 13u);
  EXPECT_EQ(b.s.cuenta().total(), 115u + 8 + 6 + 5 + 0 + 10 + 3 + 4 + 8 + 3 + 3 + 5 + 4 + 7 + 8);
}

TEST(Suelo, ColorDeVeinticuatroBitsYRegionCentrada) {
  Banco b(100, 30, true);
  b.p.textcolor(15);
  b.p.textbackground(1);
  // The terminal around the region is cleared (ESC[0m ESC[2J); then the region's 25 rows are
  // erased in white on blue: ESC[38;2;255;255;255;48;2;0;0;170m, ESC[3;11H and 24 LF, 25
  // times ESC[80X.
  EXPECT_EQ(b.op([](Pantalla& p) { p.clrscr(); }), 8u + 32u + 7u + 24u + 25u * 5u);
  EXPECT_EQ(b.s.cuenta().celdas, 0u);
  EXPECT_EQ(b.espera(), 4u);  // up to (1,1), terminal row 3: ESC[3d
  // Light grey on the same blue: only the foreground, ESC[38;2;170;170;170m.
  EXPECT_EQ(b.op([](Pantalla& p) {
    p.textcolor(7);
    p.escribe_atributo("x");
  }), 19u + 1u);
}

TEST(Suelo, SinBorradoEnColorSeEscribenLosBlancos) {
  Banco b(80, 25, false, false);
  b.p.textcolor(15);
  b.p.textbackground(1);
  // Every cell: ESC[H, ESC[0;97;44m, 2000 blanks with CR LF after each row but the last.
  EXPECT_EQ(b.op([](Pantalla& p) { p.clrscr(); }), 3u + 10u + 2000u + 24u * 2u);
  // A second clrscr changes nothing.
  EXPECT_EQ(b.op([](Pantalla& p) { p.clrscr(); }), 0u);
}

TEST(Suelo, ElCostoDeUnMovimiento) {
  Suelo s(80, 25, false, true);
  s.situa_cursor(Suelo::Desconocido, Suelo::Desconocido, Suelo::Desconocido);
  EXPECT_EQ(s.bytes_movimiento(1, 1), 3);    // ESC[H
  EXPECT_EQ(s.bytes_movimiento(12, 1), 5);   // ESC[12H
  EXPECT_EQ(s.bytes_movimiento(12, 40), 8);  // ESC[12;40H
  s.situa_cursor(12, 40, Suelo::Desconocido);
  EXPECT_EQ(s.bytes_movimiento(12, 40), 0);
  EXPECT_EQ(s.bytes_movimiento(12, 41), 3);   // ESC[C
  EXPECT_EQ(s.bytes_movimiento(12, 38), 2);   // BS BS
  EXPECT_EQ(s.bytes_movimiento(12, 35), 4);   // ESC[5D
  EXPECT_EQ(s.bytes_movimiento(12, 1), 1);    // CR
  EXPECT_EQ(s.bytes_movimiento(13, 1), 2);    // LF CR
  EXPECT_EQ(s.bytes_movimiento(13, 40), 1);   // LF
  EXPECT_EQ(s.bytes_movimiento(16, 40), 4);   // ESC[4B (four LF as long)
  EXPECT_EQ(s.bytes_movimiento(20, 40), 4);   // ESC[8B
  EXPECT_EQ(s.bytes_movimiento(2, 40), 4);    // VPA ESC[2d, as long as ESC[10A
  EXPECT_EQ(s.bytes_movimiento(1, 40), 3);    // VPA ESC[d
  EXPECT_EQ(s.bytes_movimiento(13, 2), 5);    // LF CR ESC[C
  EXPECT_EQ(s.bytes_movimiento(1, 2), 6);     // ESC[1;2H, shorter than ESC[d ESC[2G
  s.situa_cursor(12, 81, Suelo::Desconocido);  // waiting to wrap
  EXPECT_EQ(s.bytes_movimiento(12, 80), 5);    // ESC[80G, not BS
  EXPECT_EQ(s.bytes_movimiento(13, 1), 2);     // LF CR
}

// The erase is tried in the colours of every blank the model holds, the fewest included.
// Rows 1-6: an x in white on blue in every odd column, a blank in light grey on red in every
// even one (240 blanks); below, whole rows of blanks on blue (480), on green (480) and on cyan
// (560). Erased in any colour but the red's, every cell of the top rows changes colours from
// the one before; erased in the red's, the x's alone are written, with a move over each blank.
TEST(Suelo, ElBorradoSePruebaEnCadaColorDeBlanco) {
  Pantalla p;
  p.textcolor(7);
  p.textbackground(3);
  p.clrscr();
  for (const auto& [fondo, desde, hasta] : {std::tuple{1, 7, 12}, std::tuple{2, 13, 18}}) {
    p.textbackground(fondo);
    for (int y = desde; y <= hasta; ++y) {
      p.gotoxy(1, y);
      p.escribe_atributo(std::string(80, ' '));
    }
  }
  for (int y = 1; y <= 6; ++y)
    for (int x = 1; x <= 80; ++x) {
      p.gotoxy(x, y);
      p.textcolor(x % 2 == 1 ? 15 : 7);
      p.textbackground(x % 2 == 1 ? 1 : 4);
      p.escribe_atributo(x % 2 == 1 ? "x" : " ");
    }
  Suelo s(80, 25, false, true);
  p.toma_cambios();
  s.operacion(p, Cambios{});
  // ESC[0;37;41m; ESC[H ESC[K, then 24 times LF ESC[K.
  const std::uint64_t borrado = 10 + 3 + 3 + 24 * (1 + 3);
  // Back up (ESC[H), ESC[97;44m, then each row's 40 x's with ESC[C between them, CR LF
  // between the rows.
  const std::uint64_t arriba = 3 + 8 + 6 * (40 + 39 * 3) + 5 * 2;
  // CR LF, the colours (ESC[37m, ESC[42m, ESC[46m), 80 blanks; CR LF before each further row.
  const std::uint64_t abajo = 3 * (2 + 5 + 80) + (5 + 5 + 6) * (2 + 80);
  EXPECT_EQ(s.cuenta().borrados, 75u);
  EXPECT_EQ(s.cuenta().total(), borrado + arriba + abajo);
}

// The blink bit shows as nothing: the same cell written again with it or without it costs
// nothing, blinking white on light grey (attribute 0xFF) too.
TEST(Suelo, ElParpadeoNoCuesta) {
  Banco b(80, 25);
  b.op([](Pantalla& p) { p.clrscr(); });
  for (int fondo : {1, 7}) {
    auto escribe = [fondo](int tinta) {
      return [fondo, tinta](Pantalla& p) {
        p.textbackground(fondo);
        p.textcolor(tinta);
        p.gotoxy(5, 5);
        p.escribe_atributo("a");
      };
    };
    EXPECT_GT(b.op(escribe(15 + 128)), 0u) << fondo;
    EXPECT_EQ(b.op(escribe(15 + 128)), 0u) << fondo;
    EXPECT_EQ(b.op(escribe(15)), 0u) << fondo;
  }
}

TEST(Suelo, ElCostoDeUnColor) {
  Suelo s(80, 25, false, true);
  s.situa_cursor(1, 1, Suelo::Desconocido);
  EXPECT_EQ(s.bytes_color(0x1F), 10);  // ESC[0;97;44m
  s.situa_cursor(1, 1, Suelo::ColorPorDefecto);
  EXPECT_EQ(s.bytes_color(0x1F), 8);   // ESC[97;44m
  s.situa_cursor(1, 1, 0x1F);
  EXPECT_EQ(s.bytes_color(0x1F), 0);
  EXPECT_EQ(s.bytes_color(0x17), 5);   // ESC[37m
  EXPECT_EQ(s.bytes_color(0x0F), 5);   // ESC[40m
  EXPECT_EQ(s.bytes_color(0x47), 8);   // ESC[37;41m
  EXPECT_EQ(s.bytes_color(0x9F), 0);   // blink is never shown
  Suelo d(80, 25, true, true);
  d.situa_cursor(1, 1, 0x1F);
  EXPECT_EQ(d.bytes_color(0x1E), 18);  // ESC[38;2;255;255;85m
  EXPECT_EQ(d.bytes_color(0x10), 13);  // ESC[38;2;0;0;0m
}

}  // namespace
}  // namespace consola
