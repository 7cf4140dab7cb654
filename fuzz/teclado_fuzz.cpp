// Fuzzing the keyboard: arbitrary bytes through the decoder and the line editor, line after
// line until the input ends.
//
// Input: the low four bits of the first byte count the bytes after it that are a string of
// pauses, one bit per wait for the rest of an escape sequence or a UTF-8 character (a 1 bit:
// nothing arrives in time); every byte after those is typed. A first byte of 0 types all the
// rest without pauses.
//
// Checked for every line: it holds at most 511 characters and then the line end when Enter
// ended it, none of them a control byte; its echo is made only of single typed characters,
// Backspace's rub-out of exactly the cells that the last character still typed took (a
// Tab's blanks), and CR LF once at the end of a line ended by Enter; what the echo leaves on
// the row is the line itself. Each line takes at least one byte, and the decoder stops
// reading once the input has ended.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cp437.h"
#include "linea.h"
#include "teclas.h"

namespace {

using namespace consola;

[[noreturn]] void falla(const char* que, const std::string& detalle = {}) {
  std::fprintf(stderr, "teclado: %s %s\n", que, detalle.c_str());
  std::abort();
}

class Fuente final : public FuenteBytes {
 public:
  Fuente(const std::uint8_t* datos, std::size_t largo) {
    const std::size_t pausas = largo > 0 ? datos[0] & 0x0F : 0;
    const std::size_t cabecera = largo > 0 ? 1 + (pausas < largo - 1 ? pausas : largo - 1) : 0;
    pausas_ = std::string_view(reinterpret_cast<const char*>(datos) + (largo > 0 ? 1 : 0),
                               cabecera > 0 ? cabecera - 1 : 0);
    teclas_ = std::string_view(reinterpret_cast<const char*>(datos) + cabecera, largo - cabecera);
  }

  int lee_byte(int espera_ms) override {
    if (espera_ms >= 0 && bit_ < pausas_.size() * 8) {
      const bool pausa = (static_cast<unsigned char>(pausas_[bit_ / 8]) >> (bit_ % 8)) & 1;
      ++bit_;
      if (pausa) return SinByte;
    }
    if (leidos_ >= teclas_.size()) {
      if (++tras_el_fin_ > 8) falla("the decoder keeps reading after the end of the input");
      return FinDeEntrada;
    }
    return static_cast<unsigned char>(teclas_[leidos_++]);
  }

  std::size_t leidos() const { return leidos_; }

 private:
  std::string_view pausas_, teclas_;
  std::size_t bit_ = 0;
  std::size_t leidos_ = 0;
  int tras_el_fin_ = 0;
};

// Tab is a character of the line; no other control byte is.
bool es_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// A byte the echo may write as a typed character: printable ASCII, or an upper-half byte of
// the code page that a typed UTF-8 character stands for.
bool es_tecleable(unsigned char c) {
  if ((c >= 0x20 && c < 0x7F) || c == '\t') return true;
  return c >= 0x80 && byte_de_glifo(glifo(c)) == c;
}

// Replays the echo of one line on a row of its own and checks each piece as it comes.
// The row starts at column 1 and is as long as it needs: a Tab takes the cells up to the next
// stop, every 8 columns.
class ModeloEco final : public Eco {
 public:
  void borra(int celdas) override {
    if (cerrada_) falla("echo after the line end", "Backspace");
    if (fila_.empty()) falla("Backspace echoed with nothing typed");
    if (celdas != celdas_.back()) falla("Backspace over other cells than the echo took");
    fila_.pop_back();
    columna_ -= celdas_.back();
    celdas_.pop_back();
  }
  int escribe(std::string_view s) override {
    if (cerrada_) falla("echo after the line end", std::string(s));
    if (s.size() == 1) {
      if (!es_tecleable(static_cast<unsigned char>(s[0])))
        falla("echo of a byte that is no typed character:", std::to_string(static_cast<unsigned char>(s[0])));
      fila_ += s[0];
      const int celdas = s[0] == '\t' ? 8 - (columna_ - 1) % 8 : 1;
      celdas_.push_back(celdas);
      columna_ += celdas;
      return celdas;
    }
    if (s == "\r\n") {
      cerrada_ = true;
      return 0;
    }
    falla("echo that is no key's:", std::string(s));
  }
  // The line waits for its next key only while it is open.
  void entre_teclas() override {
    if (cerrada_) falla("a wait for a key after the line end");
  }
  const std::string& fila() const { return fila_; }
  bool cerrada() const { return cerrada_; }

 private:
  std::string fila_;
  std::vector<int> celdas_;
  int columna_ = 1;
  bool cerrada_ = false;
};

void comprueba_linea(const LineaLeida& l, const ModeloEco& eco) {
  std::string_view caracteres = l.texto;
  const bool con_intro = !caracteres.empty() && caracteres.back() == '\n';
  if (con_intro) caracteres.remove_suffix(1);
  if (con_intro == l.fin) falla(l.fin ? "a line end delivered with the end of the input" : "a line without its line end");
  if (caracteres.size() > LargoMaximoLinea) falla("a line longer than the buffer takes:", std::to_string(caracteres.size()));
  for (unsigned char c : caracteres)
    if (es_control(c)) falla("a control byte in a line:", std::to_string(c));
  if (eco.cerrada() != con_intro) falla("CR LF echoed for a line not ended by Enter, or missing");
  if (eco.fila() != caracteres) falla("the echo shows another line than the one delivered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  Fuente fuente(datos, largo);
  Decodificador decodificador;
  for (std::size_t lineas = 1;; ++lineas) {
    ModeloEco modelo;
    const LineaLeida l = lee_linea(decodificador, fuente, &modelo);
    comprueba_linea(l, modelo);
    if (l.fin) break;
    if (lineas > fuente.leidos()) falla("a line that took no byte");
  }
  return 0;
}
