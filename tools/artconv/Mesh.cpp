/*
 * Reads a mesh from text and works out in integer arithmetic how it looks on a 320x200 screen.
 * ParseMesh fills the vertex and face lists, and LoadTransform shifts the vertices once. For each
 * angle ScreenPoints then rotates and projects them, keeping their order so that face corners
 * still index the result. MeasureBounds takes the extents of these points over a full turn, for
 * WithinLimits to judge, and AddObject fills the faces for a single angle. The 16-bit casts and
 * the rounding are part of the result, so changing them moves pixels.
 */
#include "artconv/Mesh.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "artconv/TextSource.h"

namespace artconv {
namespace {

// Sines and cosines scaled so that 16384 stands for 1; the cosine of 60 degrees is 8192. There are
// 361 entries because 360 is a valid angle as well as 0.
struct Trig {
  std::array<int16_t, 361> cosine{}, sine{};
  Trig() {
    for (int i = 0; i <= 360; ++i) {
      const double a = i * 3.14159265358979323846 / 180.0;
      cosine[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(std::cos(a) * 16384.0));
      sine[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(std::sin(a) * 16384.0));
    }
  }
};

// Built on the first call and shared by all later ones.
const Trig& Tables() {
  static const Trig trig;
  return trig;
}

// Floor of a*b/16384: the arithmetic shift rounds toward minus infinity.
int16_t Mul(int a, int b) { return static_cast<int16_t>(static_cast<int32_t>(a * b) >> 14); }

// Keeps the low 16 bits, so 40000 becomes -25536.
int16_t Wrap(int value) { return static_cast<int16_t>(value); }

// Scales v by 200 / (200 + z): unchanged at z = 0, halved at z = 200. At z = -200 the divisor
// would be 0, so the depth given in zWhenZero is used instead.
int Project(int v, int z, int centre, int zWhenZero) {
  int d = -200 - z;
  if (d == 0) {
    z = zWhenZero;
    d = -200 - z;
  }
  return static_cast<int>(std::round((-200.0 / d) * v)) + centre;
}

// Walks an edge from top to bottom and widens each row's left and right limits to include it.
// Columns are kept in steps of 1/128. The caller has clamped them to 0..319, and 319 * 128 = 40832
// fits an unsigned 16-bit value but not a signed one.
void TraceEdge(int xa, int ya, int xb, int yb, std::array<int, 200>& left, std::array<int, 200>& right) {
  // A level edge has no slope and would divide by 0; its ends are covered by the edges that meet
  // it.
  if (ya == yb) return;
  if (yb < ya) std::swap(xa, xb), std::swap(ya, yb);
  // The span times 128 is cut to 16 signed bits. 255 columns give 32640, which fits, but 256 give
  // 32768, which turns negative and sends the edge the wrong way. This is why BoundsLimits sets
  // edgeSpan to 256.
  const int16_t slope = static_cast<int16_t>(static_cast<int16_t>((xb - xa) * 128) / (yb - ya));
  uint16_t x = static_cast<uint16_t>(xa * 128);
  for (int y = ya; y <= yb; ++y) {
    if (y > 199) break;
    // Rows above the screen are not recorded, but x must still advance through them.
    if (y >= 0) {
      const int column = x / 128;
      left[static_cast<size_t>(y)] = std::min(left[static_cast<size_t>(y)], column);
      right[static_cast<size_t>(y)] = std::max(right[static_cast<size_t>(y)], column);
    }
    x = static_cast<uint16_t>(x + slope);
  }
}

// Rejects a face wholly to one side, then moves the remaining corners onto the screen before
// tracing. Clamping therefore changes the slope of an edge that crosses the side, instead of
// cutting it there.
void FillQuad(std::array<ScreenPoint, 4> p, std::array<uint8_t, 64000>& frame) {
  int minY = p[0].y, maxY = p[0].y;
  bool allRight = true, allLeft = true;
  for (const auto& q : p) {
    minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    allRight = allRight && q.x > 319;
    allLeft = allLeft && q.x < 0;
  }
  if (allRight || allLeft) return;
  for (auto& q : p) q.x = std::clamp(q.x, 0, 319);
  minY = std::max(minY, 0), maxY = std::min(maxY, 199);
  std::array<int, 200> left, right;
  // Start values beyond any column, so the first edge to touch a row sets both limits. A row that
  // no edge touches keeps them and is skipped by the range test below.
  left.fill(32000), right.fill(-32000);
  for (size_t i = 0; i < 4; ++i) TraceEdge(p[i].x, p[i].y, p[(i + 1) % 4].x, p[(i + 1) % 4].y, left, right);
  for (int y = minY; y <= maxY; ++y) {
    const int x1 = left[static_cast<size_t>(y)], x2 = right[static_cast<size_t>(y)];
    if (x1 < 0 || x1 > 319 || x2 < 0 || x2 > 319) continue;
    for (int x = x1; x <= x2; ++x) {
      auto& pixel = frame[static_cast<size_t>(y * 320 + x)];
      // Overlapping faces add up, and the sum wraps at 256: 250 becomes 6.
      pixel = static_cast<uint8_t>(pixel + 12);
    }
  }
}

// A triangle repeats its third corner. The extra edge has no length, so TraceEdge ignores it and
// the last edge still closes the shape.
std::array<ScreenPoint, 4> Corners(const MeshFace& face, const std::vector<ScreenPoint>& points) {
  const auto at = [&](int k) { return points[static_cast<size_t>(face.corners[static_cast<size_t>(k)])]; };
  return {at(0), at(1), at(2), at(face.count == 4 ? 3 : 2)};
}

// Uses the same angle for both axes. minZ and maxZ must be given together or both be null, since
// only minZ is tested; they are widened, not reset.
std::vector<ScreenPoint> ScreenPoints(const std::vector<MeshVertex>& moved, int angle, int* minZ, int* maxZ) {
  std::vector<ScreenPoint> points;
  for (const auto& v : moved) {
    const MeshVertex r = RotateXZ(angle, angle, v);
    if (minZ) *minZ = std::min(*minZ, static_cast<int>(r.z)), *maxZ = std::max(*maxZ, static_cast<int>(r.z));
    points.push_back(ProjectToScreen(r));
  }
  return points;
}

}  // namespace

bool ParseMesh(std::string_view source, MeshSource& mesh, Error& error) {
  mesh = {};
  const auto lines = SplitLines(source);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    // Without a # find returns npos, and substr then keeps the whole line.
    const auto words = Words(lines[i].substr(0, lines[i].find('#')));
    if (words.empty()) continue;
    std::vector<long> numbers;
    for (size_t k = 1; k < words.size(); ++k) {
      long value = 0;
      if (!ParseInt(words[k], value)) return Fail(error, lineNo, "\"" + std::string(words[k]) + "\" is not a number");
      numbers.push_back(value);
    }
    if (words[0] == "v") {
      if (numbers.size() != 3) return Fail(error, lineNo, "a vertex is v X Y Z");
      for (const long n : numbers) {
        if (n < -32768 || n > 32767)
          return Fail(error, lineNo, "coordinate " + std::to_string(n) + " does not fit 16 bits");
      }
      if (mesh.vertices.size() == kMaxVertices) return Fail(error, lineNo, "more than 500 vertices");
      mesh.vertices.push_back(
          {static_cast<int16_t>(numbers[0]), static_cast<int16_t>(numbers[1]), static_cast<int16_t>(numbers[2])});
    } else if (words[0] == "f") {
      if (numbers.size() != 3 && numbers.size() != 4) return Fail(error, lineNo, "a face has 3 or 4 corners");
      if (mesh.faces.size() == kMaxFaces) return Fail(error, lineNo, "more than 250 faces");
      MeshFace face{static_cast<int>(numbers.size()), {}};
      for (size_t k = 0; k < numbers.size(); ++k) {
        // Checked against the vertices read so far, so a face can't refer to one further down.
        if (numbers[k] < 0 || numbers[k] >= static_cast<long>(mesh.vertices.size())) {
          return Fail(error, lineNo,
                      "vertex " + std::to_string(numbers[k]) + " is not one of the " +
                          std::to_string(mesh.vertices.size()) + " given before");
        }
        for (size_t j = 0; j < k; ++j) {
          if (numbers[j] == numbers[k])
            return Fail(error, lineNo, "vertex " + std::to_string(numbers[k]) + " is a corner twice");
        }
        face.corners[k] = static_cast<int16_t>(numbers[k]);
      }
      mesh.faces.push_back(face);
    } else {
      return Fail(error, lineNo, "a line is v X Y Z, f A B C [D] or a # comment");
    }
  }
  return true;
}

