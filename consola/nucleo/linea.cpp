// linea.cpp: reading one keyboard line (see linea.h).
#include "linea.h"

namespace consola {

LineaLeida lee_linea(Decodificador& d, FuenteBytes& f, Eco* eco) {
  LineaLeida l;
  auto echo = [eco](std::string_view s) {
    if (eco != nullptr) eco->escribe(s);
  };
  for (;;) {
    const Tecla t = d.lee(f);
    switch (t.tipo) {
      case TipoTecla::caracter:
        if (l.texto.size() < LargoMaximoLinea) {
          l.texto += static_cast<char>(t.byte);
          echo(std::string_view(l.texto).substr(l.texto.size() - 1));
        }
        break;
      case TipoTecla::retroceso:
        if (!l.texto.empty()) {
          l.texto.pop_back();
          if (eco != nullptr) eco->borra();
        }
        break;
      case TipoTecla::intro:
        echo("\r\n");
        l.texto += '\n';
        return l;
      case TipoTecla::fin_si_vacia:
        if (!l.texto.empty()) break;
        [[fallthrough]];
      case TipoTecla::fin:
        l.fin = true;
        return l;
      case TipoTecla::ninguna: break;
    }
  }
}

}  // namespace consola
