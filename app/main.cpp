// The sondrel program.
#include <cstdio>

int main(int, char**) {
  std::puts("sondrel: not built yet");
  return 1;
}
