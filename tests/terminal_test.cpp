// Tests of the terminal's platform around the renderer: a frame cut by a signal, the modes
// given back, and what the terminfo database decides of a terminal and the renderer then
// sends it.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "capacidades.h"
#include "entorno.h"
#include "pantalla.h"
#include "render.h"
#include "senales.h"

namespace consola {
namespace {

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

}  // namespace
}  // namespace consola
