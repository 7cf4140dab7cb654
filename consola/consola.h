// consola.h: the text console through which the program draws, reads, waits and sounds.
//
// An 80x25 text screen of code page 437 cells, each with a text attribute; one cursor; the
// two ways of writing (the plain write of `cout` and of the keyboard's echo, which keeps the
// colours of the cells, and the attribute write of `cprintf`, which gives them the current
// text attribute); the speaker's tone; a fine timer and the time-of-day clock; and the
// streams `cout` and `cin`, which print numbers and take typed lines apart.
//
// This is the only header the application includes. Which platform stands behind it (a real
// terminal, the in-memory one of the tests, or the web page's) is decided when the program is
// linked.
#pragma once

namespace consola {

// ---- Screen -------------------------------------------------------------------------------

// Every cell becomes a blank in the current text attribute; the cursor goes to (1, 1).
void clrscr();
// Moves the cursor to column x, row y (both from 1); a position off the screen is ignored.
void gotoxy(int x, int y);
// The foreground (and blink bit) of the current text attribute becomes c.
void textcolor(int c);
// The background of the current text attribute becomes the low three bits of c.
void textbackground(int c);
// Attribute write of a text at the cursor. The texts of this program hold no '%'.
void cprintf(const char* texto);

// ---- Clocks and speaker -------------------------------------------------------------------

// Waits ms milliseconds on the fine timer; delay(0) returns at once.
void delay(unsigned ms);
// Waits s seconds on the time-of-day clock.
void sleep(unsigned s);
// Starts (or re-pitches) the speaker's tone: 1193181 / (1193181 / hz) Hz. 18 Hz or less is
// ignored.
void sound(unsigned hz);
// Silences the speaker.
void nosound();

// ---- Streams ------------------------------------------------------------------------------

// The output stream: every insertion is a plain write that is on the screen when it returns.
// A line end is written as CR LF. When the standard output is not the console, the plain
// writes go there instead, in blocks of 512 bytes.
class Salida {
 public:
  Salida& operator<<(const char* texto);
  Salida& operator<<(char c);
  Salida& operator<<(int n);
  Salida& operator<<(float v);
  // Sends what is held back (only when the standard output is not the console).
  void flush();
};

// The input stream on the keyboard: whole typed lines, taken apart by the extractions.
// White space is skipped before every extraction; an integer takes its base from its prefix.
// An extraction that fails, or meets the end of the input, sets the error state, and every
// extraction after it fails at once until clear() is called.
class Entrada {
 public:
  static constexpr unsigned goodbit = 0;
  static constexpr unsigned eofbit = 1;
  static constexpr unsigned failbit = 2;
  static constexpr unsigned badbit = 4;

  Entrada& operator>>(int& n);
  Entrada& operator>>(float& v);
  Entrada& operator>>(char& c);

  unsigned rdstate() const;
  bool good() const { return rdstate() == goodbit; }
  bool eof() const { return (rdstate() & eofbit) != 0; }
  bool fail() const { return (rdstate() & (failbit | badbit)) != 0; }
  bool bad() const { return (rdstate() & badbit) != 0; }
  explicit operator bool() const { return !fail(); }

  // Resets the error state (the end of the input, once met, stays met).
  void clear();
  // Drops what is left of the line in the input buffer, without waiting for the keyboard.
  void descarta_linea();
};

extern Salida cout;
extern Entrada cin;

}  // namespace consola