// Halving rounds toward zero: -3 becomes -1, and 19 after adding 20.
std::vector<MeshVertex> LoadTransform(const MeshSource& mesh) {
  std::vector<MeshVertex> moved;
  for (const auto& v : mesh.vertices) moved.push_back({Wrap(v.x / 2 + 20), Wrap(v.y / 2 + 60), Wrap(v.z / 2 + 20)});
  return moved;
}

// Turns about x first, then feeds the new y into the turn about z; swapping the two gives another
// picture. Each product is rounded down on its own before the sum. The angles index the tables
// directly, so they must lie in 0..360.
MeshVertex RotateXZ(int ax, int az, MeshVertex v) {
  const Trig& t = Tables();
  const int cx = t.cosine[static_cast<size_t>(ax)], sx = t.sine[static_cast<size_t>(ax)];
  const int cz = t.cosine[static_cast<size_t>(az)], sz = t.sine[static_cast<size_t>(az)];
  const int16_t y2 = Wrap(Mul(cx, v.y) - Mul(sx, v.z));
  const int16_t z2 = Wrap(Mul(sx, v.y) + Mul(cx, v.z));
  const int16_t x3 = Wrap(Mul(cz, v.x) - Mul(sz, y2));
  const int16_t y3 = Wrap(Mul(sz, v.x) + Mul(cz, y2));
  return {x3, y3, z2};
}

