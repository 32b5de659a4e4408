#include <cstdio>

int main(int argc, char** argv) {
  std::printf("Olvex %s\n", OLVEX_VERSION);
  return 0;
}
