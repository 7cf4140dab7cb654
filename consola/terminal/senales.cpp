// senales.cpp: raw mode, signals and giving the terminal back (see senales.h).
//
// Everything a handler touches is a plain global of a type that a handler may read: the
// saved modes, the descriptors, the restoring bytes (two buffers, the one in use named by an
// atomic index, so that preparing the next never disturbs the one a handler may be writing),
// and the frame being written while a write waits.
#include "senales.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace consola::terminal {

namespace {

struct termios modos_originales;
struct termios modos_crudos;
volatile sig_atomic_t fd_modos = -1;   // the terminal whose modes were changed
volatile sig_atomic_t fd_salida = -1;  // where the restoring bytes go
// The terminal is the program's (raw, drawn on) and must be given back. Taken with one
// exchange: a crash signal may come between a test and a clear.
std::atomic<int> en_uso{0};
// The normal end has given it back; a later signal changes nothing.
volatile sig_atomic_t para_siempre = 0;

char restauracion[2][CapacidadRestauracion];
std::size_t longitud_restauracion[2] = {0, 0};
std::atomic<int> restauracion_activa{0};

// The frame whose write is waiting for the terminal, and how much of it is written: set
// only around the wait, with the signals that could read them blocked otherwise.
const char* volatile marco_en_curso = nullptr;
volatile std::size_t largo_en_curso = 0;
volatile std::size_t hecho_en_curso = 0;

// How long a handler may wait for the terminal to take the end of a cut frame and the
// restoring bytes: well within the 100 ms in which an ending signal must act.
constexpr long EsperaRestauracionMs = 50;

int tubo[2] = {-1, -1};
std::atomic<int> aviso_medida{0};
std::atomic<int> aviso_reanudado{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handlers need lock-free flags");

struct sigaction acciones_anteriores[NSIG];

// Signals whose default action ends the program quietly, and those of a crash.
constexpr int SenalesDeFin[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM,
                                SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int SenalesDeFallo[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

// The alternate stack on which a crash handler runs, so that a stack overflow is handled too.
alignas(16) char pila_alternativa[64 * 1024];

void senales_asincronas(sigset_t* s) {
  sigemptyset(s);
  for (int sig : SenalesDeFin) sigaddset(s, sig);
  sigaddset(s, SIGTSTP);
  sigaddset(s, SIGCONT);
  sigaddset(s, SIGWINCH);
}

void avisa(std::atomic<int>& aviso) {
  aviso.store(1);
  if (tubo[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(tubo[1], &b, 1);  // a full pipe already wakes
  }
}

long ms_desde(const struct timespec& t0) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1'000'000;
}

// Writes what the terminal takes of datos before the limit (from t0); async-signal-safe.
// Returns how many bytes it took.
std::size_t escribe_acotado(int fd, const char* datos, std::size_t n, const struct timespec& t0) {
  std::size_t hecho = 0;
  while (hecho < n) {
    const ssize_t k = ::write(fd, datos + hecho, n - hecho);
    if (k > 0) {
      hecho += static_cast<std::size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const long resta = EsperaRestauracionMs - ms_desde(t0);
    if (resta <= 0) break;
    struct pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(resta)) == 0) break;
  }
  return hecho;
}

// The rest of a frame cut by a signal is dropped, but not in the middle of an escape
// sequence or of a character: those bytes are written first.
void acaba_el_marco_cortado(const struct timespec& t0) {
  const char* marco = marco_en_curso;
  if (marco == nullptr) return;
  const std::string_view m(marco, largo_en_curso);
  const std::size_t hecho = hecho_en_curso;
  const std::size_t corte = corte_seguro(m, hecho);
  hecho_en_curso = hecho + escribe_acotado(fd_salida, marco + hecho, corte - hecho, t0);
  // Lines drawn from the DEC set that the cut frame chose: the shell gets ASCII back.
  constexpr char Ascii[] = "\x1b(B";
  if (acaba_en_graficos_dec(m.substr(0, hecho_en_curso)))
    escribe_acotado(fd_salida, Ascii, sizeof Ascii - 1, t0);
}

// Gives the terminal back; async-signal-safe, idempotent, and bounded in time: a terminal
// that takes nothing keeps the program at most EsperaRestauracionMs. With descarta, the
// keys that the program has not read are thrown away (they were typed for it, not for the
// shell that reads the terminal next).
void restaura(bool descarta) {
  if (en_uso.exchange(0) == 0) return;
  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  if (fd_salida >= 0) {
    acaba_el_marco_cortado(t0);
    const int i = restauracion_activa.load();
    escribe_acotado(fd_salida, restauracion[i], longitud_restauracion[i], t0);
  }
  if (fd_modos >= 0) {
    if (descarta) tcflush(fd_modos, TCIFLUSH);
    tcsetattr(fd_modos, TCSANOW, &modos_originales);
  }
}

// The program goes on after a stop: raw mode again, and a repaint asked for.
void reanuda() {
  if (para_siempre) return;
  if (fd_modos >= 0) tcsetattr(fd_modos, TCSANOW, &modos_crudos);
  en_uso.store(1);
  avisa(aviso_reanudado);
}

void desbloquea(int sig) {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

void instala(int sig, void (*manejador)(int), int opciones) {
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  a.sa_handler = manejador;
  a.sa_flags = SA_RESTART | opciones;
  senales_asincronas(&a.sa_mask);
  sigaction(sig, &a, nullptr);
}

// A signal that ends the program: give the terminal back, then end by the signal's own
// action, as if nothing had caught it.
void al_terminar(int sig) {
  const int e = errno;
  restaura(true);
  sigaction(sig, &acciones_anteriores[sig], nullptr);
  desbloquea(sig);
  raise(sig);
  // Still here: the earlier action let the program go on, and so do we.
  instala(sig, al_terminar, SA_ONSTACK);
  reanuda();
  errno = e;
}

// SIGTSTP sent to the program: give the terminal back and stop; when continued, take it
// again and have the screen painted again.
void al_suspender(int) {
  const int e = errno;
  restaura(false);
  signal(SIGTSTP, SIG_DFL);
  desbloquea(SIGTSTP);
  raise(SIGTSTP);
  instala(SIGTSTP, al_suspender, 0);
  reanuda();
  errno = e;
}

void al_continuar(int) {
  const int e = errno;
  reanuda();
  errno = e;
}

void al_redimensionar(int) {
  const int e = errno;
  avisa(aviso_medida);
  errno = e;
}

// Installs a handler unless the signal was ignored when the program started (nohup, a
// background job): an ignored signal stays ignored.
void instala_si_no_ignorada(int sig, void (*manejador)(int), int opciones) {
  struct sigaction antes;
  if (sigaction(sig, nullptr, &antes) != 0) return;
  if (antes.sa_handler == SIG_IGN && (antes.sa_flags & SA_SIGINFO) == 0) return;
  acciones_anteriores[sig] = antes;
  instala(sig, manejador, opciones);
}

bool parecen_crudos(const struct termios& m) { return (m.c_lflag & (ICANON | ECHO)) == 0; }

}  // namespace

struct termios modos_cocidos(const struct termios& encontrados) {
  struct termios m = encontrados;
  m.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | INLCR | IGNCR | IXOFF | IUCLC | IXANY);
  m.c_iflag |= BRKINT | ICRNL | IMAXBEL | IXON;
  m.c_oflag &= ~static_cast<tcflag_t>(OLCUC | OCRNL | ONOCR | ONLRET | OFILL | OFDEL | NLDLY |
                                      CRDLY | TABDLY | BSDLY | VTDLY | FFDLY);
  m.c_oflag |= OPOST | ONLCR;
  m.c_cflag |= CREAD;
  m.c_lflag &= ~static_cast<tcflag_t>(ECHONL | NOFLSH | XCASE | TOSTOP | ECHOPRT | FLUSHO | EXTPROC);
  m.c_lflag |= ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  if (m.c_cc[VSUSP] == _POSIX_VDISABLE) m.c_cc[VSUSP] = 0x1A;  // Ctrl-Z
  m.c_cc[VMIN] = 1;
  m.c_cc[VTIME] = 0;
  return m;
}

bool entra_modo_crudo(int fd) {
  struct termios encontrados;
  if (!isatty(fd) || tcgetattr(fd, &encontrados) != 0) return false;
  modos_originales = parecen_crudos(encontrados) ? modos_cocidos(encontrados) : encontrados;
  modos_crudos = encontrados;
  // Input: bytes as typed (no CR to LF, no flow control, all 8 bits).
  modos_crudos.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  // Output: bytes as sent (the renderer says CR LF where it means it).
  modos_crudos.c_oflag &= ~OPOST;
  modos_crudos.c_cflag = (modos_crudos.c_cflag & ~CSIZE) | CS8;
  // No line editing, no echo (the program echoes), no extended keys; Ctrl-C and Ctrl-\ stay
  // signals, but Ctrl-Z is a byte: it ends the input.
  modos_crudos.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  modos_crudos.c_lflag |= ISIG;
  modos_crudos.c_cc[VSUSP] = _POSIX_VDISABLE;
  // One byte at a time; waits with a time limit use poll.
  modos_crudos.c_cc[VMIN] = 1;
  modos_crudos.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &modos_crudos) != 0) return false;
  fd_modos = fd;
  en_uso.store(1);
  return true;
}

