// suelo.cpp: the floor of a renderer that never defers a write (see suelo.h).
#include "suelo.h"

#include <algorithm>
#include <map>
#include <vector>

#include "cp437.h"

namespace consola {

namespace {

int cifras(int n) {
  int c = 1;
  while (n >= 10) {
    n /= 10;
    ++c;
  }
  return c;
}

// CSI n <final>, n left out when it is 1.
int csi(int n) { return 3 + (n == 1 ? 0 : cifras(n)); }

// CUP: ESC [ row ; column H, with the defaults left out.
int cup(int fila, int columna) {
  if (columna == 1) return fila == 1 ? 3 : 3 + cifras(fila);
  return 4 + cifras(fila) + cifras(columna);
}

// The ED 2 and SGR 0 with which a terminal larger than the region is cleared.
constexpr int BorraTerminal = 8;  // ESC [ 0 m ESC [ 2 J

// A front cell that no model cell equals: what an unknown terminal shows.
constexpr Celda Ignota{0, 0xFF};

bool igual(const Celda& a, const Celda& b) {
  return a.caracter == b.caracter && ((a.atributo ^ b.atributo) & 0x7F) == 0 && b.atributo != 0xFF &&
         a.atributo != 0xFF;
}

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
    if (f.atributo == 0xFF || (f.atributo & 0x7F) != color_) return -1;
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
  int h = columna == 1 ? 1 : std::min(csi(columna), 1 + csi(columna - 1));  // CR; CHA; CR CUF
  if (columna > 1) {
    const int r = reescritura(fila, 1, columna);
    if (r >= 0) h = std::min(h, 1 + r);  // CR and the cells before it again
  }
  if (columna_conocida) {
    if (columna == columna_) {
      h = 0;
    } else if (columna > columna_) {
      h = std::min(h, csi(columna - columna_));
      const int r = reescritura(fila, columna_, columna);
      if (r >= 0) h = std::min(h, r);
    } else {
      h = std::min({h, csi(columna_ - columna), columna_ - columna});  // CUB; BS each
    }
  }
  int v = 0;
  if (fila > fila_)
    v = std::min({fila - fila_, csi(fila - fila_), csi(fila)});  // LF each; CUD; VPA
  else if (fila < fila_)
    v = std::min(csi(fila_ - fila), csi(fila));  // CUU; VPA
  return std::min(mejor, v + h);
}

int Suelo::bytes_color(int atributo) const {
  const int a = atributo & 0x7F;
  if (color_ == a) return 0;
  const int tinta = a & 0x0F;
  const int fondo = (a >> 4) & 0x07;
  const bool todo = color_ < 0;
  // 30-37, 90-97 or 40-47; or 38;2;r;g;b and 48;2;r;g;b.
  auto parte = [this](const Rgb& c) {
    return color_directo_ ? 5 + cifras(c.r) + 1 + cifras(c.g) + 1 + cifras(c.b) : 2;
  };
  int partes = 0;
  int bytes = 3;  // ESC [ ... m
  if (color_ == Desconocido) bytes += 2;  // 0; : whatever else the terminal had set goes
  if (todo || (color_ & 0x0F) != tinta) {
    bytes += parte(ColoresVga[tinta]);
    ++partes;
  }
  if (todo || ((color_ >> 4) & 0x07) != fondo) {
    bytes += parte(ColoresVga[fondo]);
    ++partes;
  }
  return bytes + (partes - 1);
}

CuentaSuelo Suelo::envia(const Pantalla& p, const Cambios* d) {
  CuentaSuelo c;
  for (int y = 1; y <= Filas; ++y) {
    const int desde = d != nullptr ? d->filas[y - 1].desde : 0;
    const int hasta = d != nullptr ? d->filas[y - 1].hasta : Columnas;
    for (int i = desde; i < hasta; ++i) {
      const Celda& m = p.celda(i + 1, y);
      Celda& f = frente_[y - 1][i];
      if (igual(m, f)) continue;
      const int fila = fila_terminal(y);
      const int columna = columna_terminal(i + 1);
      c.movimientos += static_cast<std::uint64_t>(bytes_movimiento(fila, columna));
      c.colores += static_cast<std::uint64_t>(bytes_color(m.atributo));
      c.glifos += glifo_utf8(m.caracter).size();
      ++c.celdas;
      f = m;
      color_ = m.atributo & 0x7F;
      fila_ = fila;
      columna_ = columna + 1;  // one past the last column: waiting to wrap
    }
  }
  return c;
}

CuentaSuelo Suelo::borra_y_envia(const Pantalla& p, std::uint8_t atributo) {
  CuentaSuelo c;
  c.colores += static_cast<std::uint64_t>(bytes_color(atributo));
  color_ = atributo & 0x7F;
  const bool hasta_el_borde = origen_columna_ + Columnas == ancho_;
  for (int y = 1; y <= Filas; ++y) {
    const int fila = fila_terminal(y);
    const int columna = columna_terminal(1);
    c.movimientos += static_cast<std::uint64_t>(bytes_movimiento(fila, columna));
    c.borrados += static_cast<std::uint64_t>(hasta_el_borde ? csi(1) : csi(Columnas));  // EL; ECH 80
    fila_ = fila;
    columna_ = columna;
  }
  for (auto& fila : frente_) fila.fill(Celda{' ', static_cast<std::uint8_t>(atributo & 0x7F)});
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
      for (auto& fila : frente_) fila.fill(Celda{' ', 0x07});
    }
  }
  Suelo a = *this;
  CuentaSuelo mejor = a.envia(p, todo ? nullptr : &d);
  Suelo elegido = a;
  if (borra_con_fondo_ && mejor.total() > 2 * Filas) {
    // The attributes of the model's blanks, the commonest first.
    std::map<int, int> blancos;
    for (int y = 1; y <= Filas; ++y)
      for (int x = 1; x <= Columnas; ++x)
        if (p.celda(x, y).caracter == ' ') ++blancos[p.celda(x, y).atributo & 0x7F];
    std::vector<std::pair<int, int>> orden;
    for (const auto& [atributo, cuantos] : blancos) orden.emplace_back(cuantos, atributo);
    std::sort(orden.rbegin(), orden.rend());
    for (std::size_t k = 0; k < orden.size() && k < 3; ++k) {
      Suelo b = *this;
      const CuentaSuelo c = b.borra_y_envia(p, static_cast<std::uint8_t>(orden[k].second));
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
