// artconv: turns intro content sources into the bytes the programs embed, and checks and
// previews the 3D object.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "artconv/ExitPicture.h"
#include "artconv/Logo.h"
#include "artconv/Mesh.h"
#include "artconv/Palette.h"
#include "artconv/PngFile.h"
#include "artconv/Report.h"
#include "artconv/TextSource.h"

namespace {

using namespace artconv;

// Exit code 2 stands for a wrong command line, 1 for a file or its content that fails.
int Usage() {
  std::fprintf(stderr,
               "usage: artconv palette SOURCE.txt OUT.bin\n"
               "       artconv logo PICTURE.png PALETTE.txt OUT.bin [OFFSET SIZE]\n"
               "                    (where the bytes go on a 320-wide screen; default 3180 20480)\n"
               "       artconv exit SOURCE.txt OUT.bin\n"
               "       artconv report SOURCE.txt OUT.bin   (intro_c's closing text)\n"
               "       artconv mesh OBJECT.mesh            (bounds over all angles)\n"
               "       artconv preview OBJECT.mesh LOGO.bin PALETTE.bin OUT.png ANGLE...\n");
  return 2;
}

// Binary mode keeps the bytes unchanged, which the exact size tests in Preview depend on.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "artconv: cannot read %s\n", path.c_str());
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Takes any container with data() and size(). The element count is used as the byte count, so the
// elements must be one byte wide.
template <typename Bytes>
bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open shows up here too, because writing to a failed stream leaves it failed.
  if (!out) std::fprintf(stderr, "artconv: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// Returns the exit code 1, so that a caller can print the fault and leave in one statement.
int Report(const std::string& path, const Error& error) {
  if (error.line > 0) {
    std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), error.line, error.message.c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.message.c_str());
  }
  return 1;
}

// Returns an exit code, not a bool: 0 means the palette is filled, and anything else has already
// been reported, so callers just pass it on.
int LoadPaletteSource(const std::string& path, PaletteBytes& palette) {
  std::string text;
  Error error;
  if (!ReadFile(path, text)) return 1;
  if (!ConvertPalette(text, palette, error)) return Report(path, error);
  return 0;
}

int LoadMesh(const std::string& path, MeshSource& mesh) {
  std::string text;
  Error error;
  if (!ReadFile(path, text)) return 1;
  if (!ParseMesh(text, mesh, error)) return Report(path, error);
  return 0;
}

int Palette(const std::string& source, const std::string& out) {
  PaletteBytes palette;
  if (const int rc = LoadPaletteSource(source, palette)) return rc;
  return WriteFile(out, palette) ? 0 : 1;
}