int abre_sin_bloqueo(int fd) {
  char ruta[256];
  if (ttyname_r(fd, ruta, sizeof ruta) == 0) {
    const int propio = ::open(ruta, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (propio >= 0) return propio;
  }
  return fd;
}

void fija_salida(int fd) {
  fd_salida = fd;
  if (fd >= 0) en_uso.store(1);
}

void fija_restauracion(std::string_view bytes) {
  if (bytes.size() > CapacidadRestauracion) {
    std::fputs("compu1: los bytes que devuelven la terminal no caben en su búfer\n", stderr);
    std::abort();
  }
  const int siguiente = 1 - restauracion_activa.load();
  std::memcpy(restauracion[siguiente], bytes.data(), bytes.size());
  longitud_restauracion[siguiente] = bytes.size();
  restauracion_activa.store(siguiente);
}

int instala_senales() {
  if (tubo[0] < 0 && pipe2(tubo, O_NONBLOCK | O_CLOEXEC) != 0) tubo[0] = tubo[1] = -1;

  stack_t pila;
  pila.ss_sp = pila_alternativa;
  pila.ss_size = sizeof pila_alternativa;
  pila.ss_flags = 0;
  sigaltstack(&pila, nullptr);

  for (int sig : SenalesDeFin) instala_si_no_ignorada(sig, al_terminar, 0);
  for (int sig : SenalesDeFallo) instala_si_no_ignorada(sig, al_terminar, SA_ONSTACK);
  instala_si_no_ignorada(SIGTSTP, al_suspender, 0);
  instala(SIGCONT, al_continuar, 0);
  instala(SIGWINCH, al_redimensionar, 0);
  return tubo[0];
}

void restaura_para_siempre() {
  Bloqueo b;
  restaura(true);
  para_siempre = 1;
}

void vacia_tubo() {
  if (tubo[0] < 0) return;
  char basura[64];
  while (::read(tubo[0], basura, sizeof basura) > 0) {
  }
}

Avisos toma_avisos() {
  Avisos a;
  if (aviso_medida.load() == 0 && aviso_reanudado.load() == 0) return a;
  vacia_tubo();
  a.medida = aviso_medida.exchange(0) != 0;
  a.reanudado = aviso_reanudado.exchange(0) != 0;
  return a;
}

Bloqueo::Bloqueo() {
  sigset_t s;
  senales_asincronas(&s);
  pthread_sigmask(SIG_BLOCK, &s, &antes_);
}

Bloqueo::~Bloqueo() { pthread_sigmask(SIG_SETMASK, &antes_, nullptr); }

namespace {

// One step of a write: the bytes taken (0 when it must wait), or -1 when the descriptor
// failed for good (errno set).
ssize_t escribe_parte(int fd, std::string_view resto, unsigned long* llamadas) {
  const ssize_t n = ::write(fd, resto.data(), resto.size());
  if (llamadas != nullptr) ++*llamadas;
  if (n > 0) return n;
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  if (n == 0) errno = EIO;
  return -1;
}

// The signals blocked while a frame waits for the terminal: those blocked now, but for the
// ones that end the program.
sigset_t mascara_de_espera() {
  sigset_t m;
  pthread_sigmask(SIG_BLOCK, nullptr, &m);
  for (int sig : SenalesDeFin) sigdelset(&m, sig);
  return m;
}

// Writes all of datos, calling espera(hecho) whenever the descriptor takes no more; espera
// returns how much is written after it (a handler may have written some).
template <typename Espera>
bool escribe_esperando(int fd, std::string_view datos, unsigned long* llamadas, Espera espera) {
  std::size_t hecho = 0;
  while (hecho < datos.size()) {
    const ssize_t n = escribe_parte(fd, datos.substr(hecho), llamadas);
    if (n < 0) return false;
    if (n > 0)
      hecho += static_cast<std::size_t>(n);
    else
      hecho = espera(hecho);
  }
  return true;
}

}  // namespace

bool escribe_todo(int fd, std::string_view datos, unsigned long* llamadas) {
  return escribe_esperando(fd, datos, llamadas, [fd](std::size_t hecho) {
    struct pollfd p = {fd, POLLOUT, 0};
    poll(&p, 1, -1);
    return hecho;
  });
}

bool escribe_marco(int fd, std::string_view marco, unsigned long* llamadas) {
  return escribe_esperando(fd, marco, llamadas, [fd, marco](std::size_t hecho) {
    // The terminal takes no more: wait for it, the ending signals let in. Their handler
    // finds the frame and where it stands.
    const sigset_t espera = mascara_de_espera();
    marco_en_curso = marco.data();
    largo_en_curso = marco.size();
    hecho_en_curso = hecho;
    struct pollfd p = {fd, POLLOUT, 0};
    ppoll(&p, 1, nullptr, &espera);
    // A handler that let the program go on may have written some of it.
    hecho = hecho_en_curso;
    marco_en_curso = nullptr;
    return hecho;
  });
}

std::size_t corte_seguro(std::string_view marco, std::size_t hecho) {
  if (hecho >= marco.size()) return marco.size();
  auto en = [&](std::size_t i, unsigned char desde, unsigned char hasta) {
    return i < marco.size() && static_cast<unsigned char>(marco[i]) >= desde &&
           static_cast<unsigned char>(marco[i]) <= hasta;
  };
  // An escape sequence started before hecho and not yet ended: ESC [ parameters (0x30 to
  // 0x3F), intermediates (0x20 to 0x2F) and one final byte; or ESC, intermediates (the
  // "(" of ESC ( 0) and one final byte. The longest the renderer sends (two 24-bit colours)
  // is under 64 bytes.
  const std::size_t desde = hecho > 64 ? hecho - 64 : 0;
  for (std::size_t e = hecho; e-- > desde;) {
    if (marco[e] != '\x1b') continue;
    std::size_t fin = e + 1;
    if (fin < marco.size() && marco[fin] == '[') {
      ++fin;
      while (en(fin, 0x20, 0x3F)) ++fin;
    } else {
      while (en(fin, 0x20, 0x2F)) ++fin;
    }
    ++fin;  // the final byte
    if (fin > hecho) return fin < marco.size() ? fin : marco.size();
    break;
  }
  // A UTF-8 character whose first bytes went: its continuation bytes (10xxxxxx) follow. (In
  // a one-byte character set the bytes this takes are whole characters: nothing is cut.)
  std::size_t fin = hecho;
  while (en(fin, 0x80, 0xBF)) ++fin;
  return fin;
}

bool acaba_en_graficos_dec(std::string_view escrito) {
  for (std::size_t i = escrito.size(); i >= 3; --i) {
    if (escrito[i - 3] == '\x1b' && escrito[i - 2] == '(') return escrito[i - 1] == '0';
  }
  return false;
}

}  // namespace consola::terminal
