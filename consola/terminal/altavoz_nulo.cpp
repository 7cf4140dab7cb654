// altavoz_nulo.cpp: the speaker of a build without ALSA's development files: silent. The
// calls do nothing and no thread is ever started (see altavoz.h).
#include "altavoz.h"

namespace consola {

void altavoz_suena(unsigned, Instante) {}

void altavoz_calla(Instante) {}

void altavoz_prepara() {}

void altavoz_cierra() {}

void altavoz_usa_dispositivo(const char*) {}

MedidaAltavoz altavoz_medida() { return MedidaAltavoz{}; }

}  // namespace consola
