// Tests of the renderer, byte by byte: what each screen operation sends to each kind of
// terminal, and how near the floor that is. The renderer is pure: these link only it, the
// core's screen model and the floor.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "capacidades.h"
#include "cp437.h"
#include "pantalla.h"
#include "render.h"
#include "suelo.h"

namespace consola {
namespace {

// The text of a frame with its escape sequences taken out: CSI sequences (ESC [ ... final),
// the designations of G0 (ESC ( 0, ESC ( B) and two-byte ones (ESC D).
std::string sin_secuencias(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      r += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
    } else if (i + 1 < s.size() && s[i + 1] == '(') {
      i += 2;
    } else {
      ++i;
    }
  }
  return r;
}

int cuenta(std::string_view s, std::string_view que) {
  int n = 0;
  for (std::size_t i = s.find(que); i != std::string_view::npos; i = s.find(que, i + 1)) ++n;
  return n;
}

// An xterm that does not erase in colour: a clear is written as blanks.
Capacidades sin_borrado_en_color() {
  Capacidades c = capacidades_xterm(false);
  c.borra_con_fondo = false;
  return c;
}

// A model and a renderer of an 80x25 terminal, with the model past its teletype state. Each
// operation is followed by a wait (the frame that puts the cursor where the model's is).
class Renderizador : public ::testing::Test {
 protected:
  Pantalla p;
  RenderTerminal r{80, 25, sin_borrado_en_color()};

  std::string marco(std::string_view plano = {}) {
    std::string m = r.muestra(p, p.toma_cambios(), plano);
    return m + r.actualiza(p);
  }
  std::string plano(std::string_view texto) {
    p.escribe_plano(texto);
    return marco(texto);
  }
  std::string atributo(std::string_view texto) {
    p.escribe_atributo(texto);
    return marco();
  }
  std::string borra() {
    p.clrscr();
    return marco();
  }
};

TEST_F(Renderizador, ElTextoDeTeletipoSaleComoTextoDeConsola) {
  // A TAB writes blanks up to the next stop: they cover what the terminal showed there.
  EXPECT_EQ(plano("ab\r\n\tc"), "ab\r\n        c");
  EXPECT_EQ(plano("\x02"), "\xE2\x98\xBB");  // the smiling face
  EXPECT_EQ(r.modo(), RenderTerminal::Modo::Teletipo);
}

TEST_F(Renderizador, ElTeletipoMuestraLosControlesComoSusGlifos) {
  // Every byte but CR, LF, TAB, BS and BEL is a glyph; BEL is silent, BS moves back.
  struct Caso {
    std::string entrada;
    std::string sale;
  } casos[] = {
      {std::string(1, '\0'), " "},
      {"\x01", "\xE2\x98\xBA"},
      {"\x1b", "\xE2\x86\x90"},
      {"\x1a", "\xE2\x86\x92"},
      {"\x7f", "\xE2\x8C\x82"},
      {"\xff", " "},
      {"x\a", "x"},
      {"x\b", "x\x1b[D"},
      {"x\n", "x\033D"},  // a lone LF keeps the column
  };
  for (const Caso& c : casos) {
    Pantalla m;
    RenderTerminal t(80, 25, false);
    m.escribe_plano(c.entrada);
    EXPECT_EQ(t.muestra(m, m.toma_cambios(), c.entrada), c.sale)
        << "byte " << int(static_cast<unsigned char>(c.entrada[0]));
  }
}

TEST_F(Renderizador, ElTeletipoPasaDeLineaEnLaColumna80ComoElModelo) {
  EXPECT_EQ(plano(std::string(80, 'x')), std::string(80, 'x') + "\r\n");
  // A TAB from column 73 on writes blanks up to column 80, and so wraps.
  EXPECT_EQ(plano(std::string(72, 'y') + "\t"), std::string(72, 'y') + std::string(8, ' ') + "\r\n");
  EXPECT_EQ(plano(std::string(71, 'z') + "\t"), std::string(71, 'z') + " ");
  // BS at column 1 stays there.
  EXPECT_EQ(plano("\r\b"), "\r");
}

