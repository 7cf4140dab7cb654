// senales.cpp: raw mode, signals and giving the terminal back (see senales.h).
//
// Everything a handler touches is a plain global of a type that a handler may read: the
// saved modes, the descriptors, the restoring bytes (two buffers, the one in use named by an
// atomic index, so that preparing the next never disturbs the one a handler may be writing).
#include "senales.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace consola::terminal {

namespace {

struct termios modos_originales;
struct termios modos_crudos;
volatile sig_atomic_t fd_modos = -1;   // the terminal whose modes were changed
volatile sig_atomic_t fd_salida = -1;  // where the restoring bytes go
// The terminal is the program's (raw, drawn on) and must be given back.
volatile sig_atomic_t en_uso = 0;
// The normal end has given it back; a later signal changes nothing.
volatile sig_atomic_t para_siempre = 0;

constexpr std::size_t MaxRestauracion = 256;
char restauracion[2][MaxRestauracion];
std::size_t longitud_restauracion[2] = {0, 0};
std::atomic<int> restauracion_activa{0};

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

// Gives the terminal back; async-signal-safe, and idempotent.
void restaura() {
  if (!en_uso) return;
  en_uso = 0;
  const int i = restauracion_activa.load();
  if (fd_salida >= 0)
    escribe_todo(fd_salida, std::string_view(restauracion[i], longitud_restauracion[i]));
  if (fd_modos >= 0) tcsetattr(fd_modos, TCSANOW, &modos_originales);
}

// The program goes on after a stop: raw mode again, and a repaint asked for.
void reanuda() {
  if (para_siempre) return;
  if (fd_modos >= 0) tcsetattr(fd_modos, TCSANOW, &modos_crudos);
  en_uso = 1;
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
  restaura();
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
  restaura();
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

}  // namespace

bool entra_modo_crudo(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &modos_originales) != 0) return false;
  modos_crudos = modos_originales;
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
  en_uso = 1;
  return true;
}

void fija_salida(int fd) {
  fd_salida = fd;
  if (fd >= 0) en_uso = 1;
}

void fija_restauracion(std::string_view bytes) {
  const int siguiente = 1 - restauracion_activa.load();
  const std::size_t n = bytes.size() < MaxRestauracion ? bytes.size() : MaxRestauracion;
  std::memcpy(restauracion[siguiente], bytes.data(), n);
  longitud_restauracion[siguiente] = n;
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
  restaura();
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

bool escribe_todo(int fd, std::string_view datos, unsigned long* llamadas) {
  std::size_t hecho = 0;
  while (hecho < datos.size()) {
    const ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
    if (llamadas != nullptr) ++*llamadas;
    if (n > 0) {
      hecho += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace consola::terminal
