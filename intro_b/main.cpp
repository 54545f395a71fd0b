#include "host/Run.h"
#include "intro_b/Show.h"

int main(int argc, char** argv) {
  return host::Run(argc, argv,
                   {"intro_b", "a logo zooms in under swaying stars while pages of text slide in and fade", 0,
                    &intro_b::IntroBMain, 1});
}
