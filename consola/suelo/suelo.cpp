// suelo.cpp: the floor of a renderer that never defers a write (see suelo.h).
#include "suelo.h"

#include <algorithm>
#include <array>

#include "cp437.h"
#include "secuencias.h"

namespace consola {

namespace {

// What each sequence costs, from the sequences themselves (secuencias.h).
using secuencias::bytes_de;

// CSI n <final>: CUU, CUD, CUF, CUB, CHA, VPA (their final bytes cost the same).
int csi(int n) {
  return bytes_de([n](auto& d) { secuencias::csi(d, n, 'C'); });
}
// CUP.
int cup(int fila, int columna) {
  return bytes_de([=](auto& d) { secuencias::posicion(d, fila, columna); });
}
// CR, LF and BS: one byte each.
constexpr int Byte = static_cast<int>(secuencias::Retorno.size());
static_assert(secuencias::BajaLinea.size() == 1 && secuencias::Retroceso.size() == 1);

// The SGR 0 and ED 2 with which a terminal larger than the region is cleared.
constexpr int BorraTerminal =
    static_cast<int>(secuencias::ColoresPorDefecto.size() + secuencias::BorraTodo.size());

// The colours last sent, as the sequences read them.
static_assert(Suelo::Desconocido == secuencias::ColorDesconocido &&
              Suelo::ColorPorDefecto == secuencias::ColorPorDefecto);

}  // namespace

Suelo::Suelo(int ancho, int alto, bool color_directo, bool borra_con_fondo)
    : ancho_(ancho),
      alto_(alto),
      color_directo_(color_directo),
      borra_con_fondo_(borra_con_fondo),
      origen_fila_(alto > Filas ? (alto - Filas) / 2 : 0),
      origen_columna_(ancho > Columnas ? (ancho - Columnas) / 2 : 0) {
  for (auto& fila : frente_) fila.fill(Ignota);
}

void Suelo::invalida() {
  valido_ = false;
  for (auto& fila : frente_) fila.fill(Ignota);
  fila_ = columna_ = color_ = Desconocido;
}

// The glyph bytes of the terminal's columns [desde, hasta) of row fila written again as they
// are, or -1 when one of them is not a known cell of the region in the colours last sent.
int Suelo::reescritura(int fila, int desde, int hasta) const {
  const int y = fila - origen_fila_;
  if (y < 1 || y > Filas || color_ < 0) return -1;
  int bytes = 0;
  for (int c = desde; c < hasta; ++c) {
    const int x = c - origen_columna_;
    if (x < 1 || x > Columnas) return -1;
    const Celda& f = frente_[y - 1][x - 1];
    if (f.atributo != color_) return -1;  // an unknown cell's is no colours sent
    bytes += static_cast<int>(glifo_utf8(f.caracter).size());
  }
  return bytes;
}

int Suelo::bytes_movimiento(int fila, int columna) const {
  if (fila_ == fila && columna_ == columna) return 0;
  int mejor = cup(fila, columna);
  if (fila_ == Desconocido) return mejor;
  const bool columna_conocida = columna_ != Desconocido && columna_ >= 1 && columna_ <= ancho_;
  // On the target row, from the column the row move left.
  int h = columna == 1 ? Byte : std::min(csi(columna), Byte + csi(columna - 1));  // CR; CHA; CR CUF
  if (columna > 1) {
    const int r = reescritura(fila, 1, columna);
    if (r >= 0) h = std::min(h, Byte + r);  // CR and the cells before it again
  }
  if (columna_conocida) {
    if (columna == columna_) {
      h = 0;
    } else if (columna > columna_) {
      h = std::min(h, csi(columna - columna_));
      const int r = reescritura(fila, columna_, columna);
      if (r >= 0) h = std::min(h, r);
    } else {
      h = std::min({h, csi(columna_ - columna), Byte * (columna_ - columna)});  // CUB; BS each
    }
  }
  int v = 0;
  if (fila > fila_)
    v = std::min({Byte * (fila - fila_), csi(fila - fila_), csi(fila)});  // LF each; CUD; VPA
  else if (fila < fila_)
    v = std::min(csi(fila_ - fila), csi(fila));  // CUU; VPA
  return std::min(mejor, v + h);
}

int Suelo::bytes_color(int atributo) const {
  return bytes_de([&](auto& d) {
    secuencias::colores(d, color_, static_cast<std::uint8_t>(atributo), color_directo_);
  });
}

CuentaSuelo Suelo::envia(const Pantalla& p, const Cambios* d) {
  CuentaSuelo c;
  for (int y = 1; y <= Filas; ++y) {
    const int desde = d != nullptr ? d->filas[y - 1].desde : 0;
    const int hasta = d != nullptr ? d->filas[y - 1].hasta : Columnas;
    for (int i = desde; i < hasta; ++i) {
      const Celda& m = p.celda(i + 1, y);
      Celda& f = frente_[y - 1][i];
      if (vista(m) == f) continue;
      const int fila = fila_terminal(y);
      const int columna = columna_terminal(i + 1);
      c.movimientos += static_cast<std::uint64_t>(bytes_movimiento(fila, columna));
      c.colores += static_cast<std::uint64_t>(bytes_color(m.atributo));
      c.glifos += glifo_utf8(m.caracter).size();
      ++c.celdas;
      f = vista(m);
      color_ = f.atributo;
      fila_ = fila;
      columna_ = columna + 1;  // one past the last column: waiting to wrap
    }
  }
  return c;
}

CuentaSuelo Suelo::borra_y_envia(const Pantalla& p, std::uint8_t atributo) {
  CuentaSuelo c;
  c.colores += static_cast<std::uint64_t>(bytes_color(atributo));
  color_ = sin_parpadeo(atributo);
  const bool hasta_el_borde = origen_columna_ + Columnas == ancho_;
  for (int y = 1; y <= Filas; ++y) {
    const int fila = fila_terminal(y);
    const int columna = columna_terminal(1);
    c.movimientos += static_cast<std::uint64_t>(bytes_movimiento(fila, columna));
    c.borrados += static_cast<std::uint64_t>(
        bytes_de([=](auto& d) { secuencias::borra_fila_de_region(d, hasta_el_borde); }));
    fila_ = fila;
    columna_ = columna;
  }
  for (auto& fila : frente_) fila.fill(vista(Celda{' ', atributo}));
  const CuentaSuelo e = envia(p, nullptr);
  c.glifos += e.glifos;
  c.movimientos += e.movimientos;
  c.colores += e.colores;
  c.celdas += e.celdas;
  return c;
}

void Suelo::operacion(const Pantalla& p, const Cambios& d) {
  if (p.teletipo()) return;
  bool todo = false;
  CuentaSuelo previo;
  if (!valido_) {
    todo = true;
    valido_ = true;
    if (ancho_ != Columnas || alto_ != Filas) {
      // The terminal around the region is cleared in its own colours.
      previo.borrados += BorraTerminal;
      color_ = ColorPorDefecto;
      // Its cells counted, in every renderer's favour, as blanks in light grey on black.
      for (auto& fila : frente_) fila.fill(Celda{' ', 0x07});
    }
  }
  Suelo a = *this;
  CuentaSuelo mejor = a.envia(p, todo ? nullptr : &d);
  Suelo elegido = a;
  if (borra_con_fondo_ && mejor.total() > static_cast<std::uint64_t>(secuencias::MenorBorradoDeRegion)) {
    // The erase in the colours of every blank the model holds. In a colour no blank has, it
    // would leave every cell to be written: never cheaper than the cells that differ.
    std::array<bool, 128> hay_blanco{};
    for (int y = 1; y <= Filas; ++y)
      for (int x = 1; x <= Columnas; ++x)
        if (p.celda(x, y).caracter == ' ') hay_blanco[sin_parpadeo(p.celda(x, y).atributo)] = true;
    for (int atributo = 0; atributo < static_cast<int>(hay_blanco.size()); ++atributo) {
      if (!hay_blanco[atributo]) continue;
      Suelo b = *this;
      const CuentaSuelo c = b.borra_y_envia(p, static_cast<std::uint8_t>(atributo));
      if (c.total() < mejor.total()) {
        mejor = c;
        elegido = b;
      }
    }
  }
  const CuentaSuelo antes = cuenta_;
  *this = elegido;
  cuenta_ = antes;
  cuenta_.glifos += mejor.glifos;
  cuenta_.movimientos += mejor.movimientos;
  cuenta_.colores += mejor.colores + previo.colores;
  cuenta_.borrados += mejor.borrados + previo.borrados;
  cuenta_.celdas += mejor.celdas;
}

void Suelo::espera(const Pantalla& p) {
  if (p.teletipo() || !valido_) return;
  const int fila = fila_terminal(p.cursor().y);
  const int columna = columna_terminal(p.cursor().x);
  cuenta_.movimientos += static_cast<std::uint64_t>(bytes_movimiento(fila, columna));
  fila_ = fila;
  columna_ = columna;
}

}  // namespace consola
