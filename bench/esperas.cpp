// banco_esperas: delay and sleep as the program calls them, through the console layer on the
// real terminal platform (banco_reloj measures the clock's own waits beneath it).
//
// - the exit sweep as the program makes it: 800 x (sound, delay(5)) from 900 Hz down, then
//   nosound, against 4.000 s; and 800 x delay(5) alone;
// - the banner's faces: 66 x delay(250) after a write, against 16.5 s (with --banner; 17 s);
// - sleep(1), five times, each against 1 s.
//
// The layer runs in a child process without a controlling terminal, its standard streams
// on /dev/null, so that it draws nowhere; the figures come back through a pipe.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "consola.h"
#include "guion_altavoz.h"
#include "reloj.h"

namespace {

double segundos_desde(consola::Instante t0) {
  return static_cast<double>(consola::ahora() - t0) / consola::NsPorSegundo;
}

std::string linea(const char* que, double visto, double nominal) {
  char b[160];
  std::snprintf(b, sizeof b, "%-34s %9.4f s  (nominal %.3f s, %+8.3f ms, %+.3f%%)\n", que, visto,
                nominal, (visto - nominal) * 1e3, 100.0 * (visto / nominal - 1));
  return b;
}

std::string mide(bool banner) {
  std::string r;
  // The first call starts the layer (and the speaker's thread at the first tone).
  consola::delay(1);

  consola::Instante t0 = consola::ahora();
  struct Llamadas {
    void sound(unsigned hz) { consola::sound(hz); }
    void nosound() { consola::nosound(); }
    void delay(unsigned ms) { consola::delay(ms); }
  } ll;
  guion_altavoz::toca(guion_altavoz::barrido_de_salida(), ll);
  r += linea("800 x (sound, delay(5)): the sweep", segundos_desde(t0), 4.0);

  t0 = consola::ahora();
  for (int i = 0; i < 800; ++i) consola::delay(5);
  r += linea("800 x delay(5)", segundos_desde(t0), 4.0);

  if (banner) {
    t0 = consola::ahora();
    for (int i = 0; i < 66; ++i) {
      consola::cout << '\x02';
      consola::delay(250);
    }
    r += linea("66 x (write, delay(250)): faces", segundos_desde(t0), 16.5);
  }

  double peor = 0;
  double suma = 0;
  for (int i = 0; i < 5; ++i) {
    t0 = consola::ahora();
    consola::sleep(1);
    const double s = segundos_desde(t0);
    suma += s;
    peor = std::max(peor, std::abs(s - 1.0));
  }
  char b[160];
  std::snprintf(b, sizeof b, "%-34s %9.4f s  (nominal 1.000 s, worst %+.3f ms off)\n",
                "sleep(1), mean of 5", suma / 5, peor * 1e3);
  r += b;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const bool banner = argc > 1 && std::strcmp(argv[1], "--banner") == 0;
  std::fflush(stdout);
  int tubo[2];
  if (pipe(tubo) != 0) return 1;
  const pid_t hijo = fork();
  if (hijo < 0) return 1;
  if (hijo == 0) {
    close(tubo[0]);
    setsid();  // no controlling terminal: the layer finds no /dev/tty to draw on
    const int nulo = open("/dev/null", O_RDWR);
    dup2(nulo, 0);
    dup2(nulo, 1);
    dup2(nulo, 2);
    const std::string r = mide(banner);
    [[maybe_unused]] ssize_t n = write(tubo[1], r.data(), r.size());
    close(tubo[1]);
    return 0;
  }
  close(tubo[1]);
  std::printf("delay and sleep through the console layer, on the real terminal platform:\n");
  char b[4096];
  ssize_t n;
  while ((n = read(tubo[0], b, sizeof b)) > 0) std::fwrite(b, 1, static_cast<std::size_t>(n), stdout);
  int estado = 0;
  waitpid(hijo, &estado, 0);
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 1;
}
