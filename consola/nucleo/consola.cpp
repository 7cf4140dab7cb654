// consola.cpp: the screen, clock and speaker operations of consola.h. Each one acts on the
// screen model and then has the platform show what changed, before it returns.
#include <errno.h>
#include <locale.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "altavoz.h"
#include "consola.h"
#include "interno.h"
#include "plataforma.h"

// Real numbers are single precision, computed as such: no excess precision anywhere.
static_assert(FLT_EVAL_METHOD == 0, "float must be computed in single precision");

namespace consola {

namespace {

// What the start made and what the end has to do. Plain pointers and flags: nothing here is
// destroyed before the end runs.
Plataforma* plataforma_iniciada = nullptr;
Pantalla* pantalla_iniciada = nullptr;
void (*para_altavoz)() = nullptr;
bool fin_registrado = false;
bool fin_hecho = false;

void registra_fin() {
  if (fin_registrado) return;
  fin_registrado = true;
  std::atexit(termina_programa);
}

// Step 3 of the start: the model as the program found the screen. The terminal already shows
// it, so what the model marks as changed is dropped.
Pantalla* modelo_inicial(Plataforma& pl) {
  auto* p = new Pantalla();
  p->situa_inicio(pl.cursor_inicial(), pl.atributo_inicial());
  p->toma_cambios();
  return p;
}

}  // namespace

// The start's steps, in the order plataforma.h gives; a failure after the end is registered
// runs the end at once, which gives back what the steps before it took.
void inicia_capa() {
  if (plataforma_iniciada != nullptr) return;
  Plataforma& pl = crea_plataforma();
  plataforma_iniciada = &pl;
  registra_fin();
  try {
    pl.toma_terminal();
    pantalla_iniciada = modelo_inicial(pl);
    pl.prepara_altavoz();
  } catch (...) {
    termina_programa();
    throw;
  }
}

Plataforma& plataforma() {
  inicia_capa();
  return *plataforma_iniciada;
}

Pantalla& pantalla() {
  inicia_capa();
  return *pantalla_iniciada;
}

void termina_programa() {
  if (fin_hecho) return;
  fin_hecho = true;
  cout.flush();
  if (plataforma_iniciada != nullptr) plataforma_iniciada->devuelve_terminal();
  if (para_altavoz != nullptr) para_altavoz();
  if (plataforma_iniciada != nullptr) plataforma_iniciada->informa_fallo_de_salida();
}

void fin_con_altavoz(void (*para)()) {
  para_altavoz = para;
  registra_fin();
}

std::string mensaje_fallo_de_salida(std::string_view salida, int error) {
  const locale_t idioma = newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(0));
  std::string linea = program_invocation_short_name;
  linea += ": no se pudo escribir en la salida estándar";
  if (!salida.empty()) {
    linea += " (";
    linea += salida;
    linea += ")";
  }
  linea += ": ";
  linea += idioma != static_cast<locale_t>(0) ? strerror_l(error, idioma) : std::strerror(error);
  linea += '\n';
  if (idioma != static_cast<locale_t>(0)) freelocale(idioma);
  return linea;
}

void muestra_cambios(std::string_view plano) {
  Pantalla& p = pantalla();
  const Cambios d = p.toma_cambios();
  plataforma().muestra(p, d, plano);
}

void antes_de_esperar() { plataforma().antes_de_esperar(pantalla()); }

void clrscr() {
  pantalla().clrscr();
  muestra_cambios({});
}

void gotoxy(int x, int y) { pantalla().gotoxy(x, y); }

void textcolor(int c) { pantalla().textcolor(c); }

void textbackground(int c) { pantalla().textbackground(c); }

void cprintf(const char* texto) {
  pantalla().escribe_atributo(texto);
  muestra_cambios({});
}

void delay(unsigned ms) {
  ms &= 0xFFFF;  // the argument is 16 bits wide
  if (ms == 0) return;
  antes_de_esperar();
  plataforma().delay(ms);
}

void sleep(unsigned s) {
  antes_de_esperar();
  plataforma().sleep(s);
}

void sound(unsigned hz) {
  if (hz <= 18) return;  // below the timer's slowest tone: the speaker is left as it was
  // The timer divides its clock by a whole number of at least 1.
  if (hz > RelojTemporizadorHz) hz = RelojTemporizadorHz;
  plataforma().sound(hz);
}

void nosound() { plataforma().nosound(); }

}  // namespace consola
