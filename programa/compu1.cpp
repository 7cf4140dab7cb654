// compu1.cpp: the matrix calculator. A banner, then for ever: the title screen, the menu, and
// one of four operations (sum, difference, product, transpose) on matrices of up to 10 x 10
// real numbers, typed in an entry form and shown in a display form, element by element.
//
// Everything is drawn through the console layer: a plain write (`cout`, and the echo of the
// typing) changes only the characters of the cells and keeps their colours, an attribute
// write (`cprintf`) also gives them the current text attribute. Which kind each text uses
// decides its colour on every screen, so every write below keeps its kind and its order.
//
// The texts are code page 437 bytes: 0xB0 is the light shade, 0xC4/0xB3/0xDA/0xC0/0xBF/0xD9
// the single-line frame, 0x82 is e acute, 0xA0 a acute, 0x02 the smiling face.
#include <cstdlib>
#include <cstring>

#include "consola.h"

using namespace consola;

// The elements of one matrix; both indices run from 1 to 10 (index 0 is never used).
typedef float Matrix[11][11];

/*** Screen primitives ************************************************************************/

// Sounds a refusal: a tone of hz for half a second, then silence.
static void pitido(unsigned hz) {
  sound(hz);
  delay(500);
  nosound();
}

// Draws a framed window whose frame runs along rows MS and MI and columns MA and MB, with a
// green shadow in columns MB+1 and MB+2 and in row MI+1. Frame and blank interior are plain
// writes and keep the colours of their cells; the shadow is an attribute write. Leaves the
// text colour at 2 (green) and the cursor after the last shadow cell.
static void ventana(int MS, int MA, int MI, int MB) {
  int LIN, COL;
  for (LIN = MS; LIN <= MI; LIN++)
    for (COL = MA; COL <= MB; COL++) {
      gotoxy(COL, LIN);
      cout << " ";
    }
  for (COL = MA; COL <= MB; COL++) {
    gotoxy(COL, MS);
    cout << "\xC4";
    gotoxy(COL, MI);
    cout << "\xC4";
  }
  for (LIN = MS; LIN <= MI; LIN++) {
    gotoxy(MA, LIN);
    cout << "\xB3";
    gotoxy(MB, LIN);
    cout << "\xB3";
  }
  gotoxy(MA, MS);
  cout << "\xDA";
  gotoxy(MA, MI);
  cout << "\xC0";
  gotoxy(MB, MS);
  cout << "\xBF";
  gotoxy(MB, MI);
  cout << "\xD9";
  textcolor(2);
  for (LIN = MS + 1; LIN <= MI; LIN++) {
    gotoxy(MB + 1, LIN);
    cprintf("\xB0\xB0");
  }
  for (COL = MA + 3; COL <= MB + 2; COL++) {
    gotoxy(COL, MI + 1);
    cprintf("\xB0");
  }
}

// Paints the rectangle from row MS, column MA to row MI, column MB with the shaded backdrop in
// the current colours: each cell first takes a blank by attribute write (and so the colours),
// then the shade by plain write. Changes no colour.
static void muro(int MS, int MA, int MI, int MB) {
  int LIN, COL;
  for (LIN = MS; LIN <= MI; LIN++)
    for (COL = MA; COL <= MB; COL++) {
      gotoxy(COL, LIN);
      cprintf(" ");
      gotoxy(COL, LIN);
      cout << "\xB0";
    }
}

/*** Keyboard *********************************************************************************/

// Judges the read just made. When it gave a value, returns true. When the input has ended the
// program ends here, the screen left as it stands. Any other failure (a line that does not
// hold what was asked for) is forgotten with the rest of its line, and false is returned so
// that the caller refuses the answer and asks again.
static bool leido() {
  if (!cin.fail()) return true;
  if (cin.eof()) std::exit(1);
  cin.clear();
  cin.descarta_linea();
  return false;
}

/*** Forms ************************************************************************************/

// The column of element j of a row in a grid of COL columns (the rows are placed by the
// callers): the spacing is 70 / COL and the offset 70 / (2 COL), both truncated, so that
// COL = 9 takes the first nine places of the ten-column grid.
static int columna(int j, int COL) { return j * (70 / COL) + 2 - 70 / (2 * COL); }

// Draws what the entry and the display forms share: the backdrop (rows 2 to 19, columns 4 to
// fin), the prompt box, and the matrix window of LIN rows with the openings of its top and
// bottom borders. Leaves the text colour at 2.
static void marco(int LIN, int fin) {
  muro(2, 4, 19, fin);
  ventana(17, 6, 19, 75);
  ventana(2, 4, LIN + 3, 76);
  gotoxy(9, 2);
  cout << "                                                                ";
  gotoxy(9, LIN + 3);
  cout << "                                                                ";
}

