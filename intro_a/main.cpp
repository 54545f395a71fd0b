#include "host/Run.h"
#include "intro_a/Show.h"

int main(int argc, char** argv) {
  return host::Run(
      argc, argv,
      {"intro_a", "a translucent object spins over a logo while pages of text zoom in", 0x01, &intro_a::IntroAMain});
}