int Logo(const std::string& picturePath, const std::string& palettePath, const std::string& out,
         const LogoLayout& layout) {
  PaletteBytes palette;
  if (const int rc = LoadPaletteSource(palettePath, palette)) return rc;
  Image picture;
  std::string message;
  // The PNG loader explains a failure with a plain string instead of an Error, so it is printed
  // here and not through Report.
  if (!LoadPng(picturePath, picture, message)) {
    std::fprintf(stderr, "%s: %s\n", picturePath.c_str(), message.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  Error error;
  if (!ConvertLogo(picture, palette, layout, bytes, error)) return Report(picturePath, error);
  return WriteFile(out, bytes) ? 0 : 1;
}

int Exit(const std::string& source, const std::string& out) {
  std::string text;
  if (!ReadFile(source, text)) return 1;
  ExitScreenBytes bytes;
  Error error;
  if (!ConvertExitPicture(text, bytes, error)) return Report(source, error);
  return WriteFile(out, bytes) ? 0 : 1;
}

int ClosingText(const std::string& source, const std::string& out) {
  std::string text;
  if (!ReadFile(source, text)) return 1;
  std::vector<uint8_t> bytes;
  Error error;
  if (!ConvertReport(text, bytes, error)) return Report(source, error);
  return WriteFile(out, bytes) ? 0 : 1;
}

// Prints the measurements before testing the limits, so they are shown even for an object that
// fails.
int Mesh(const std::string& path) {
  MeshSource mesh;
  if (const int rc = LoadMesh(path, mesh)) return rc;
  const BoundsReport r = MeasureBounds(mesh);
  int deepest = 0;
  for (int angle = 1; angle <= 359; ++angle) {
    // Each angle starts from an all-zero frame, so the highest byte found comes from the object
    // alone. The largest one over all the angles is divided by 12 for the printed overlap: 36 is
    // shown as 3 faces.
    std::array<uint8_t, 64000> frame{};
    AddObject(mesh, angle, frame);
    deepest = std::max(deepest, static_cast<int>(*std::max_element(frame.begin(), frame.end())));
  }
  std::printf(
      "%zu vertices, %zu faces; columns %d..%d, rows %d..%d, rotated z %d..%d, widest edge %d, "
      "deepest overlap %d faces\n",
      mesh.vertices.size(), mesh.faces.size(), r.minColumn, r.maxColumn, r.minRow, r.maxRow, r.minZ, r.maxZ,
      r.widestEdge, deepest / 12);
  if (!WithinLimits(r, BoundsLimits{})) {
    std::fprintf(stderr, "%s: the object leaves columns 20..240 or rows -15..200, or an edge spans 256 columns\n",
                 path.c_str());
    return 1;
  }
  return 0;
}

// The colours the show sets on top of the stored palette: the red ramp the fill climbs,
// the font's greys and white.
void ShowPalette(PaletteBytes& palette) {
  // An entry is three bytes, red, green and blue, so entry 9 starts at byte 27 and becomes 9, 0,
  // 0.
  for (size_t i = 9; i <= 63; ++i)
    palette[i * 3] = static_cast<uint8_t>(i), palette[i * 3 + 1] = 0, palette[i * 3 + 2] = 0;
  palette[0] = palette[1] = palette[2] = 0;
  for (size_t k = 0; k < 3; ++k) palette[253 * 3 + k] = 63;
  const uint8_t greys[8][3] = {{53, 53, 53}, {55, 54, 54}, {48, 45, 46}, {40, 37, 38},
                               {32, 30, 31}, {25, 22, 23}, {18, 15, 16}, {10, 8, 9}};
  // Entries 32 to 39 lie inside the red ramp written above, so the greys must come after it. Entry
  // 32 goes from 32, 0, 0 to 53, 53, 53.
  for (size_t i = 0; i < 8; ++i) {
    for (size_t k = 0; k < 3; ++k) palette[(32 + i) * 3 + k] = greys[i][k];
  }
}

// The command name is already dropped: 0 is the mesh, 1 the logo, 2 the palette, 3 the output
// picture, and the angles start at 4.
int Preview(const std::vector<std::string>& args) {
  MeshSource mesh;
  if (const int rc = LoadMesh(args[0], mesh)) return rc;
  std::string logo, stored;
  if (!ReadFile(args[1], logo) || !ReadFile(args[2], stored)) return 1;
  // The copies below do no bounds checking of their own. The logo ends at 3180 + 20480 = 23660,
  // well inside the 64000-byte frame.
  if (logo.size() != 20480 || stored.size() != 768) {
    std::fprintf(stderr, "artconv: the logo must be 20480 bytes and the palette 768\n");
    return 1;
  }
  PaletteBytes palette;
  std::copy(stored.begin(), stored.end(), palette.begin());
  ShowPalette(palette);
  std::vector<int> angles;
  // All angles are checked before anything is drawn, so a bad one leaves no picture behind.
  for (size_t i = 4; i < args.size(); ++i) {
    long angle = 0;
    if (!ParseInt(args[i], angle) || angle < 0 || angle > 360) {
      std::fprintf(stderr, "artconv: angle \"%s\" is not a whole degree from 0 to 360\n", args[i].c_str());
      return 2;
    }
    angles.push_back(static_cast<int>(angle));
  }
  const int columns = angles.size() > 1 ? 2 : 1;
  // Rounds up, so that three angles in two columns get (3 + 2 - 1) / 2 = 2 rows.
  const int rows = static_cast<int>((angles.size() + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns));
  Image sheet{320 * columns, 200 * rows, {}};
  // Filling with 255 makes each pixel opaque, since the loop below writes only the three colours.
  // With an odd number of angles above one, the last cell stays white.
  sheet.rgba.assign(static_cast<size_t>(sheet.width * sheet.height) * 4, 255);
  for (size_t n = 0; n < angles.size(); ++n) {
    // AddObject changes the frame, so each angle needs a fresh one with the logo copied in again.
    std::array<uint8_t, 64000> frame{};
    std::copy(logo.begin(), logo.end(), frame.begin() + 3180);
    AddObject(mesh, angles[n], frame);
    // Cells fill from left to right, then down: the third angle, n = 2, goes to x 0, y 200. A
    // single angle has n = 0 and so stays in the only column.
    const int ox = static_cast<int>(n % 2) * 320, oy = static_cast<int>(n / 2) * 200;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const size_t c = frame[static_cast<size_t>(y * 320 + x)];
        // Four bytes per pixel: in a sheet 640 wide, the top left pixel of the second cell is
        // pixel 320, at byte 1280.
        uint8_t* p =
            &sheet.rgba[(static_cast<size_t>(oy + y) * static_cast<size_t>(sheet.width) + static_cast<size_t>(ox + x)) *
                        4];
        // The mask keeps the six low bits of a stored colour value, so it is at most 63 when it is
        // expanded.
        for (size_t k = 0; k < 3; ++k) p[k] = ExpandDac(static_cast<uint8_t>(palette[c * 3 + k] & 63));
      }
    }
  }
  std::string message;
  if (!SavePng(args[3], sheet, message)) {
    std::fprintf(stderr, "%s: %s\n", args[3].c_str(), message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  // A command with the wrong number of arguments matches none of these tests and ends at the usage
  // text.
  if (command == "palette" && args.size() == 3) return Palette(args[1], args[2]);
  if (command == "logo" && args.size() == 4) return Logo(args[1], args[2], args[3], LogoLayout{});
  if (command == "logo" && args.size() == 6) {
    LogoLayout layout;
    long offset = 0, size = 0;
    // The logo may end exactly at the screen's last byte: offset 43520 with size 20480 gives 64000
    // and passes.
    if (!ParseInt(args[4], offset) || !ParseInt(args[5], size) || offset < 0 || size < 1 ||
        offset + size > 320L * 200) {
      std::fprintf(stderr, "artconv: the logo's offset and size must put it inside a 320x200 screen\n");
      return 2;
    }
    layout.offset = static_cast<int>(offset);
    layout.size = static_cast<int>(size);
    return Logo(args[1], args[2], args[3], layout);
  }
  if (command == "exit" && args.size() == 3) return Exit(args[1], args[2]);
  if (command == "report" && args.size() == 3) return ClosingText(args[1], args[2]);
  if (command == "mesh" && args.size() == 2) return Mesh(args[1]);
  // Six words are the command, four paths and at least one angle, so Preview never lays out an
  // empty sheet.
  if (command == "preview" && args.size() >= 6) return Preview({args.begin() + 1, args.end()});
  return Usage();
}