// The entry form: asks for the LIN x COL elements of A row by row at the prompt, stores each
// number typed and writes the value stored at its place in the grid, in the colours current
// at the call. An answer that is not a number is refused with a 900 Hz tone and the same
// element is asked again. Leaves the text colour at 2 and the finished form on the screen.
static void llena(int LIN, int COL, Matrix& A) {
  int MI, MB;
  marco(LIN, 76);
  for (MI = 1; MI <= LIN; MI++)
    for (MB = 1; MB <= COL; MB++) {
      for (;;) {
        gotoxy(8, 18);
        cout << "Dame el elemento [" << MI << "][" << MB << "]:  ";
        gotoxy(35, 18);
        cout << "          ";
        gotoxy(35, 18);
        cin >> A[MI][MB];
        if (leido()) break;
        pitido(900);
      }
      gotoxy(columna(MB, COL), MI + 2);
      cout << A[MI][MB];
      delay(50);
    }
}

// The display form: the entry form's twin, with a backdrop reaching column 79. Shows the
// LIN x COL elements of A one by one, each in the prompt field and at its place in the grid,
// with a 50 ms tick of 100 Hz and a pause of one second. Leaves the text colour at 2.
static void muestra(int LIN, int COL, const Matrix& A) {
  int MI, MB;
  marco(LIN, 79);
  for (MI = 1; MI <= LIN; MI++)
    for (MB = 1; MB <= COL; MB++) {
      gotoxy(8, 18);
      cout << "El elemento [" << MI << "][" << MB << "]:  ";
      gotoxy(35, 18);
      cout << "          ";
      gotoxy(35, 18);
      cout << A[MI][MB];
      gotoxy(columna(MB, COL), MI + 2);
      cout << A[MI][MB];
      sound(100);
      delay(50);
      nosound();
      sleep(1);
    }
}

// The exit prompt: a small window at the lower left, over the caption window, redrawn for
// every character read until the character is a capital S. Leaves the text colour at 2.
static void espera() {
  char S = 0;
  do {
    textcolor(15);
    muro(21, 1, 24, 35);
    ventana(21, 2, 23, 30);
    gotoxy(3, 22);
    cout << "Escriba S para salir.";
    cin >> S;
    leido();  // a character is always there to read, until the end of the input
  } while (S != 'S');
}

/*** Prompts **********************************************************************************/

// The dimension prompt: over a fresh backdrop of rows 1 to 20, a window reaching column W
// asks "D" + texto, then linea, with the limit "(Maximo 10)" on its bottom border, and reads a
// whole number at (29, 8). Returns it when it lies from 1 to 10; anything else is refused
// with a 900 Hz tone and the whole prompt is drawn again (a refused number leaves the rest
// of its line for the next attempt; an answer that is no number is dropped with its line).
// Leaves the text colour at 7.
static int pregunta(const char* texto, const char* linea, int W) {
  int NUM;
  for (;;) {
    textcolor(15);
    muro(1, 1, 20, 79);
    ventana(5, 25, 9, W);
    gotoxy(26, 6);
    textcolor(7);
    cout << "D";
    cprintf(texto);
    gotoxy(26, 7);
    cprintf(linea);
    gotoxy(31, 9);
    cprintf("(Maximo 10)");
    gotoxy(29, 8);
    cin >> NUM;
    if (leido() && NUM >= 1 && NUM <= 10) return NUM;
    pitido(900);
  }
}

/*** Operations *******************************************************************************/

// Draws the caption window at the lower left with the first caption in green, and the title
// from column x of its top border in yellow; leaves the text colour at 15 (white).
static void rotulo(int x, const char* titulo, const char* leyenda) {
  ventana(21, 5, 23, 33);
  gotoxy(6, 22);
  cprintf(leyenda);
  gotoxy(x, 21);
  textcolor(14);
  cprintf(titulo);
  textcolor(15);
}

// Replaces the caption `anterior` by `leyenda` in the current colours; where the new caption
// is the shorter, the rest of the old one becomes blanks.
static void cambia_leyenda(const char* leyenda, const char* anterior) {
  gotoxy(6, 22);
  cprintf(leyenda);
  for (std::size_t k = std::strlen(leyenda); k < std::strlen(anterior); k++) cprintf(" ");
}

// Shows the result C of LIN x COL in the display form, then holds it until S is typed.
static void resultado(int LIN, int COL, const Matrix& C) {
  textcolor(15);
  muestra(LIN, COL, C);
  sleep(3);
  espera();
}