TEST_F(Renderizador, NingunControlCrudoLlegaALaTerminal) {
  // A screen holding every byte, in every colour, then the same bytes written again.
  p.clrscr();
  for (int i = 0; i < 2000; ++i) {
    p.textcolor(i & 15);
    p.textbackground((i >> 4) & 7);
    p.gotoxy(i % 80 + 1, i / 80 + 1);
    if (i != 1999) p.escribe_atributo(std::string(1, static_cast<char>(i & 255)));
  }
  std::string todo = marco();
  for (int b = 0; b < 256; ++b) {
    p.gotoxy(b % 80 + 1, b / 80 + 5);
    p.escribe_plano(static_cast<std::uint8_t>(b));
    todo += marco();
  }
  for (unsigned char ch : sin_secuencias(todo)) {
    EXPECT_TRUE(ch >= 0x20 || ch == '\r' || ch == '\n') << "raw byte " << int(ch);
    EXPECT_NE(ch, 0x7F);
  }
}

TEST_F(Renderizador, ElPrimerBorradoLimpiaLaTerminalYPintaCadaCelda) {
  plano("banner\r\n");
  p.textcolor(15);
  p.textbackground(1);
  const std::string primero = borra();
  EXPECT_EQ(primero.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(sin_secuencias(primero), [] {
    std::string filas;
    for (int y = 1; y <= 25; ++y) filas += (y > 1 ? "\r\n" : "") + std::string(80, ' ');
    return filas;
  }());
  EXPECT_EQ(r.modo(), RenderTerminal::Modo::Celdas);
  // White on blue: PC blue (1) is ANSI blue (4), bright white is 97.
  EXPECT_NE(primero.find("\x1b[97;44m"), std::string::npos);
  // A later clear sends only the cells that are not blank already, and the cursor.
  p.gotoxy(40, 12);
  atributo("x");
  EXPECT_EQ(borra(), "\b \x1b[H");  // the cursor stood just after the x
}

TEST_F(Renderizador, LasCeldasEscritasUnaAUnaEnvianSoloSusGlifos) {
  p.textcolor(15);
  p.textbackground(1);
  borra();
  const std::string sombra(glifo_utf8(0xB0));
  // The backdrop: one plain write per cell, row by row.
  for (int y = 1; y <= 2; ++y)
    for (int x = 1; x <= 80; ++x) {
      p.gotoxy(x, y);
      const std::string m = plano("\xB0");
      // The cursor stands on the cell already; at the end of a row it goes down by CR LF.
      EXPECT_EQ(m, x < 80 ? sombra : sombra + "\r\n") << x << "," << y;
    }
}

TEST_F(Renderizador, ElCursorSeMueveSoloSiLaCeldaSiguienteEstaEnOtroSitio) {
  borra();
  p.gotoxy(10, 5);
  EXPECT_EQ(atributo("ab"), "\x1b[5;10Hab");
  EXPECT_EQ(atributo("c"), "c");
  p.gotoxy(20, 5);
  EXPECT_EQ(atributo("d"), "\x1b[7Cd");  // forward on the same row
  p.gotoxy(1, 6);
  EXPECT_EQ(atributo("e"), "\r\ne");
  p.gotoxy(3, 6);
  EXPECT_EQ(atributo("f"), " f");  // over the blank in the colours last sent: 1 byte, not ESC[C
  p.gotoxy(2, 6);
  EXPECT_EQ(atributo("g"), "\b\bg");  // two back: BS twice
  // Where the cursor already stands nothing moves, whatever gotoxy said.
  p.gotoxy(3, 6);
  EXPECT_EQ(atributo("h"), "h");
}

TEST_F(Renderizador, LosColoresSeEnvianSoloCuandoCambian) {
  borra();  // light grey on black
  p.gotoxy(1, 1);
  p.textcolor(14);
  EXPECT_EQ(atributo("a"), "\x1b[93ma");  // yellow: bright brown
  EXPECT_EQ(atributo("b"), "b");
  p.textbackground(4);
  EXPECT_EQ(atributo("c"), "\x1b[41mc");  // PC red (4) is ANSI red (1)
  // A plain write keeps the cell's colours, so the terminal needs none.
  p.gotoxy(1, 1);
  EXPECT_EQ(plano("z"), "\r\x1b[40mz");
}

// The blink bit shows as nothing: a cell written again with it, or without it, is the cell
// the terminal shows, and nothing is sent; blinking white on light grey (attribute 0xFF,
// the byte of no known cell) among them.
TEST_F(Renderizador, ElParpadeoNoSeVeNiSeEnvia) {
  borra();
  for (int fondo : {1, 7}) {
    p.textbackground(fondo);
    p.textcolor(15 + 128);
    p.gotoxy(5, 5);
    EXPECT_NE(atributo("a"), "") << fondo;
    p.gotoxy(5, 5);
    EXPECT_EQ(atributo("a"), "") << fondo;
    p.textcolor(15);
    p.gotoxy(5, 5);
    EXPECT_EQ(atributo("a"), "") << fondo;
  }
}

TEST(RenderizadorColores, CadaAtributoDaSusColoresAnsiOVga) {
  struct Caso {
    int atributo;
    const char* ansi;
    const char* directo;
  } casos[] = {
      {0x07, "37;40", "38;2;170;170;170;48;2;0;0;0"},
      {0x1F, "97;44", "38;2;255;255;255;48;2;0;0;170"},
      {0x64, "31;43", "38;2;170;0;0;48;2;170;85;0"},  // red on brown
      {0x36, "33;46", "38;2;170;85;0;48;2;0;170;170"},
      {0x29, "94;42", "38;2;85;85;255;48;2;0;170;0"},
      {0x78, "90;47", "38;2;85;85;85;48;2;170;170;170"},
      {0xCE, "93;41", "38;2;255;255;85;48;2;170;0;0"},  // bit 7 shows as nothing
  };
  for (const Caso& c : casos) {
    for (bool directo : {false, true}) {
      Pantalla m;
      m.clrscr();
      m.textcolor(c.atributo & 0x8F);
      m.textbackground((c.atributo >> 4) & 7);
      m.escribe_atributo("x");
      Capacidades cap = capacidades_xterm(directo);
      cap.borra_con_fondo = false;  // every cell painted in its colours
      RenderTerminal t(80, 25, cap);
      const std::string s = t.muestra(m, m.toma_cambios(), {});
      const std::string esperado = std::string("\x1b[") + (directo ? c.directo : c.ansi) + "mx";
      EXPECT_NE(s.find(esperado), std::string::npos)
          << std::hex << c.atributo << " directo " << directo;
    }
  }
}

TEST_F(Renderizador, SoloSeEnviaLoQueCambio) {
  borra();
  p.gotoxy(1, 1);
  marco();
  // One cell in the middle: there and back again.
  p.gotoxy(40, 13);
  p.escribe_plano('Q');
  p.gotoxy(1, 1);
  EXPECT_EQ(marco(), "\x1b[13;40HQ\x1b[H");
  // Writing what the cell already holds sends no cell at all.
  p.gotoxy(40, 13);
  p.escribe_plano('Q');
  EXPECT_EQ(marco(), "\x1b[13;41H");
}

TEST_F(Renderizador, UnHuecoCortoDeCeldasIgualesSeEnviaEnVezDeSaltarlo) {
  borra();
  p.gotoxy(1, 1);
  // The blank between the words is already on the terminal; sending it again costs one byte,
  // skipping it three (ESC [ C).
  EXPECT_EQ(atributo("a b"), "a b");
  // A longer gap of unchanged cells is skipped by a move.
  p.gotoxy(1, 2);
  EXPECT_EQ(atributo("c     d"), "\r\nc\x1b[7Gd");
  // Unchanged cells at the start of what was written are not sent.
  p.gotoxy(1, 1);
  EXPECT_EQ(atributo("a x"), "\x1b[1;3Hx");
}

TEST_F(Renderizador, LaInvalidacionLoRepintaTodo) {
  borra();
  atributo("hola");
  EXPECT_EQ(r.actualiza(p), "");
  r.invalida();
  const std::string todo = r.actualiza(p);
  EXPECT_EQ(todo.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(cuenta(sin_secuencias(todo), "hola"), 1);
  EXPECT_EQ(sin_secuencias(todo).size(), 2000u + 24 * 2);
  EXPECT_EQ(r.contadores().repintados, 2u);
}

TEST_F(Renderizador, UnaTerminalMayorMuestraLaPantallaCentrada) {
  RenderTerminal t(100, 31, false);
  p.clrscr();
  p.gotoxy(1, 1);
  std::string s = t.muestra(p, p.toma_cambios(), {});
  s += t.actualiza(p);
  // 100 - 80 = 20 columns and 31 - 25 = 6 rows to spare: half of each before the screen.
  EXPECT_NE(s.find("\x1b[4;11H"), std::string::npos);
  // The region's 25 rows erased in their colours from its left edge (ECH 80), the cursor then
  // back up to row 4 in the same column (VPA).
  EXPECT_EQ(cuenta(s, "\x1b[80X"), 25);
  EXPECT_EQ(s.substr(s.size() - 4), "\x1b[4d");
  EXPECT_EQ(t.fila_terminal(25), 28);
}

TEST_F(Renderizador, UnaTerminalChicaMuestraUnAvisoHastaQueCrece) {
  borra();
  r.redimensiona(79, 30);
  atributo("x");
  EXPECT_EQ(r.modo(), RenderTerminal::Modo::Chica);
  r.redimensiona(80, 24);
  const std::string aviso = atributo("y");
  EXPECT_NE(aviso.find(MensajeChica), std::string::npos);
  EXPECT_EQ(atributo("z"), "");  // the model goes on changing, nothing is sent
  r.redimensiona(80, 25);
  const std::string vuelta = r.actualiza(p);
  EXPECT_EQ(vuelta.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(sin_secuencias(vuelta).find("xyz"), std::string::npos);
}

TEST_F(Renderizador, UnaTerminalChicaAlEmpezarRecibeElAvisoEnSeguida) {
  RenderTerminal t(60, 20, false);
  EXPECT_NE(t.marco_sin_pantalla().find(MensajeChica), std::string::npos);
  EXPECT_EQ(r.marco_sin_pantalla(), "");
}

TEST_F(Renderizador, AlDevolverLaTerminalElIndicadorQuedaBajoLaFilaDelCursor) {
  // Nothing written yet: colours and cursor only.
  EXPECT_EQ(r.restauracion(), "\x1b[0m\x1b[?25h");
  plano("hola");
  EXPECT_EQ(r.restauracion(), "\x1b[0m\r\n\x1b[?25h");
  borra();
  atributo("adios\r\nhasta luego");
  EXPECT_EQ(r.restauracion(), "\x1b[0m\x1b[3H\x1b[?25h");
  p.gotoxy(5, 25);
  r.actualiza(p);
  EXPECT_EQ(r.restauracion(), "\x1b[0m\x1b[25H\r\n\x1b[?25h");
  RenderTerminal centrado(80, 40, false);
  centrado.actualiza(p);
  EXPECT_EQ(centrado.restauracion(), "\x1b[0m\x1b[33H\x1b[?25h");
}

TEST_F(Renderizador, LosContadoresSumanLosFotogramas) {
  std::size_t bytes = 0;
  int no_vacios = 0;
  auto suma = [&](const std::string& m) {
    bytes += m.size();
    if (!m.empty()) ++no_vacios;
  };
  p.escribe_plano("abc");
  suma(r.muestra(p, p.toma_cambios(), "abc"));
  p.clrscr();
  suma(r.muestra(p, p.toma_cambios(), {}));
  p.escribe_atributo("def");
  suma(r.muestra(p, p.toma_cambios(), {}));
  suma(r.actualiza(p));
  EXPECT_EQ(r.contadores().bytes, bytes);
  EXPECT_EQ(r.contadores().escrituras, static_cast<std::uint64_t>(no_vacios));
  EXPECT_EQ(r.contadores().escrituras, 3u);
}
// ---- What each kind of terminal gets ------------------------------------------------------

TEST(Capacidades, ElJuegoDeCaracteresDelLocale) {
  EXPECT_EQ(juego_de_codeset("UTF-8"), JuegoCaracteres::Utf8);
  EXPECT_EQ(juego_de_codeset("utf8"), JuegoCaracteres::Utf8);
  EXPECT_EQ(juego_de_codeset("ISO-8859-1"), JuegoCaracteres::Latin1);
  EXPECT_EQ(juego_de_codeset("ISO-8859-15"), JuegoCaracteres::Latin9);
  EXPECT_EQ(juego_de_codeset("ANSI_X3.4-1968"), JuegoCaracteres::Ascii);
  EXPECT_EQ(juego_de_codeset("KOI8-R"), JuegoCaracteres::Ascii);  // an upper half unknown here
}

// Every byte of the code page, in every character set without UTF-8, with and without DEC's
// lines: one printable byte, never 0x80-0x9F, never a control byte.
TEST(SinUtf8, CadaGlifoDeLaPaginaEsUnByteImprimible) {
  for (auto juego : {JuegoCaracteres::Latin1, JuegoCaracteres::Latin9, JuegoCaracteres::Ascii})
    for (bool dec : {false, true})
      for (int b = 0; b < 256; ++b) {
        const GlifoSinUtf8 g = glifo_sin_utf8(static_cast<std::uint8_t>(b), juego, dec);
        const char32_t u = glifo(static_cast<std::uint8_t>(b));
        const auto donde = ::testing::Message() << "byte " << b << " juego " << int(juego) << " dec " << dec;
        EXPECT_TRUE((g.byte >= 0x20 && g.byte < 0x7F) || g.byte >= 0xA0) << donde;
        if (juego == JuegoCaracteres::Ascii) {
          EXPECT_LT(g.byte, 0x7F) << donde;
        }
        if (g.dec) {
          EXPECT_TRUE(dec) << donde;
          EXPECT_TRUE(g.byte >= 0x60 && g.byte <= 0x7E) << donde;  // DEC's graphic half
        } else if (g.byte >= 0xA0) {
          EXPECT_EQ(byte_latino(u, juego), g.byte) << donde;  // the character itself
        }
        // ASCII's characters are themselves; the lines and shades come from DEC's set.
        if (u >= 0x20 && u < 0x7F) {
          EXPECT_EQ(g, (GlifoSinUtf8{static_cast<std::uint8_t>(u), false})) << donde;
        }
        if (dec && ((u >= 0x2500 && u <= 0x257F) || (u >= 0x2591 && u <= 0x2593))) {
          EXPECT_TRUE(g.dec) << donde;
        }
      }
  // A few by name: the e acute, one pound sign two ways, the quarter that Latin-9 lacks.
  EXPECT_EQ(glifo_sin_utf8(0x82, JuegoCaracteres::Latin1, true), (GlifoSinUtf8{0xE9, false}));
  EXPECT_EQ(glifo_sin_utf8(0x82, JuegoCaracteres::Ascii, true), (GlifoSinUtf8{'e', false}));
  EXPECT_EQ(glifo_sin_utf8(0x9C, JuegoCaracteres::Ascii, true), (GlifoSinUtf8{'}', true}));
  EXPECT_EQ(glifo_sin_utf8(0x9C, JuegoCaracteres::Ascii, false), (GlifoSinUtf8{'L', false}));
  EXPECT_EQ(glifo_sin_utf8(0xAC, JuegoCaracteres::Latin1, false), (GlifoSinUtf8{0xBC, false}));
  EXPECT_EQ(glifo_sin_utf8(0xAC, JuegoCaracteres::Latin9, false), (GlifoSinUtf8{'%', false}));
  EXPECT_EQ(glifo_sin_utf8(0xCD, JuegoCaracteres::Latin1, true), (GlifoSinUtf8{'q', true}));
  EXPECT_EQ(glifo_sin_utf8(0xCD, JuegoCaracteres::Latin1, false), (GlifoSinUtf8{'=', false}));
  EXPECT_EQ(glifo_sin_utf8(0x02, JuegoCaracteres::Latin1, true), (GlifoSinUtf8{'O', false}));
}

// What the renderer sends for a screen of every byte in every colour pair, on each kind of
// terminal without UTF-8: the same test of the frames' bytes.
TEST(SinUtf8, NingunByteDeControlNiC1LlegaALaTerminal) {
  for (auto juego : {JuegoCaracteres::Latin1, JuegoCaracteres::Latin9, JuegoCaracteres::Ascii})
    for (bool dec : {false, true})
      for (Colores colores : {Colores::Ninguno, Colores::Ocho, Colores::Dieciseis}) {
        Capacidades cap;
        cap.juego = juego;
        cap.graficos_dec = dec;
        cap.colores = colores;
        Pantalla m;
        RenderTerminal t(80, 25, cap);
        std::string todo;
        m.escribe_plano(std::string_view("\x01\x02\xB0\xC9\x82 banner\r\n\t\x02"));
        todo += t.muestra(m, m.toma_cambios(), "\x01\x02\xB0\xC9\x82 banner\r\n\t\x02");
        m.clrscr();
        for (int i = 0; i < 1999; ++i) {
          m.textcolor(i & 15);
          m.textbackground((i >> 4) & 7);
          m.gotoxy(i % 80 + 1, i / 80 + 1);
          m.escribe_atributo(std::string(1, static_cast<char>(i & 255)));
          todo += t.muestra(m, m.toma_cambios(), {});
        }
        t.redimensiona(60, 20);
        todo += t.actualiza(m);
        todo += t.restauracion();
        const auto donde = ::testing::Message() << "juego " << int(juego) << " dec " << dec;
        for (unsigned char ch : sin_secuencias(todo)) {
          EXPECT_TRUE(ch >= 0x20 || ch == '\r' || ch == '\n' || ch == '\b') << donde << " byte " << int(ch);
          EXPECT_FALSE(ch >= 0x7F && ch <= 0x9F) << donde << " byte " << int(ch);
        }
        // The terminal is given back with ASCII in G0.
        EXPECT_EQ(todo.rfind("\x1b(0"), dec ? todo.rfind("\x1b(0") : std::string::npos);
        if (dec) {
          EXPECT_GT(todo.rfind("\x1b(B"), todo.rfind("\x1b(0")) << donde;
        }
      }
}

TEST(SinUtf8, LosTextosDelProgramaYLasTeclasEnElJuegoDeLaTerminal) {
  EXPECT_EQ(en_juego("Agrande la terminal: se necesitan al menos 80×25.", JuegoCaracteres::Ascii),
            "Agrande la terminal: se necesitan al menos 80x25.");
  EXPECT_EQ(en_juego("80×25", JuegoCaracteres::Latin1), "80\xD7" "25");
  EXPECT_EQ(en_juego("sitúe, está", JuegoCaracteres::Latin9), "sit\xFA" "e, est\xE1");
  EXPECT_EQ(en_juego("sitúe, está", JuegoCaracteres::Ascii), "situe, esta");
  EXPECT_EQ(en_juego("sitúe", JuegoCaracteres::Utf8), "sitúe");
  // Typed keys: Latin-1's á and ñ, Latin-9's euro sign, in UTF-8 for the keyboard decoder.
  EXPECT_EQ(teclado_a_utf8("\xE1\xF1x\x1b[A", JuegoCaracteres::Latin1), "áñx\x1b[A");
  EXPECT_EQ(teclado_a_utf8("\xE1", JuegoCaracteres::Ascii), "á");
  EXPECT_EQ(teclado_a_utf8("\xA4\xBD", JuegoCaracteres::Latin9), "€œ");
  EXPECT_EQ(teclado_a_utf8("\xC3\xA1", JuegoCaracteres::Utf8), "\xC3\xA1");
}

TEST(ColoresSegunLaTerminal, OchoColoresConNegritaYSinColoresConInverso) {
  // (from, to): the SGR sent for `to` after `from` was sent (-1: after SGR 0, as the first
  // cell of a repaint).
  struct Caso {
    Colores colores;
    int desde;
    int hasta;
    const char* sgr;
  } casos[] = {
      {Colores::Ocho, -1, 0x1F, "\x1b[1;37;44m"},
      {Colores::Ocho, -1, 0x17, "\x1b[37;44m"},
      {Colores::Ocho, 0x17, 0x1F, "\x1b[1m"},         // bright: bold
      {Colores::Ocho, 0x1F, 0x17, "\x1b[0;37;44m"},   // bold off: from SGR 0
      {Colores::Ocho, 0x1F, 0x1E, "\x1b[33m"},
      {Colores::Ocho, 0x1F, 0x2F, "\x1b[42m"},
      {Colores::Ninguno, -1, 0x70, "\x1b[7m"},      // black on light grey: reverse
      {Colores::Ninguno, -1, 0x1F, "\x1b[1m"},
      {Colores::Ninguno, -1, 0x17, ""},
      {Colores::Ninguno, 0x17, 0x12, ""},              // green on blue: as light grey on blue
      {Colores::Ninguno, 0x17, 0x1F, "\x1b[1m"},
      {Colores::Ninguno, 0x1F, 0x70, "\x1b[0;7m"},
  };
  for (const Caso& c : casos) {
    Capacidades cap;
    cap.colores = c.colores;
    RenderTerminal t(80, 25, cap);
    Pantalla m;
    const auto donde = ::testing::Message() << std::hex << c.desde << " -> " << c.hasta;
    if (c.desde < 0) {
      m.textcolor(c.hasta & 15);
      m.textbackground(c.hasta >> 4);
      m.clrscr();
      const std::string todo = t.muestra(m, m.toma_cambios(), {});
      EXPECT_EQ(todo.rfind(std::string("\x1b[0m\x1b[2J\x1b[?25h\x1b[H") + c.sgr + "  ", 0), 0u) << donde;
      continue;
    }
    m.clrscr();
    m.gotoxy(1, 2);
    t.muestra(m, m.toma_cambios(), {});
    auto escribe = [&](int atributo) {
      m.textcolor(atributo & 15);
      m.textbackground(atributo >> 4);
      m.escribe_atributo("x");
      return t.muestra(m, m.toma_cambios(), {});
    };
    escribe(c.desde);
    EXPECT_EQ(escribe(c.hasta), std::string(c.sgr) + "x") << donde;
  }
}

TEST(Capacidades, SinColumnaAbsolutaLosMovimientosSonDeUnaVt100) {
  for (bool cha : {true, false}) {
    Capacidades cap;
    cap.columna_absoluta = cha;
    RenderTerminal t(80, 25, cap);
    Pantalla m;
    m.clrscr();
    m.gotoxy(50, 3);
    m.escribe_atributo("a");
    t.muestra(m, m.toma_cambios(), {});
    t.actualiza(m);  // a wait: the cursor after the a
    m.gotoxy(10, 3);
    m.escribe_atributo("b");
    EXPECT_EQ(t.muestra(m, m.toma_cambios(), {}), cha ? "\x1b[10Gb" : "\r\x1b[9Cb");
  }
}

// ---- The banner painted again ------------------------------------------------------------

TEST_F(Renderizador, ElBannerVuelveDondeEstabaEnLosColoresDeLaTerminal) {
  // A terminal of 40 rows whose cursor stood on row 30: the model's row 15 (its last row is
  // the terminal's).
  RenderTerminal t(80, 40, capacidades_xterm(false), Posicion{1, 15}, 30);
  Pantalla m;
  m.situa_inicio(Posicion{1, 15}, 0x07);
  m.toma_cambios();
  auto plano_en = [&](std::string_view s) {
    m.escribe_plano(s);
    return t.muestra(m, m.toma_cambios(), s);
  };
  EXPECT_EQ(plano_en("\t hola\r\n"), "         hola\r\n");
  t.redimensiona(60, 20);
  EXPECT_NE(plano_en("x").find(MensajeChica), std::string::npos);
  t.redimensiona(80, 40);
  // Painted from the model in the terminal's colours, at row 30 and the cursor on row 31.
  EXPECT_EQ(t.actualiza(m), "\x1b[0m\x1b[2J\x1b[?25h\x1b[30H         hola\r\nx");
  EXPECT_EQ(t.modo(), RenderTerminal::Modo::Teletipo);
  // And it goes on as teletype text.
  EXPECT_EQ(plano_en("yz\r\n"), "yz\r\n");
  // Back in fewer rows: as low as they let it stand (rows 6 to 30 are the model's).
  t.redimensiona(60, 20);
  t.actualiza(m);
  t.redimensiona(80, 30);
  EXPECT_EQ(t.actualiza(m), "\x1b[0m\x1b[2J\x1b[?25h\x1b[20H         hola\r\nxyz\r\n");
  // After a suspension, the same.
  t.invalida();
  EXPECT_EQ(t.actualiza(m), "\x1b[0m\x1b[2J\x1b[?25h\x1b[20H         hola\r\nxyz\r\n");
  // The first clear ends the teletype text: the whole screen, centred.
  m.clrscr();
  EXPECT_EQ(t.muestra(m, m.toma_cambios(), {}).rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(t.modo(), RenderTerminal::Modo::Celdas);
}

// ---- Against the floor -----------------------------------------------------------------------

// Random operations of both kinds of write, clears and waits, shown by the renderer and counted
// by the floor of a renderer that never defers a write: the renderer sends no fewer bytes than
// the floor (else the floor is wrong) and at most 5 % more. The repaints' cursor shown again
// (ESC[?25h) is the renderer's own.
TEST(RenderizadorYSuelo, OperacionesAlAzarCercaDelSuelo) {
  for (int caso = 0; caso < 4; ++caso) {
    const bool directo = caso & 1;
    const int ancho = caso & 2 ? 100 : 80;
    const int alto = caso & 2 ? 30 : 25;
    RenderTerminal r(ancho, alto, directo);
    r.lf_conserva_columna(true);
    Suelo s(ancho, alto, directo, true);
    Pantalla p;
    std::mt19937 azar(17 + caso);
    auto numero = [&azar](int n) { return static_cast<int>(azar() % static_cast<unsigned>(n)); };
    const std::string trozos[] = {" ", "\xB0", "ab", "  x  ", "\xC4\xC4\xC4", "Dame el elemento", "12.5"};
    std::uint64_t enviados = 0;
    auto muestra = [&] {
      const Cambios d = p.toma_cambios();
      enviados += r.muestra(p, d, {}).size();
      s.operacion(p, d);
    };
    p.textcolor(15);
    p.textbackground(1);
    p.clrscr();
    muestra();
    for (int i = 0; i < 3000; ++i) {
      const int que = numero(100);
      if (que < 2) {
        p.textbackground(numero(8));
        p.clrscr();
        muestra();
      } else if (que < 10) {
        p.textcolor(numero(16));
      } else if (que < 20) {
        enviados += r.actualiza(p).size();
        s.espera(p);
      } else {
        p.gotoxy(1 + numero(80), 1 + numero(24));
        const std::string& t = trozos[numero(7)];
        if (que < 60)
          p.escribe_atributo(t);
        else
          p.escribe_plano(t);
        muestra();
      }
    }
    enviados += r.actualiza(p).size();
    s.espera(p);
    const std::uint64_t propios = 6 * r.contadores().repintados;
    const std::uint64_t suelo = s.cuenta().total();
    EXPECT_GE(enviados - propios, suelo) << caso;
    EXPECT_LE(static_cast<double>(enviados), 1.05 * static_cast<double>(suelo)) << caso;
  }
}

}  // namespace
}  // namespace consola
