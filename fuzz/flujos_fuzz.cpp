// Fuzzing the whole stream stack on the in-memory platform: typed bytes through the decoder,
// the line editor and its echo on the screen, the input buffer and the extractions of `cin`,
// with `clear`, `descarta_linea` and insertions into `cout` in between, as the program mixes
// them. Every run starts over with reinicia_sin_terminal.
//
// Input: byte 0 sets the start (bit 0: the standard output redirected; bit 7: a start
// attribute with the blink bit; bits 1 to 6: the cursor's row); the low five bits of byte 1
// count the operation bytes that follow (none: int, float, char, clear and discard, in turn);
// every byte after those is typed. At most 256 operations run, the list taken again and again.
//
// Checked: the error state holds only eofbit and failbit; an extraction with a bit set reads
// nothing, keeps its target and sets failbit; once the input has ended, an extraction after
// clear() meets the end again; an int read lies within -32768..32767, a float read is finite,
// a char read is a typed character (no white space, no control byte); the cursor stays on the
// screen; at the end no cell holds a control byte and every cell keeps the start attribute
// (nothing here writes with an attribute).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "consola.h"
#include "plataforma.h"
#include "sin_terminal.h"

namespace {

using namespace consola;

[[noreturn]] void falla(const char* que, const std::string& detalle = {}) {
  std::fprintf(stderr, "flujos: %s %s\n", que, detalle.c_str());
  std::abort();
}

enum Operacion : unsigned {
  lee_entero,
  lee_real,
  lee_caracter,
  limpia,
  descarta,
  limpia_y_descarta,
  escribe_entero,
  escribe_real,
  NumOperaciones,
};

constexpr unsigned Bits = Entrada::eofbit | Entrada::failbit;
constexpr int MaximoOperaciones = 256;

class Ronda {
 public:
  void extraccion(Operacion op) {
    const unsigned antes = cin.rdstate();
    const int entero_antes = entero_;
    const float real_antes = real_;
    const char caracter_antes = caracter_;
    if (op == lee_entero) cin >> entero_;
    if (op == lee_real) cin >> real_;
    if (op == lee_caracter) cin >> caracter_;
    const unsigned despues = cin.rdstate();
    const bool cambio = entero_ != entero_antes || std::memcmp(&real_, &real_antes, sizeof real_) != 0 ||
                        caracter_ != caracter_antes;

    if (antes != Entrada::goodbit && (cambio || despues != (antes | Entrada::failbit)))
      falla("an extraction with the error state set read or stored something");
    if (antes == Entrada::goodbit && fin_visto_ && (cambio || despues != Bits))
      falla("an extraction after the end of the input did not meet the end");
    if (despues & Entrada::eofbit) fin_visto_ = true;
    if (entero_ < -32768 || entero_ > 32767) falla("an int out of range:", std::to_string(entero_));
    if (!std::isfinite(real_)) falla("a float that is not finite");
    const auto c = static_cast<unsigned char>(caracter_);
    if (caracter_ != caracter_antes && (c <= 0x20 || c == 0x7F))
      falla("a char read that is no typed character:", std::to_string(c));
  }

  void haz(Operacion op) {
    switch (op) {
      case lee_entero:
      case lee_real:
      case lee_caracter: extraccion(op); break;
      case limpia: cin.clear(); break;
      case descarta: cin.descarta_linea(); break;
      case limpia_y_descarta:
        cin.clear();
        cin.descarta_linea();
        break;
      case escribe_entero: cout << entero_; break;
      case escribe_real: cout << real_ << ' '; break;
      case NumOperaciones: break;
    }
    if ((cin.rdstate() & ~Bits) != 0) falla("error bits other than eofbit and failbit");
    const Posicion p = pantalla().cursor();
    if (p.x < 1 || p.x > Columnas || p.y < 1 || p.y > Filas) falla("the cursor left the screen");
  }

 private:
  int entero_ = 7;
  float real_ = 0.5f;
  char caracter_ = '#';
  bool fin_visto_ = false;
};

void comprueba_pantalla(std::uint8_t atributo) {
  const Pantalla& p = pantalla();
  for (int y = 1; y <= Filas; ++y)
    for (int x = 1; x <= Columnas; ++x) {
      const Celda& c = p.celda(x, y);
      if (c.caracter < 0x20 || c.caracter == 0x7F)
        falla("a control byte on the screen:", std::to_string(c.caracter));
      if (c.atributo != atributo) falla("a cell changed its colours:", std::to_string(c.atributo));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::uint8_t arranque = largo > 0 ? datos[0] : 0;
  const std::size_t cuantas = largo > 1 ? datos[1] & 0x1F : 0;
  const std::size_t inicio_ops = largo > 1 ? 2 : largo;
  const std::size_t fin_ops = std::min(largo, inicio_ops + cuantas);

  OpcionesSinTerminal o;
  o.informar = false;
  o.informe = nullptr;
  o.salida = (arranque & 1) ? "/dev/null" : "";
  o.cursor = Posicion{1, 1 + ((arranque >> 1) & 0x3F) % Filas};
  o.atributo = (arranque & 0x80) ? 0x9F : 0x07;
  o.teclas.assign(reinterpret_cast<const char*>(datos) + fin_ops, largo - fin_ops);
  reinicia_sin_terminal(o);

  static constexpr Operacion PorOmision[] = {lee_entero, lee_real, lee_caracter, limpia_y_descarta};
  Ronda r;
  for (int i = 0; i < MaximoOperaciones; ++i) {
    const Operacion op = fin_ops > inicio_ops
                             ? static_cast<Operacion>(datos[inicio_ops + i % (fin_ops - inicio_ops)] % NumOperaciones)
                             : PorOmision[i % 4];
    r.haz(op);
  }
  cout.flush();
  comprueba_pantalla(o.atributo & 0x7F);
  return 0;
}
