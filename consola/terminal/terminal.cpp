// terminal.cpp: the platform of the real terminal. The screen is drawn on the terminal of
// the standard output, or on the controlling terminal (/dev/tty) when the standard output
// is redirected, or nowhere when there is none; the keyboard is the standard input, in raw
// mode when it is a terminal (when it is not, the screen's terminal is, so that the keys
// typed there are neither echoed nor left for the shell); waits are on the monotonic clock;
// the tone is the speaker's.
//
// Every screen operation becomes one frame of the renderer, written with one write while the
// signals are blocked, together with the bytes that give the terminal back on any way out.
// A frame that must wait for the terminal lets the ending signals in (senales.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "altavoz.h"
#include "capacidades.h"
#include "entorno.h"
#include "grabacion.h"
#include "plataforma.h"
#include "reloj.h"
#include "render.h"
#include "senales.h"

namespace consola {

namespace {

constexpr int EntradaFd = 0;
constexpr int SalidaFd = 1;
// How long the terminal has to say where its cursor stands, at start.
constexpr int EsperaPosicionMs = 200;
constexpr std::string_view PreguntaPosicion = "\x1b[6n";

// Finds the terminal's answer to the position question, ESC [ row ; column R, in what was
// read; removes it and returns true with the numbers.
bool toma_posicion(std::string& leido, int& fila, int& columna) {
  for (std::size_t i = 0; i + 1 < leido.size(); ++i) {
    if (leido[i] != '\x1b' || leido[i + 1] != '[') continue;
    std::size_t j = i + 2;
    int numeros[2] = {0, 0};
    int k = 0;
    bool cifra = false;
    for (; j < leido.size(); ++j) {
      const char ch = leido[j];
      if (ch >= '0' && ch <= '9') {
        if (numeros[k] < 10000) numeros[k] = numeros[k] * 10 + (ch - '0');
        cifra = true;
      } else if (ch == ';' && k == 0 && cifra) {
        k = 1;
        cifra = false;
      } else {
        break;
      }
    }
    if (j < leido.size() && leido[j] == 'R' && k == 1 && cifra) {
      fila = numeros[0];
      columna = numeros[1];
      leido.erase(i, j + 1 - i);
      return true;
    }
  }
  return false;
}

class Terminal final : public Plataforma {
 public:
  // On the screen's descriptor fd_pantalla (or -1), whose terminal can do cap. Changes
  // nothing: the terminal is taken by toma_terminal.
  Terminal(int fd_pantalla, const Capacidades& cap);

  // Installs the signal handlers, enters raw mode, asks the size and where the cursor
  // stands, and sends the renderer's first bytes.
  void toma_terminal() override;
  // The speaker's thread meets the sound device now, during the banner, so that the title
  // screen's first tick sounds as soon as any later tone.
  void prepara_altavoz() override { altavoz_prepara(); }

  Posicion cursor_inicial() override { return cursor_inicial_; }

  void muestra(const Pantalla& p, const Cambios& d, std::string_view plano) override;
  void antes_de_esperar(const Pantalla& p) override;

  bool salida_es_consola() override { return salida_consola_; }
  void escribe_salida(std::string_view bloque) override;

  bool entrada_con_eco() override { return entrada_terminal_; }
  int lee_byte(int espera_ms) override;

  void delay(unsigned ms) override { espera(esperas_.plazo(static_cast<Instante>(ms) * NsPorMs)); }
  void sleep(unsigned s) override { espera(esperas_.plazo(static_cast<Instante>(s) * NsPorSegundo)); }
  // A change of the speaker stands for where a wait made now would start: right after a
  // wait, its deadline, so that a tick sounds its length however late the thread woke.
  // The recording, if any, gets each change as a marker at the same instant.
  void sound(unsigned hz) override {
    const Instante t = esperas_.marca();
    altavoz_suena(hz, t);
    terminal::graba_tono(hz, t);
  }
  void nosound() override {
    const Instante t = esperas_.marca();
    altavoz_calla(t);
    terminal::graba_tono(0, t);
  }
  // A wait after a keyboard read counts from when it starts, however soon the keys came.
  void espera_teclado(const Pantalla&) override { esperas_.corta(); }

  void devuelve_terminal() override;
  void informa_fallo_de_salida() override;