// What the sum, the difference and the product share once their counts are known: the
// caption window with the title and the first caption, the first operand (filas_a x cols_a)
// typed into A, the second caption and the second operand (filas_b x cols_b) typed into B,
// each followed by a pause of 3 seconds, and then the result caption.
static void operandos(int x, const char* titulo, const char* primera, const char* segunda,
                      const char* de_resultado, Matrix& A, int filas_a, int cols_a, Matrix& B,
                      int filas_b, int cols_b) {
  rotulo(x, titulo, primera);
  llena(filas_a, cols_a, A);
  sleep(3);
  cambia_leyenda(segunda, primera);
  textcolor(15);
  llena(filas_b, cols_b, B);
  sleep(3);
  cambia_leyenda(de_resultado, segunda);
}

// The sum: N x P matrices A and B typed in, C = A + B (each element rounded once to float)
// shown.
static void suma(Matrix& A, Matrix& B, Matrix& C, int& N, int& P, int& MI, int& MB) {
  N = pregunta("e cuantas filas son", "las matrices a sumar.", 47);
  P = pregunta("e cuantas columnas son", "las matrices a sumar.", 49);
  operandos(7, " Suma de Matrices. ", "Matris del primer sumando", "Matris del segundo sumando",
            "Matris Resultado.         ", A, N, P, B, N, P);
  for (MI = 1; MI <= N; MI++)
    for (MB = 1; MB <= P; MB++) C[MI][MB] = A[MI][MB] + B[MI][MB];
  resultado(N, P, C);
}

// The difference: N x P matrices A and B typed in, C = A - B (the second operand taken from
// the first) shown.
static void resta(Matrix& A, Matrix& B, Matrix& C, int& N, int& P, int& MI, int& MB) {
  N = pregunta("e cuantas filas son", "las matrices a restar", 47);
  P = pregunta("e cuantas columnas son", "las matrices a restar", 49);
  operandos(7, " Resta de Matrices. ", "Matris del minuendo      ", "Matris del substraendo    ",
            "Matris substraccion.      ", A, N, P, B, N, P);
  for (MI = 1; MI <= N; MI++)
    for (MB = 1; MB <= P; MB++) C[MI][MB] = A[MI][MB] - B[MI][MB];
  resultado(N, P, C);
}

// The product: A of N x P and B of P x R typed in, C = A B of N x R shown. Each partial sum
// MY is formed in double precision (the product of two floats is exact there) and rounded to
// float at every step, in increasing order of MJ.
static void producto(Matrix& A, Matrix& B, Matrix& C, int& N, int& P, int& R, int& MI, int& MB) {
  N = pregunta("e cuantas filas es la", "matris a multiplicando.", 50);
  P = pregunta("e cuantas columnas es la", "matris a multiplicando.", 51);
  R = pregunta("e cuantas columnas es la", "matris a multiplicador.", 51);
  operandos(6, "Multiplicacion de Matrices.", "Matris del multiplicando ",
            "Matris del multiplicador  ", "Matris Producto.          ", A, N, P, B, P, R);
  for (MI = 1; MI <= N; MI++)
    for (MB = 1; MB <= R; MB++) {
      float MY = 0;
      for (int MJ = 1; MJ <= P; MJ++)
        MY = static_cast<float>(static_cast<double>(MY) +
                                static_cast<double>(A[MI][MJ]) * static_cast<double>(B[MJ][MB]));
      C[MI][MB] = MY;
    }
  resultado(N, R, C);
}

// The transpose: A of N x P typed in, its transpose C of P x N shown.
static void transpuesta(Matrix& A, Matrix& C, int& N, int& P, int& MI, int& MB) {
  N = pregunta("e cuantas filas es la", "matris a transponer.", 49);
  P = pregunta("e cuantas columnas es la", "matris a transponer.", 51);
  rotulo(7, " Transpuesta. ", "Matris a transponer.");
  llena(N, P, A);
  sleep(3);
  cambia_leyenda("Matris Transpuesta.", "Matris a transponer.");
  for (MI = 1; MI <= P; MI++)
    for (MB = 1; MB <= N; MB++) C[MI][MB] = A[MB][MI];
  resultado(P, N, C);
}

/*** Title screen, menu and main **************************************************************/

// The banner, written once by plain writes at the cursor the program found, in the colours
// the screen already has: three lines, then 66 smiling faces every 250 ms (17.5 s in all).
static void pancarta(int& MI) {
  cout << "\t             Programa Quelvaro\n\n";
  delay(500);
  cout << "\t                        (Ver. 001)\n\n";
  delay(500);
  cout << "\t       Hecho en MEXICO                   por: ZR904415.\n\t";
  for (MI = 1; MI <= 66; MI++) {
    cout << '\x02';
    delay(250);
  }
}