// The origin lands on 450 / 3 = 150 and 320 / 3 = 106. The cast to 16 bits comes before the
// division, so a far-off point wraps first. At z = -200 the column uses depth -199 and the row
// depth 200.
ScreenPoint ProjectToScreen(MeshVertex r) {
  return {static_cast<int16_t>(Project(r.x, r.z, 450, r.z + 1)) / 3,
          static_cast<int16_t>(Project(r.y, r.z, 320, 200)) / 3};
}

BoundsReport MeasureBounds(const MeshSource& mesh) {
  const auto moved = LoadTransform(mesh);
  // Each minimum starts at the top of the range and each maximum at the bottom, so the first value
  // measured replaces them.
  BoundsReport report{32767, -32768, 32767, -32768, 32767, -32768, 0};
  for (int angle = 1; angle <= 359; ++angle) {
    const auto points = ScreenPoints(moved, angle, &report.minZ, &report.maxZ);
    // Only corners of faces reach the screen.
    for (const auto& face : mesh.faces) {
      const auto c = Corners(face, points);
      for (size_t i = 0; i < 4; ++i) {
        report.minColumn = std::min(report.minColumn, c[i].x), report.maxColumn = std::max(report.maxColumn, c[i].x);
        report.minRow = std::min(report.minRow, c[i].y), report.maxRow = std::max(report.maxRow, c[i].y);
        report.widestEdge = std::max(report.widestEdge, std::abs(c[i].x - c[(i + 1) % 4].x));
      }
    }
  }
  return report;
}

// The column and row limits are themselves allowed, but the widest edge must stay below edgeSpan.
bool WithinLimits(const BoundsReport& r, const BoundsLimits& l) {
  return r.minColumn >= l.minColumn && r.maxColumn <= l.maxColumn && r.minRow >= l.minRow && r.maxRow <= l.maxRow &&
         r.widestEdge < l.edgeSpan;
}

// Adding gives the same sum in any order, so the faces need no sorting by depth.
void AddObject(const MeshSource& mesh, int angle, std::array<uint8_t, 64000>& frame) {
  const auto points = ScreenPoints(LoadTransform(mesh), angle, nullptr, nullptr);
  for (const auto& face : mesh.faces) FillQuad(Corners(face, points), frame);
}

}  // namespace artconv
