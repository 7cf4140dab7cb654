// Tests of the terminal renderer, byte by byte: what each screen operation sends.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "cp437.h"
#include "pantalla.h"
#include "render.h"
#include "senales.h"

namespace consola {
namespace {

// The text of a frame with its escape sequences taken out: CSI sequences (ESC [ ... final)
// and two-byte ones (ESC D).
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

// A model and a renderer of an 80x25 terminal, with the model past its teletype state.
class Renderizador : public ::testing::Test {
 protected:
  Pantalla p;
  RenderTerminal r{80, 25, false};

  std::string marco(std::string_view plano = {}) { return r.muestra(p, p.toma_cambios(), plano); }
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
  EXPECT_EQ(atributo("f"), "\x1b[Cf");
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
      RenderTerminal t(80, 25, directo);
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
  const std::string s = t.muestra(p, p.toma_cambios(), {});
  // 100 - 80 = 20 columns and 31 - 25 = 6 rows to spare: half of each before the screen.
  EXPECT_NE(s.find("\x1b[4;11H"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 7), "\x1b[4;11H");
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
  suma(plano("abc"));
  suma(borra());
  suma(atributo("def"));
  suma(r.actualiza(p));
  EXPECT_EQ(r.contadores().bytes, bytes);
  EXPECT_EQ(r.contadores().escrituras, static_cast<std::uint64_t>(no_vacios));
  EXPECT_EQ(r.contadores().escrituras, 3u);
}

// ---- Giving the terminal back --------------------------------------------------------------

// Where a frame can be cut without leaving half an escape sequence or half a character: the
// starts of its pieces, read from the front (ESC [ ... final; ESC and one byte; a UTF-8
// character by its first byte), and its end.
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
      i += 2;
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
  };
  for (const std::string& m : marcos) {
    const std::set<std::size_t> cortes = cortes_de(m);
    for (std::size_t hecho = 0; hecho <= m.size(); ++hecho) {
      SCOPED_TRACE(hecho);
      EXPECT_EQ(terminal::corte_seguro(m, hecho), *cortes.lower_bound(hecho));
    }
  }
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

}  // namespace
}  // namespace consola