// The title screen, the same on every pass: a white-on-blue backdrop over every cell but
// (80, 25), the header window whose lines keep their initials white and turn the rest light
// grey, the subtitle, and the programmer's box with the name typed out letter by letter to
// ticks of 100 Hz, then the 850 Hz closing tone. Leaves the text colour at 7, the background
// at 1 and the cursor at (77, 23).
static void portada(int& MI, int& MB, const char*& memo, char (&letra)[26]) {
  textcolor(15);
  textbackground(1);
  clrscr();
  for (MI = 1; MI <= 25; MI++)
    for (MB = 1; MB <= 80; MB++) {
      if (MI == 25 && MB == 80) continue;  // writing there would scroll the screen
      gotoxy(MB, MI);
      cout << "\xB0";
    }
  ventana(2, 8, 6, 70);
  gotoxy(10, 3);
  cout << "Quorvanel Belandrio de las Vastenas Orlimbrea del Paxtoneca";
  gotoxy(32, 4);
  cout << "Puerto de Ilvane";
  textcolor(7);
  gotoxy(25, 5);
  cprintf("Programa que Opera con Matrices");
  gotoxy(11, 3);
  cprintf("uorvanel");
  gotoxy(21, 3);
  cprintf("elandrio de las");
  gotoxy(38, 3);
  cprintf("astenas");
  gotoxy(47, 3);
  cprintf("rlimbrea del");
  gotoxy(61, 3);
  cprintf("axtoneca");
  gotoxy(33, 4);
  cprintf("uerto de");
  gotoxy(43, 4);
  cprintf("lvan\x82");
  ventana(22, 39, 24, 77);
  gotoxy(40, 23);
  cout << "P";
  textcolor(7);
  cprintf("rogramador:");
  memo = "Ximeno Qu\xA0rtaval Per\x82ndel";
  std::strcpy(letra, memo);
  for (MI = 0; MI <= 24; MI++) {
    sound(100);
    delay(50);
    cout << letra[MI];
    nosound();
    delay(25);
  }
  sound(850);
  delay(100);
  nosound();
}

// The menu window with its five options, in attribute writes: the title in yellow, the rest
// in light grey. Leaves the cursor at (46, 17), where the option is typed.
static void menu() {
  ventana(9, 27, 18, 49);
  gotoxy(30, 9);
  textcolor(14);
  cprintf(" Menu ");
  gotoxy(30, 11);
  textcolor(7);
  cprintf("1) Suma");
  gotoxy(30, 12);
  cprintf("2) Resta");
  gotoxy(30, 13);
  cprintf("3) Multiplicacion");
  gotoxy(30, 14);
  cprintf("4) Transpuesta");
  gotoxy(30, 15);
  cprintf("0) Salir");
  gotoxy(28, 17);
  cprintf("Seleccione Opcion:");
}

// The way out: a sweep falling from 900 to 101 Hz in 5 ms steps (4 s) over the menu, the
// screen cleared in the menu's light grey on blue, silence, and the farewell text.
static void despedida(int& MI) {
  for (MI = 900; MI >= 101; MI--) {
    sound(MI);
    delay(5);
  }
  clrscr();
  nosound();
  cout << "   Quelvaro.\n\t(Ver.001)";
}

// Owns all the data of the run. Shows the banner once, then loops: title screen, menu, and
// the option read: 1 to 4 run an operation and come back to the title screen, 0 ends the
// program, anything else (a number out of range, or no number) sounds 800 Hz and shows the
// menu again.
int main() {
  // All the program's data is main's, for the whole run, and nothing is reset between
  // passes: the operations, the banner and the title screen take these variables by
  // reference, loop counters included, and work on them in place.
  Matrix A, B, C;
  int N = 0, P = 0, R = 0, OP = 0, MI = 0, MB = 0;
  char letra[26];
  const char* memo = nullptr;

  pancarta(MI);
  for (;;) {
    portada(MI, MB, memo, letra);
    for (;;) {
      menu();
      cin >> OP;
      if (leido() && OP >= 0 && OP <= 4) break;
      pitido(800);
    }
    switch (OP) {
      case 0:
        despedida(MI);
        return 0;
      case 1:
        suma(A, B, C, N, P, MI, MB);
        break;
      case 2:
        resta(A, B, C, N, P, MI, MB);
        break;
      case 3:
        producto(A, B, C, N, P, R, MI, MB);
        break;
      case 4:
        transpuesta(A, C, N, P, MI, MB);
        break;
    }
  }
}
