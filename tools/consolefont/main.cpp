// consolefont FONT.psf[.gz] OUTPUT: writes the code page 437 glyphs of a console font, 16
// bytes a glyph, 4096 bytes in all.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "ConsoleFont.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consolefont FONT.psf[.gz] OUTPUT\n");
    return 2;
  }
  // gzread reads a plain file as it is.
  gzFile in = gzopen(argv[1], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "consolefont: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  int n = 0;
  while ((n = gzread(in, chunk, sizeof chunk)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > (64u << 20)) n = -1;
    if (n < 0) break;
  }
  gzclose(in);
  if (n < 0) {
    std::fprintf(stderr, "consolefont: cannot read %s\n", argv[1]);
    return 1;
  }
  consolefont::Glyphs glyphs{};
  std::string error;
  if (!consolefont::Cp437Glyphs(bytes, glyphs, error)) {
    std::fprintf(stderr, "consolefont: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(glyphs.data()), static_cast<std::streamsize>(glyphs.size()));
  return out ? 0 : 1;
}
