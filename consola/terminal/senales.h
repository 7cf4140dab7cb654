// senales.h: the keyboard's raw mode, the signals, and giving the terminal back.
//
// The terminal is given back on every way out: a normal end, a signal that ends the program
// (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT ...) and a crash. The bytes that restore the screen are
// prepared ahead, after every frame, so that a signal handler only has to write them and
// reset the modes, with async-signal-safe calls. Signals that ask for work (a resize, a
// resumption) only raise a flag and write a byte to a pipe; the program does the work when
// it next draws or waits.
#pragma once

#include <signal.h>

#include <string_view>

namespace consola::terminal {

// Puts the terminal of fd in raw mode, keeping its modes to restore them: no line editing,
// no echo, Ctrl-C still a signal, Ctrl-Z a byte. False (and nothing changed) when fd is not
// a terminal or refuses.
bool entra_modo_crudo(int fd);
// Where the restoring bytes go (-1: nowhere).
void fija_salida(int fd);
// The bytes that give the screen back: written once, by whichever way out comes first.
// Call it with the signals blocked (see Bloqueo), right after the frame it belongs to.
void fija_restauracion(std::string_view bytes);
// Installs the handlers: the ends, the crashes, the suspension, the resize. Returns the
// descriptor to poll: it becomes readable when a signal has asked for work.
int instala_senales();
// Gives the terminal back (idempotent; async-signal-safe). Called at the normal end; the
// modes stay restored for good.
void restaura_para_siempre();

// What the signals asked for since the last call, each cleared as it is taken.
struct Avisos {
  bool medida = false;     // the terminal changed its size
  bool reanudado = false;  // the program was stopped and goes on: paint everything again
};
Avisos toma_avisos();
// Empties the pipe that instala_senales returned (it woke a poll).
void vacia_tubo();

// Blocks the signals that have handlers while it lives, so that a frame and its restoring
// bytes are never cut by one.
class Bloqueo {
 public:
  Bloqueo();
  ~Bloqueo();
  Bloqueo(const Bloqueo&) = delete;
  Bloqueo& operator=(const Bloqueo&) = delete;

 private:
  sigset_t antes_;
};

// Writes all of datos to fd, through partial writes and EINTR. Returns false when the
// descriptor fails for good (a hung-up terminal). llamadas counts the write() calls.
bool escribe_todo(int fd, std::string_view datos, unsigned long* llamadas = nullptr);

}  // namespace consola::terminal
