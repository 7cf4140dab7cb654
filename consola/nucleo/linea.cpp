// linea.cpp: reading one keyboard line (see linea.h).
#include "linea.h"

#include <cstdint>
#include <vector>

namespace consola {

// Loops over decoded keys until Enter or the end of input returns. The text and celdas grow and
// shrink together, one entry per character, so celdas.back() exists whenever the text is not
// empty.
LineaLeida lee_linea(Decodificador& d, FuenteBytes& f, Eco* eco) {
  LineaLeida l;
  // The cells each character's echo took, for Backspace to go back over them.
  std::vector<std::uint8_t> celdas;
  auto echo = [eco](std::string_view s) { return eco != nullptr ? eco->escribe(s) : 1; };
  for (;;) {
    const Tecla t = d.lee(f);
    switch (t.tipo) {
      case TipoTecla::Caracter:
        if (l.texto.size() < LargoMaximoLinea) {
          l.texto += static_cast<char>(t.byte);
          const int n = echo(std::string_view(l.texto).substr(l.texto.size() - 1));
          // An echo that advanced 5 cells stores 5, which Backspace later hands to borra; counts
          // outside 1 to 255 are stored as 1.
          celdas.push_back(static_cast<std::uint8_t>(n > 0 && n < 256 ? n : 1));
        }
        break;
      case TipoTecla::Retroceso:
        if (!l.texto.empty()) {
          l.texto.pop_back();
          if (eco != nullptr) eco->borra(celdas.back());
          celdas.pop_back();
        }
        break;
      case TipoTecla::Intro:
        echo("\r\n");
        l.texto += '\n';
        return l;
      case TipoTecla::FinSiVacia:
        // This break leaves only the switch: with text already typed, the key is ignored and the
        // line stays open.
        if (!l.texto.empty()) break;
        [[fallthrough]];
      case TipoTecla::Fin:
        l.fin = true;
        return l;
      case TipoTecla::Ninguna: break;
    }
    if (eco != nullptr) eco->entre_teclas();
  }
}

}  // namespace consola
