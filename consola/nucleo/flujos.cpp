// flujos.cpp: the streams `cout` and `cin`.
//
// `cout` is unit-buffered on the console: every insertion is a plain write on the screen
// before it returns. When the standard output is not the console, the plain writes go to it
// in blocks of 512 bytes instead. `cin` holds what is left of the last typed line in a
// 512-byte buffer; each extraction starts where the one before stopped.
#include <array>
#include <string>

#include "consola.h"
#include "interno.h"
#include "linea.h"
#include "numeros.h"
#include "plataforma.h"

namespace consola {

// The extractions (numeros.h) report with the stream's own bits.
static_assert(BitFin == Entrada::eofbit && BitFallo == Entrada::failbit);

Salida cout;
Entrada cin;

namespace {

// ---- Output -------------------------------------------------------------------------------

constexpr std::size_t BloqueSalida = 512;

struct EstadoSalida {
  std::string pendiente;  // plain writes held back while the output is not the console
};

EstadoSalida& salida() {
  static EstadoSalida* s = new EstadoSalida();
  return *s;
}

// A plain write of a text, with each line end written as CR LF.
void escribe_plano(std::string_view texto) {
  std::string bytes;
  bytes.reserve(texto.size() + 8);
  for (char c : texto) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  Plataforma& pl = plataforma();
  Pantalla& p = pantalla();
  if (!pl.salida_es_consola()) {
    std::string& pend = salida().pendiente;
    pend += bytes;
    while (pend.size() >= BloqueSalida) {
      pl.escribe_salida(std::string_view(pend).substr(0, BloqueSalida));
      pend.erase(0, BloqueSalida);
    }
    return;
  }
  p.escribe_plano(bytes);
  muestra_cambios(bytes);
}

// ---- Input --------------------------------------------------------------------------------

struct EstadoEntrada {
  std::array<char, CapacidadBuferEntrada> bufer{};
  std::size_t largo = 0;
  std::size_t posicion = 0;
  bool terminada = false;  // the input has ended; nothing more will be read
  unsigned estado = Entrada::goodbit;
  Decodificador decodificador;
};

EstadoEntrada& entrada() {
  static EstadoEntrada* e = new EstadoEntrada();
  return *e;
}

// The echo of the typing on the console: plain writes at the cursor, each shown at once.
class EcoEnPantalla final : public Eco {
 public:
  explicit EcoEnPantalla(Pantalla& p) : p_(p) {}
  int escribe(std::string_view bytes) override {
    const Posicion antes = p_.cursor();
    p_.escribe_plano(bytes);
    muestra_cambios(bytes);
    // The cells the cursor went on by, across a wrap (and a scroll, which keeps it on row 25).
    const Posicion despues = p_.cursor();
    const int filas = despues.y > antes.y ? despues.y - antes.y : (despues.x <= antes.x ? 1 : 0);
    return filas * Columnas + despues.x - antes.x;
  }
  void borra(int celdas) override {
    p_.borra_eco(celdas);
    muestra_cambios({});
  }
  void entre_teclas() override { plataforma().entre_teclas(p_); }

 private:
  Pantalla& p_;
};

// Reads the next line into the buffer, echoing it on the console.
void lee_otra_linea(EstadoEntrada& e) {
  Plataforma& pl = plataforma();
  Pantalla& p = pantalla();
  antes_de_esperar();
  pl.espera_teclado(p);
  EcoEnPantalla eco(p);
  const LineaLeida l = lee_linea(e.decodificador, pl, pl.entrada_con_eco() ? &eco : nullptr);
  l.texto.copy(e.bufer.data(), e.bufer.size());
  e.largo = l.texto.size() < e.bufer.size() ? l.texto.size() : e.bufer.size();
  e.posicion = 0;
  if (l.fin) e.terminada = true;
}

// The characters of the buffer as an extraction sees them: when the buffer runs dry another
// line is read, unless the input has ended.
class FuenteBufer final : public FuenteCaracteres {
 public:
  explicit FuenteBufer(EstadoEntrada& e) : e_(e) {}
  int mira() override {
    while (e_.posicion >= e_.largo) {
      if (e_.terminada) return -1;
      lee_otra_linea(e_);
    }
    return static_cast<unsigned char>(e_.bufer[e_.posicion]);
  }
  void toma() override {
    if (e_.posicion < e_.largo) ++e_.posicion;
  }

 private:
  EstadoEntrada& e_;
};

bool es_blanco(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The start of every extraction: nothing is read while the error state is set; `cout` is
// flushed; white space is skipped across as many lines as needed. Returns false when the
// extraction must not go on.
bool empieza_extraccion(EstadoEntrada& e, FuenteBufer& f) {
  if (e.estado != Entrada::goodbit) {
    e.estado |= Entrada::failbit;
    return false;
  }
  cout.flush();
  for (;;) {
    const int c = f.mira();
    if (c < 0) {
      e.estado |= Entrada::eofbit | Entrada::failbit;
      return false;
    }
    if (!es_blanco(c)) return true;
    f.toma();
  }
}

}  // namespace

Salida& Salida::operator<<(const char* texto) {
  escribe_plano(texto != nullptr ? std::string_view(texto) : std::string_view());
  return *this;
}

Salida& Salida::operator<<(char c) {
  escribe_plano(std::string_view(&c, 1));
  return *this;
}

Salida& Salida::operator<<(int n) {
  escribe_plano(formatea_entero(n));
  return *this;
}

Salida& Salida::operator<<(float v) {
  escribe_plano(formatea_real(v));
  return *this;
}

void Salida::flush() {
  std::string& pend = salida().pendiente;
  if (pend.empty()) return;
  plataforma().escribe_salida(pend);
  pend.clear();
}

Entrada& Entrada::operator>>(int& n) {
  EstadoEntrada& e = entrada();
  FuenteBufer f(e);
  if (empieza_extraccion(e, f)) e.estado |= extrae_entero(f, n);
  return *this;
}

Entrada& Entrada::operator>>(float& v) {
  EstadoEntrada& e = entrada();
  FuenteBufer f(e);
  if (empieza_extraccion(e, f)) e.estado |= extrae_real(f, v);
  return *this;
}

Entrada& Entrada::operator>>(char& c) {
  EstadoEntrada& e = entrada();
  FuenteBufer f(e);
  if (empieza_extraccion(e, f)) {
    c = static_cast<char>(f.mira());
    f.toma();
  }
  return *this;
}

void reinicia_flujos() {
  entrada() = EstadoEntrada{};
  salida().pendiente.clear();
}

unsigned Entrada::rdstate() const { return entrada().estado; }

void Entrada::clear() { entrada().estado = goodbit; }

void Entrada::descarta_linea() {
  EstadoEntrada& e = entrada();
  e.posicion = e.largo;
}

}  // namespace consola
