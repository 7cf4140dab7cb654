// senales.h: the keyboard's raw mode, the signals, and giving the terminal back.
//
// The terminal is given back on every way out: a normal end, a signal that ends the program
// (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT ...) and a crash. The bytes that restore the screen are
// prepared ahead, after every frame, so that a signal handler only has to write them and
// reset the modes, with async-signal-safe calls; it writes them with a time limit, so that a
// terminal that no longer reads cannot hold the program. The keys still waiting in the
// terminal's input are discarded then, so that the shell does not run them. Signals that ask
// for work (a resize, a resumption) only raise a flag and write a byte to a pipe; the program
// does the work when it next draws or waits.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string_view>

namespace consola::terminal {

// Puts the terminal of fd in raw mode, keeping its modes to restore them: no line editing,
// no echo, Ctrl-C still a signal, Ctrl-Z a byte. False (and nothing changed) when fd is not
// a terminal or refuses. Modes found already raw (no ICANON, no ECHO: another instance of
// the program on the same terminal, or a program that died raw) are not kept: the end
// restores the cooked state (modos_cocidos) instead.
bool entra_modo_crudo(int fd);
// The sane cooked state made from modes found raw: the flags `stty sane` sets and clears,
// IXON (which a new terminal has and the raw mode clears), Ctrl-Z as the suspend key when it
// was disabled, one byte a read; the other control characters and the speeds as found.
struct termios modos_cocidos(const struct termios& encontrados);
// A descriptor of its own for the terminal of fd, that never blocks: frames are written on
// it, so that a write that must wait is a wait the ending signals can cut. fd itself when
// the terminal cannot be opened again.
int abre_sin_bloqueo(int fd);
// Where the restoring bytes go (-1: nowhere).
void fija_salida(int fd);
// The longest restoring bytes a handler can hold.
inline constexpr std::size_t CapacidadRestauracion = 256;
// The bytes that give the screen back: written once, by whichever way out comes first.
// Call it with the signals blocked (see Bloqueo), right after the frame it belongs to.
// Longer bytes than CapacidadRestauracion are a fault of the program: it aborts.
void fija_restauracion(std::string_view bytes);
// Installs the handlers: the ends, the crashes, the suspension, the resize. Returns the
// descriptor to poll: it becomes readable when a signal has asked for work.
int instala_senales();
// Gives the terminal back (idempotent; async-signal-safe), its pending input discarded.
// Called at the normal end; the modes stay restored for good.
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

// Writes all of datos to fd, through partial writes and EINTR, waiting (without a time
// limit, without waking up) while the descriptor is full. Returns false, errno set, when
// the descriptor fails for good (a hung-up terminal, a full disk). llamadas counts the
// write() calls.
bool escribe_todo(int fd, std::string_view datos, unsigned long* llamadas = nullptr);

// Writes a frame to the screen's descriptor, from inside a Bloqueo. While the terminal takes
// no more, the write waits with only the ending signals let through (Ctrl-C, SIGTERM ...):
// one that comes drops the rest of the frame, the handler completes the escape sequence or
// the character that was cut, gives the terminal back and ends the program.
bool escribe_marco(int fd, std::string_view marco, unsigned long* llamadas = nullptr);

// Where a frame may be cut once `hecho` of its bytes are written: `hecho` itself, or the end
// of the escape sequence or the UTF-8 character that it falls in.
std::size_t corte_seguro(std::string_view marco, std::size_t hecho);
// Whether the last character set that these bytes chose for G0 is the DEC line-drawing set
// (ESC ( 0), not ASCII (ESC ( B).
bool acaba_en_graficos_dec(std::string_view escrito);

}  // namespace consola::terminal
