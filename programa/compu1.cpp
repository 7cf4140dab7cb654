// compu1: the matrix calculator (placeholder until the application is written).
#include "consola.h"

using namespace consola;

int main() {
  cout << "compu1\n";
  return 0;
}