 private:
  // A wait that starts within 20 ms of the previous deadline continues from it, so that the
  // program keeps the PC's time however late the system wakes its thread: well under a
  // millisecond on an idle machine, a few with every core taken by other work. Between two
  // waits the program only draws; a longer gap is the program held up (stopped, or a
  // terminal that took long to take a screen), after which it goes on from the present
  // instead of rushing through what it missed.
  CadenaEsperas esperas_{20 * NsPorMs};
  void envia(const std::string& marco);
  void atiende_senales(bool pinta);
  void espera(Instante t);
  bool lee_medida(int& ancho, int& alto) const;
  void pregunta_posicion(int alto);
  int toma_de_reserva() { return static_cast<unsigned char>(reserva_[inicio_reserva_++]); }
  bool queda_reserva() const { return inicio_reserva_ < reserva_.size(); }
  // Why a wait for the input ended.
  enum class FinEspera { Bytes, Plazo, Otro, Fallo };
  FinEspera espera_entrada(Instante limite);
  enum class Lectura { Bytes, Nada, Fin };
  Lectura llena_reserva();
  int acaba_entrada() {
    fin_entrada_ = true;
    return FinDeEntrada;
  }

  bool entrada_terminal_ = false;
  bool salida_consola_ = false;
  int fd_pantalla_ = -1;  // where the screen is drawn, or -1
  Capacidades cap_;
  int fila_inicial_ = 0;  // the terminal's row of the cursor the program found (0: unknown)
  int tubo_senales_ = -1;
  bool terminado_ = false;
  std::optional<RenderTerminal> render_;
  const Pantalla* ultima_ = nullptr;  // the model, once the layer has shown it
  Posicion cursor_inicial_{};

  // Bytes read from the input and not yet handed out.
  std::string reserva_;
  std::size_t inicio_reserva_ = 0;
  bool fin_entrada_ = false;

