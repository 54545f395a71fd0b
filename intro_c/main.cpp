#include "host/Run.h"
#include "intro_c/Show.h"

int main(int argc, char** argv) {
  return host::Run(
      argc, argv,
      {"intro_c", "dot curves wind over a glowing backdrop while pages of letters close in and spread apart", 0x01,
       &intro_c::IntroCMain});
}
