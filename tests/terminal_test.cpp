// Tests of the terminal renderer, byte by byte: what each screen operation sends.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "capacidades.h"
#include "cp437.h"
#include "entorno.h"
#include "pantalla.h"
#include "render.h"
#include "senales.h"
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
  EXPECT_NE(t.arranca().find(MensajeChica), std::string::npos);
  EXPECT_EQ(r.arranca(), "");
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

// ---- Giving the terminal back --------------------------------------------------------------

// Where a frame can be cut without leaving half an escape sequence or half a character: the
// starts of its pieces, read from the front (ESC [ ... final; ESC, intermediates, final; a
// UTF-8 character by its first byte), and its end.
std::set<std::size_t> cortes_de(std::string_view m) {
  std::set<std::size_t> cortes;
  std::size_t i = 0;
  while (i < m.size()) {
    cortes.insert(i);
    const unsigned char c = static_cast<unsigned char>(m[i]);
    if (c == 0x1B && i + 1 < m.size() && m[i + 1] == '[') {
      i += 2;
      while (i < m.size() && !(m[i] >= 0x40 && m[i] <= 0x7E)) ++i;
      ++i;
    } else if (c == 0x1B) {
      ++i;
      while (i < m.size() && m[i] >= 0x20 && m[i] <= 0x2F) ++i;  // ESC ( 0
      ++i;
    } else {
      i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
  }
  cortes.insert(m.size());
  return cortes;
}

// A signal that cuts a frame finishes the piece it fell in, and no more: for every byte at
// which a write may stop, in frames of every kind the renderer makes.
TEST(Senales, UnMarcoCortadoAcabaSuSecuenciaOSuCaracterYNadaMas) {
  Pantalla p;
  RenderTerminal directo(100, 30, true);
  p.textcolor(14);
  p.textbackground(1);
  p.clrscr();
  p.gotoxy(3, 4);
  p.escribe_atributo("\xC9\xCD\xBB \x02\xB0\xB1\xB2 \xA4" "and\xFA");
  const std::string completo = directo.muestra(p, p.toma_cambios(), {});
  const std::string marcos[] = {
      completo,
      "ab\x1b[12;34Hc\xC3\xA9\x1b[38;2;1;2;3;48;2;4;5;6mx\x1b" "Dy\xE2\x95\x94\x1b[?25h",
      "\x1b(0lqk\x1b(B ok\x1b(0x",  // lines from the DEC set
  };
  for (const std::string& m : marcos) {
    const std::set<std::size_t> cortes = cortes_de(m);
    for (std::size_t hecho = 0; hecho <= m.size(); ++hecho) {
      SCOPED_TRACE(hecho);
      EXPECT_EQ(terminal::corte_seguro(m, hecho), *cortes.lower_bound(hecho));
    }
  }
}

// A frame cut while the DEC set draws lines: the restore puts ASCII back.
TEST(Senales, UnCorteEnLasLineasDecVuelveAAscii) {
  const struct {
    const char* escrito;
    bool dec;
  } casos[] = {
      {"", false},         {"abc", false},           {"\x1b(0lqk", true},
      {"\x1b(0lq\x1b(B", false}, {"\x1b(B\x1b(0", true}, {"\x1b[0m\x1b(0x\x1b[H", true},
  };
  for (const auto& c : casos) EXPECT_EQ(terminal::acaba_en_graficos_dec(c.escrito), c.dec) << c.escrito;
}

// The restoring bytes of the largest terminal, in every state of the renderer, fit the
// buffer a signal handler writes them from.
TEST(Senales, LaRestauracionMasLargaCabeEnSuBufer) {
  Pantalla p;
  RenderTerminal r(65535, 65535, true);
  std::size_t mayor = r.restauracion().size();
  p.escribe_plano("banner");
  r.muestra(p, p.toma_cambios(), "banner");
  mayor = std::max(mayor, r.restauracion().size());
  p.clrscr();
  p.gotoxy(80, 25);
  r.muestra(p, p.toma_cambios(), {});
  mayor = std::max(mayor, r.restauracion().size());
  EXPECT_LE(mayor, terminal::CapacidadRestauracion);
}

bool modos_iguales(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Two instances on one terminal: the second finds the first one's raw modes and keeps, to
// give back, the cooked state that `stty sane` makes, with the control characters and
// speed it found. On a pseudo-terminal of its own, in a child process (the modes kept are
// the process's).
int dos_instancias() {
  int maestro = -1;
  int esclavo = -1;
  if (openpty(&maestro, &esclavo, nullptr, nullptr, nullptr) != 0) return 10;
  const std::string orden = std::string("stty sane erase '^H' 9600 < ") + ttyname(esclavo);
  if (std::system(orden.c_str()) != 0) return 11;
  termios antes{};
  tcgetattr(esclavo, &antes);
  if (!terminal::entra_modo_crudo(esclavo)) return 1;  // the first instance
  if (!terminal::entra_modo_crudo(esclavo)) return 2;  // the second
  termios crudos{};
  tcgetattr(esclavo, &crudos);
  if (modos_iguales(crudos, antes)) return 3;
  terminal::restaura_para_siempre();  // the second ends last
  termios despues{};
  tcgetattr(esclavo, &despues);
  return modos_iguales(despues, antes) ? 0 : 4;
}

TEST(Senales, ModosCrudosAlEmpezarSeDevuelvenCocidos) {
  EXPECT_EXIT(std::exit(dos_instancias()), ::testing::ExitedWithCode(0), "");
}

// What raw modes become, flag by flag: Ctrl-Z back as the suspend key, the control
// characters and speeds kept.
TEST(Senales, LosModosCocidosSonLosDeSttySane) {
  termios crudos{};
  crudos.c_iflag = IUTF8 | IGNBRK | IXANY;
  crudos.c_oflag = OCRNL | TAB3;
  crudos.c_cflag = CS8 | B9600;
  crudos.c_lflag = ISIG | TOSTOP;
  for (cc_t& c : crudos.c_cc) c = _POSIX_VDISABLE;
  crudos.c_cc[VINTR] = 0x03;
  crudos.c_cc[VERASE] = 0x08;
  crudos.c_cc[VMIN] = 0;
  crudos.c_cc[VTIME] = 5;
  cfsetispeed(&crudos, B9600);
  cfsetospeed(&crudos, B9600);
  const termios c = terminal::modos_cocidos(crudos);
  EXPECT_EQ(c.c_iflag, static_cast<tcflag_t>(IUTF8 | BRKINT | ICRNL | IMAXBEL | IXON));
  EXPECT_EQ(c.c_oflag, static_cast<tcflag_t>(OPOST | ONLCR));
  EXPECT_EQ(c.c_cflag, static_cast<tcflag_t>(CS8 | B9600 | CREAD));
  EXPECT_EQ(c.c_lflag,
            static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE));
  EXPECT_EQ(c.c_cc[VSUSP], 0x1A);
  EXPECT_EQ(c.c_cc[VINTR], 0x03);
  EXPECT_EQ(c.c_cc[VERASE], 0x08);
  EXPECT_EQ(c.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(c.c_cc[VMIN], 1);
  EXPECT_EQ(c.c_cc[VTIME], 0);
  EXPECT_EQ(cfgetospeed(&c), static_cast<speed_t>(B9600));
}

// ---- What each kind of terminal gets ------------------------------------------------------

// The frame of a yellow attribute write of a double corner, an e acute, a face and a shade,
// after a clear in white on blue: the colour change and the glyphs, as a terminal gets them.
std::string escena(const Capacidades& cap) {
  Pantalla m;
  RenderTerminal t(80, 25, cap);
  m.textcolor(15);
  m.textbackground(1);
  m.clrscr();
  t.muestra(m, m.toma_cambios(), {});
  t.actualiza(m);  // a wait: the cursor at (1, 1)
  m.textcolor(14);
  m.escribe_atributo("\xC9\x82\x02\xB0");
  return t.muestra(m, m.toma_cambios(), {});
}

TEST(Capacidades, LaDecisionPorLocaleTermYColorterm) {
  const char* const Utf8 = "UTF-8";
  const char* const Ascii = "ANSI_X3.4-1968";
  const std::string Glifos = "\xE2\x95\x94\xC3\xA9\xE2\x98\xBB\xE2\x96\x91";  // UTF-8
  const std::string Dec = "\x1b(0l\x1b(BeO\x1b(0a";  // lines and the shade from DEC's set
  struct Caso {
    const char* codeset;
    const char* term;  // nullptr: unset
    const char* colorterm;
    const char* sale;  // the frame, or what the refusal says of TERM
    bool rechaza = false;
  } casos[] = {
      {Utf8, "xterm-256color", nullptr, "\x1b[93m"},
      {Utf8, "xterm-256color", "truecolor", "\x1b[38;2;255;255;85m"},
      {Utf8, "xterm-256color", "24bit", "\x1b[38;2;255;255;85m"},
      {Utf8, "xterm", nullptr, "\x1b[33m"},  // 8 colours: yellow is bold brown
      {Utf8, "xterm", "truecolor", "\x1b[38;2;255;255;85m"},
      {Utf8, "linux", nullptr, "\x1b[33m"},
      {Utf8, "screen-256color", nullptr, "\x1b[93m"},
      {Utf8, "vt100", nullptr, ""},  // no colours: white and yellow are both bold
      {Utf8, "vt100", "truecolor", ""},
      {Utf8, "xterm-kitty", nullptr, "\x1b[93m"},  // no entry here: an xterm's
      {Utf8, "xterm-kitty", "truecolor", "\x1b[38;2;255;255;85m"},
      {Ascii, "xterm", nullptr, "\x1b[33m"},
      {Ascii, "vt100", nullptr, ""},
      {Ascii, "ansi", nullptr, "\x1b[33m"},  // its alternate set is not DEC's: ASCII only
      {"ISO-8859-1", "xterm-256color", nullptr, "\x1b[93m"},
      {"ISO-8859-15", "linux", nullptr, "\x1b[33m"},
      {Utf8, "dumb", nullptr, "TERM=dumb, que no lo hace", true},
      {Ascii, nullptr, nullptr, "TERM no está definida", true},
      {Utf8, "", nullptr, "TERM no está definida", true},
      {Utf8, "nada-conocido", nullptr, "TERM=nada-conocido, que terminfo no conoce", true},
  };
  for (const Caso& c : casos) {
    const std::string donde = std::string(c.codeset) + " TERM=" + (c.term ? c.term : "(sin)") +
                              " COLORTERM=" + (c.colorterm ? c.colorterm : "(sin)");
    const Decision d = decide(c.codeset, c.term, c.colorterm, terminal::lee_terminfo(c.term, 1));
    ASSERT_EQ(d.capacidades.has_value(), !c.rechaza) << donde << ": " << d.motivo;
    if (c.rechaza) {
      EXPECT_NE(d.motivo.find(c.sale), std::string::npos) << donde << ": " << d.motivo;
      EXPECT_EQ(d.motivo.rfind("compu1: hace falta una terminal que sitúe el cursor", 0), 0u) << d.motivo;
      EXPECT_EQ(d.motivo.find('\n'), std::string::npos);
      continue;
    }
    const bool utf8 = std::string_view(c.codeset) == Utf8;
    const bool latino = std::string_view(c.codeset).rfind("ISO-8859", 0) == 0;
    std::string glifos = utf8 ? Glifos : latino ? "\x1b(0l\x1b(B\xE9O\x1b(0a" : Dec;
    if (std::string_view(c.term) == "ansi") glifos = "+eO:";
    EXPECT_EQ(escena(*d.capacidades), c.sale + glifos) << donde;
  }
}

TEST(Capacidades, LoQueLaEntradaDeTerminfoDecide) {
  const auto xterm = terminal::lee_terminfo("xterm-256color", 1);
  ASSERT_TRUE(xterm.has_value());
  Capacidades c = *decide("UTF-8", "xterm-256color", nullptr, xterm).capacidades;
  EXPECT_TRUE(c.borra_con_fondo);  // bce: for clearing by erasing
  EXPECT_TRUE(c.columna_absoluta);
  EXPECT_TRUE(c.muestra_cursor);
  c = *decide("UTF-8", "screen", nullptr, terminal::lee_terminfo("screen", 1)).capacidades;
  EXPECT_FALSE(c.borra_con_fondo);
  c = *decide("UTF-8", "vt100", nullptr, terminal::lee_terminfo("vt100", 1)).capacidades;
  EXPECT_FALSE(c.columna_absoluta);  // no hpa: a VT100 knows no CHA
  EXPECT_FALSE(c.muestra_cursor);    // nor DECTCEM
  EXPECT_EQ(c.colores, Colores::Ninguno);
  // An entry whose cursor address is not ANSI's: its terminal would not read the moves.
  EntradaTerminfo adm3a;
  adm3a.cup = "\x1b=%p1%' '%+%c%p2%' '%+%c";
  const Decision d = decide("UTF-8", "adm3a", nullptr, adm3a);
  EXPECT_FALSE(d.capacidades.has_value());
  EXPECT_NE(d.motivo.find("TERM=adm3a"), std::string::npos);
  EXPECT_FALSE(terminal::lee_terminfo("nada-conocido", 1).has_value());
}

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