  // The first write to a redirected standard output that failed: its errno, and what the
  // standard output was. Nothing more is written to it after that.
  int fallo_salida_ = 0;
  std::string nombre_salida_;
};

// Whether two descriptors are the same terminal device (whose modes are then the same).
bool misma_terminal(int a, int b) {
  struct stat sa, sb;
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// The terminal whose modes the program takes for its run: the standard input when it is a
// terminal (the keyboard it reads). When the input is not a terminal (a file, /dev/null),
// the terminal the screen is drawn on, if the program is in its foreground: nothing reads
// the keys typed there, but they must neither be echoed over the screen nor be left for the
// shell (the end discards them). A program in the background leaves that terminal alone:
// the keys typed there are the shell's. -1 when there is none.
int terminal_del_teclado(bool entrada_terminal, int fd_pantalla) {
  if (entrada_terminal) return EntradaFd;
  if (fd_pantalla < 0 || isatty(fd_pantalla) != 1) return -1;
  const pid_t primer_plano = tcgetpgrp(fd_pantalla);
  return primer_plano >= 0 && primer_plano == getpgrp() ? fd_pantalla : -1;
}

// What the terminal of the screen can do; a terminal that cannot position the cursor ends
// the program here, before anything changes: one line on standard error and status 1.
Capacidades capacidades_o_fin(int fd) {
  const Decision d = terminal::lee_entorno(fd);
  if (d.capacidades.has_value()) return *d.capacidades;
  const JuegoCaracteres juego = juego_de_codeset(terminal::codeset_del_locale());
  const std::string linea = en_juego(d.motivo, juego) + "\n";
  terminal::escribe_todo(2, linea);
  std::_Exit(1);
}

// A standard stream the program was started without is opened on /dev/null, before anything
// else opens a file: otherwise the first file opened (the signal pipe, /dev/tty) would take
// its number, and the keyboard would be read from it.
void abre_los_que_faltan() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int nuevo = ::open("/dev/null", O_RDWR);
    if (nuevo >= 0 && nuevo != fd) {
      ::dup2(nuevo, fd);
      ::close(nuevo);
    }
  }
}

// Where the screen is drawn: the standard output when it is the terminal, otherwise the
// process's terminal (/dev/tty), or -1 without one.
int abre_pantalla() {
  if (isatty(SalidaFd) == 1) return terminal::abre_sin_bloqueo(SalidaFd);
  return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

Terminal::Terminal(int fd_pantalla, const Capacidades& cap)
    : entrada_terminal_(isatty(EntradaFd) == 1),
      salida_consola_(isatty(SalidaFd) == 1),
      fd_pantalla_(fd_pantalla),
      cap_(cap) {}

void Terminal::toma_terminal() {
  // The handlers first, so that from the moment the modes change a signal restores them.
  tubo_senales_ = terminal::instala_senales();
  const int fd_teclado = terminal_del_teclado(entrada_terminal_, fd_pantalla_);
  const bool crudo = fd_teclado >= 0 && terminal::entra_modo_crudo(fd_teclado);
  terminal::fija_salida(fd_pantalla_);

  int ancho = Columnas;
  int alto = Filas;
  lee_medida(ancho, alto);
  if (entrada_terminal_ && fd_pantalla_ >= 0 && isatty(fd_pantalla_) == 1) pregunta_posicion(alto);
  render_.emplace(ancho, alto, cap_, cursor_inicial_, fila_inicial_);
  render_->lf_conserva_columna(crudo && misma_terminal(fd_teclado, fd_pantalla_));
  envia(render_->marco_sin_pantalla());
}

void Terminal::muestra(const Pantalla& p, const Cambios& d, std::string_view plano) {
  if (terminado_) return;
  ultima_ = &p;
  atiende_senales(false);
  envia(render_->muestra(p, d, plano));
}

void Terminal::antes_de_esperar(const Pantalla& p) {
  if (terminado_) return;
  ultima_ = &p;
  atiende_senales(false);
  envia(render_->actualiza(p));
}

// One frame, one write, with the signals held off until the frame and the bytes that would
// give the terminal back after it are both in place.
void Terminal::envia(const std::string& marco) {
  if (fd_pantalla_ < 0) return;
  // The recording's time of the frame is when it starts going out.
  const Instante t = terminal::grabando() ? ahora() : 0;
  {
    terminal::Bloqueo bloqueo;
    if (!marco.empty() && !terminal::escribe_marco(fd_pantalla_, marco)) {
      // The terminal is gone (hung up): draw nowhere from now on.
      fd_pantalla_ = -1;
      terminal::fija_salida(-1);
      return;
    }
    terminal::fija_restauracion(render_->restauracion());
  }
  // With the signals let in again: a recording into a pipe whose reader has stopped holds
  // the program, but Ctrl-C still ends it.
  terminal::graba_salida(marco, t, render_->ancho(), render_->alto());
}

// Does what the signals asked for: a new size, a repaint after a stop. With pinta the
// repaint is sent now (during a wait); otherwise it goes with the coming frame.
void Terminal::atiende_senales(bool pinta) {
  const terminal::Avisos a = terminal::toma_avisos();
  if (!a.medida && !a.reanudado) return;
  if (a.medida) {
    int ancho = render_->ancho();
    int alto = render_->alto();
    if (lee_medida(ancho, alto)) render_->redimensiona(ancho, alto);
  }
  if (a.reanudado) render_->invalida();
  if (!pinta || terminado_) return;
  if (ultima_ != nullptr)
    envia(render_->actualiza(*ultima_));
  else
    envia(render_->marco_sin_pantalla());
}

void Terminal::espera(Instante t) {
  atiende_senales(true);
  while (!espera_hasta(t, tubo_senales_)) {
    terminal::vacia_tubo();
    atiende_senales(true);
  }
}

bool Terminal::lee_medida(int& ancho, int& alto) const {
  struct winsize w;
  std::memset(&w, 0, sizeof w);
  const int fd = fd_pantalla_ >= 0 ? fd_pantalla_ : EntradaFd;
  if (ioctl(fd, TIOCGWINSZ, &w) != 0 || w.ws_col == 0 || w.ws_row == 0) return false;
  ancho = w.ws_col;
  alto = w.ws_row;
  return true;
}

// Asks the terminal where its cursor stands, so that the model's cursor starts there: the
// column as it is, the row counted so that the model's last row is the terminal's (both
// scroll together under the banner). Keys typed meanwhile are kept for the keyboard.
void Terminal::pregunta_posicion(int alto) {
  if (!terminal::escribe_todo(fd_pantalla_, PreguntaPosicion)) return;
  std::string leido;
  const Instante limite = ahora() + EsperaPosicionMs * NsPorMs;
  int fila = 0;
  int columna = 0;
  bool contestada = false;
  while (!contestada) {
    const Instante resta = limite - ahora();
    if (resta <= 0) break;
    struct pollfd p = {EntradaFd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>((resta + NsPorMs - 1) / NsPorMs));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char b[64];
    const ssize_t n = ::read(EntradaFd, b, sizeof b);
    if (n <= 0) break;
    leido.append(b, static_cast<std::size_t>(n));
    contestada = toma_posicion(leido, fila, columna);
  }
  reserva_ = teclado_a_utf8(leido, cap_.juego);
  if (!contestada) return;
  fila_inicial_ = std::clamp(fila, 1, alto);
  const int sobra = alto > Filas ? alto - Filas : 0;
  cursor_inicial_.x = std::clamp(columna, 1, Columnas);
  cursor_inicial_.y = std::clamp(fila - sobra, 1, Filas);
}

// The next byte of the input: from what was read and not yet handed out, or from the input
// once it has some, doing meanwhile what the signals ask for; SinByte when espera_ms (if not
// -1) runs out first, FinDeEntrada from the end of the input on.
int Terminal::lee_byte(int espera_ms) {
  if (queda_reserva()) return toma_de_reserva();
  if (fin_entrada_) return FinDeEntrada;
  const Instante limite =
      espera_ms >= 0 ? ahora() + static_cast<Instante>(espera_ms) * NsPorMs : -1;
  for (;;) {
    atiende_senales(true);
    switch (espera_entrada(limite)) {
      case FinEspera::Plazo: return SinByte;
      case FinEspera::Fallo: return acaba_entrada();
      case FinEspera::Otro: continue;  // a signal, to be seen to at the top
      case FinEspera::Bytes: break;
    }
    switch (llena_reserva()) {
      case Lectura::Bytes: return toma_de_reserva();
      case Lectura::Fin: return acaba_entrada();
      case Lectura::Nada: break;
    }
  }
}

// Waits until the input can be read, the limit (-1: none) passes, or a signal asks for work.
Terminal::FinEspera Terminal::espera_entrada(Instante limite) {
  int ms = -1;
  if (limite >= 0) {
    const Instante resta = limite - ahora();
    ms = resta > 0 ? static_cast<int>((resta + NsPorMs - 1) / NsPorMs) : 0;
  }
  struct pollfd p[2] = {{EntradaFd, POLLIN, 0}, {tubo_senales_, POLLIN, 0}};
  const int r = poll(p, tubo_senales_ >= 0 ? 2 : 1, ms);
  if (r < 0) return errno == EINTR ? FinEspera::Otro : FinEspera::Fallo;
  if (r == 0) return limite >= 0 && ahora() >= limite ? FinEspera::Plazo : FinEspera::Otro;
  if (tubo_senales_ >= 0 && p[1].revents != 0) terminal::vacia_tubo();
  return p[0].revents != 0 ? FinEspera::Bytes : FinEspera::Otro;
}

// Reads what the input holds into the reserve. read() gives 0 at the end of a file or a
// pipe, and fails with EIO when the terminal hung up: both are the end of the input.
Terminal::Lectura Terminal::llena_reserva() {
  char b[512];
  const ssize_t n = ::read(EntradaFd, b, sizeof b);
  if (n > 0) {
    reserva_ = teclado_a_utf8(std::string_view(b, static_cast<std::size_t>(n)), cap_.juego);
    inicio_reserva_ = 0;
    return queda_reserva() ? Lectura::Bytes : Lectura::Nada;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Lectura::Nada;
  return Lectura::Fin;
}

// The plain writes of a redirected standard output. After the first failure nothing more is
// written, so that the file holds, in order, all that it took; the end reports the failure.
void Terminal::escribe_salida(std::string_view bloque) {
  if (fallo_salida_ != 0) return;
  if (terminal::escribe_todo(SalidaFd, bloque)) return;
  fallo_salida_ = errno != 0 ? errno : EIO;
  char ruta[512];
  const ssize_t n = ::readlink("/proc/self/fd/1", ruta, sizeof ruta - 1);
  nombre_salida_ = n > 0 ? std::string(ruta, static_cast<std::size_t>(n)) : std::string();
  if (nombre_salida_.rfind("pipe:", 0) == 0) nombre_salida_ = "una tubería";
  if (nombre_salida_.rfind("socket:", 0) == 0) nombre_salida_ = "un socket";
}

void Terminal::devuelve_terminal() {
  if (terminado_) return;
  if (ultima_ != nullptr) envia(render_->actualiza(*ultima_));
  terminado_ = true;
  terminal::restaura_para_siempre();
  // A start that failed before the renderer was made (plataforma.h) drew and recorded nothing.
  if (!render_) return;
  // The recording ends as the terminal did, with the bytes that gave it back; a failure of
  // it is told now, under the last screen.
  terminal::termina_grabacion(fd_pantalla_ >= 0 ? render_->restauracion() : std::string(),
                              render_->ancho(), render_->alto());
}

void Terminal::informa_fallo_de_salida() {
  if (fallo_salida_ == 0) return;
  terminal::escribe_todo(2, mensaje_fallo_de_salida(nombre_salida_, fallo_salida_));
  _exit(2);
}

}  // namespace

// The start's first step on a terminal, in its order, changing nothing of the terminal. A
// terminal that cannot position the cursor ends the program here.
Plataforma& crea_plataforma() {
  abre_los_que_faltan();
  const int fd = abre_pantalla();
  const bool hay_terminal = fd >= 0 && isatty(fd) == 1;
  // Without a terminal nothing is drawn; the record is only the renderer's default.
  const Capacidades cap = hay_terminal ? capacidades_o_fin(fd) : capacidades_xterm(false);
  return *new Terminal(fd, cap);
}

}  // namespace consola
