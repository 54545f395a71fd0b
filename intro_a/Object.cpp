#include "Object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "screen/Arithmetic.h"

namespace intro_a {

std::array<int16_t, kTrigEntries> CosTable{};
std::array<int16_t, kTrigEntries> SinTable{};
scene::Mesh ObjectMesh{};
int16_t ObjectAngle = 0;

namespace {

// Nearest integer with halves away from zero.
int16_t RoundToInt16(double v) { return static_cast<int16_t>(screen::RoundHalfAway(v)); }

int16_t Sum(int16_t a, int16_t b) { return static_cast<int16_t>(a + b); }
int16_t Difference(int16_t a, int16_t b) { return static_cast<int16_t>(a - b); }

// Each vertex where it lands on the screen this frame, worked out once for all the faces
// that share it.
struct ScreenPoint {
  int16_t x, y;
};
std::array<ScreenPoint, scene::kMaxVertices> projected;

}  // namespace

void BuildTrigTables() {
  for (int i = 0; i < kTrigEntries; ++i) {
    const double radians = i * std::numbers::pi / 180.0;
    CosTable[i] = RoundToInt16(std::cos(radians) * 16384.0);
    SinTable[i] = RoundToInt16(std::sin(radians) * 16384.0);
  }
}

Point3 Rotate(int16_t angleX, int16_t angleY, int16_t angleZ, int16_t x, int16_t y, int16_t z) {
  int16_t c = CosTable[angleY], s = SinTable[angleY];
  const int16_t x1 = Sum(FixedMul(c, x), FixedMul(s, z));
  const int16_t y1 = y;
  const int16_t z1 = Sum(FixedMul(static_cast<int16_t>(-s), x), FixedMul(c, z));

  c = CosTable[angleX];
  s = SinTable[angleX];
  const int16_t y2 = Difference(FixedMul(c, y1), FixedMul(s, z1));
  const int16_t z2 = Sum(FixedMul(s, y1), FixedMul(c, z1));
  const int16_t x2 = x1;

  c = CosTable[angleZ];
  s = SinTable[angleZ];
  const int16_t x3 = Difference(FixedMul(c, x2), FixedMul(s, y2));
  const int16_t y3 = Sum(FixedMul(s, x2), FixedMul(c, y2));
  return {x3, y3, z2};
}

int16_t ProjectX(double x, double z) {
  double d = -200.0 - z;
  if (d == 0.0) {
    z = z + 1.0;
    d = -200.0 - z;
  }
  return static_cast<int16_t>(RoundToInt16((-200.0 / d) * x) + 450);
}

int16_t ProjectY(double y, double z) {
  double d = -200.0 - z;
  if (d == 0.0) {
    z = 200.0;
    d = -200.0 - z;
  }
  return static_cast<int16_t>(RoundToInt16((-200.0 / d) * y) + 320);
}

namespace {

// Eight rows a step, on the table's own blocks of eight, whose rows outside the edge keep
// their values.
constexpr int kRowsAStep = 8;
static_assert(screen::kHeight % kRowsAStep == 0);
using Words = int16_t __attribute__((vector_size(2 * kRowsAStep)));
using UWords = uint16_t __attribute__((vector_size(2 * kRowsAStep)));
constexpr Words kLane = {0, 1, 2, 3, 4, 5, 6, 7};

constexpr int16_t kNoColumn = 32000;  // a row's ends before any edge reaches it

// Each row's least and greatest column of the edges that reach it.
alignas(16) std::array<int16_t, screen::kHeight> lefts;
alignas(16) std::array<int16_t, screen::kHeight> rights;

Words LoadWords(const int16_t* from) {
  Words v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
void StoreWords(int16_t* to, Words v) { std::memcpy(to, &v, sizeof v); }

// The same lanes read as the other signedness.
template <typename To, typename From>
To Reread(From v) {
  static_assert(sizeof(To) == sizeof(From));
  To t;
  std::memcpy(&t, &v, sizeof t);
  return t;
}

void TraceEdge(int16_t xa, int16_t ya, int16_t xb, int16_t yb) {
  if (ya == yb) return;  // horizontal edges add no x
  if (yb < ya) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  // x in fixed point with 7 fraction bits; the product is kept to 16 bits like the rest.
  const auto slope = static_cast<int16_t>(screen::Quotient16(static_cast<int16_t>((xb - xa) * 128), yb - ya));
  // Only the rows on the screen are walked; x at row y is where slope steps from ya take
  // it, 16-bit wraps on the way included.
  const int first = std::max<int>(ya, 0), last = std::min<int>(yb, screen::kHeight - 1);
  int y = first & -kRowsAStep;
  UWords x = UWords{} + static_cast<uint16_t>(xa * 128 + (y - ya) * slope) +
             Reread<UWords>(kLane) * static_cast<uint16_t>(slope);
  const auto stride = static_cast<uint16_t>(kRowsAStep * slope);
  const Words from = Words{} + static_cast<int16_t>(first), to = Words{} + static_cast<int16_t>(last);
  for (Words row = kLane + static_cast<int16_t>(y); y <= last; y += kRowsAStep, row += kRowsAStep, x += stride) {
    const Words column = Reread<Words>(x >> 7);
    const Words reached = (row >= from) & (row <= to);
    const Words left = LoadWords(&lefts[y]), right = LoadWords(&rights[y]);
    StoreWords(&lefts[y], (reached & (column < left)) ? column : left);
    StoreWords(&rights[y], (reached & (column > right)) ? column : right);
  }
}

}  // namespace

namespace {

// The row tables of a quad: false when it covers no row, else lefts and rights hold rows
// minY..maxY.
bool TraceQuad(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4,
               int& minY, int& maxY) {
  minY = std::min({y1, y2, y3, y4});
  maxY = std::max({y1, y2, y3, y4});
  constexpr int16_t kRight = screen::kWidth - 1;
  if (x1 > kRight && x2 > kRight && x3 > kRight && x4 > kRight) return false;
  if (x1 < 0 && x2 < 0 && x3 < 0 && x4 < 0) return false;
  // Corners past an edge are moved onto it, not cut: the polygon's shape changes there.
  for (int16_t* x : {&x1, &x2, &x3, &x4}) *x = std::clamp<int16_t>(*x, 0, kRight);
  minY = std::max(minY, 0);
  maxY = std::min(maxY, screen::kHeight - 1);
  if (minY > maxY) return false;

  // The edges write only rows of minY..maxY, and only those are read back.
  for (int y = minY & -kRowsAStep; y <= maxY; y += kRowsAStep) {
    StoreWords(&lefts[y], Words{} + kNoColumn);
    StoreWords(&rights[y], Words{} - kNoColumn);
  }
  TraceEdge(x1, y1, x2, y2);
  TraceEdge(x2, y2, x3, y3);
  TraceEdge(x3, y3, x4, y4);
  TraceEdge(x4, y4, x1, y1);
  return true;
}

// What the object adds at each angle, kept from the first time the angle comes round: the
// spin repeats every 359 frames and lands the faces on the same runs each time, so a turn
// after the first only adds their sum. The sums are those of the mesh they were made from.
struct AngleRuns {
  bool made = false;
  screen::BlockSum sum;
  screen::Box box;
};
struct RunCache {
  int16_t vertexCount = -1, faceCount = -1;
  std::array<scene::Vertex, scene::kMaxVertices> vertices;
  std::array<scene::Face, scene::kMaxFaces> faces;
  std::array<AngleRuns, kTrigEntries> angles;
};
RunCache runCache;

bool SameMesh(const RunCache& cache, const scene::Mesh& mesh) {
  const auto vertexBytes =
      sizeof(scene::Vertex) * static_cast<size_t>(std::clamp<int>(mesh.vertexCount, 0, scene::kMaxVertices));
  const auto faceBytes =
      sizeof(scene::Face) * static_cast<size_t>(std::clamp<int>(mesh.faceCount, 0, scene::kMaxFaces));
  return cache.vertexCount == mesh.vertexCount && cache.faceCount == mesh.faceCount &&
         std::memcmp(cache.vertices.data(), mesh.vertices, vertexBytes) == 0 &&
         std::memcmp(cache.faces.data(), mesh.faces, faceBytes) == 0;
}

void KeepMesh(RunCache& cache, const scene::Mesh& mesh) {
  cache.vertexCount = mesh.vertexCount;
  cache.faceCount = mesh.faceCount;
  std::copy(std::begin(mesh.vertices), std::end(mesh.vertices), cache.vertices.begin());
  std::copy(std::begin(mesh.faces), std::end(mesh.faces), cache.faces.begin());
  for (AngleRuns& a : cache.angles) a = {};
}

// The runs of every face at the current angle, appended in face order; returns their box.
screen::Box MakeRuns(std::vector<screen::Run>& runs) {
  for (int i = 0; i < ObjectMesh.vertexCount; ++i) {
    const scene::Vertex& v = ObjectMesh.vertices[i];
    const Point3 p = Rotate(ObjectAngle, 0, ObjectAngle, v.x, v.y, v.z);
    projected[i] = {static_cast<int16_t>(ProjectX(p.x, p.z) / kObjectDivisor),
                    static_cast<int16_t>(ProjectY(p.y, p.z) / kObjectDivisor)};
  }
  screen::Box added;
  for (int f = 0; f < ObjectMesh.faceCount; ++f) {
    const scene::Face& face = ObjectMesh.faces[f];
    if (face.cornerCount != 3 && face.cornerCount != 4) continue;
    int16_t sx[4], sy[4];
    for (int k = 0; k < 4; ++k) {
      // A triangle uses its third corner again as the fourth.
      const ScreenPoint& p = projected[face.corners[std::min(k, face.cornerCount - 1)]];
      sx[k] = p.x;
      sy[k] = p.y;
    }
    int minY = 0, maxY = 0;
    if (TraceQuad(sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], sx[3], sy[3], minY, maxY)) {
      added.Include(screen::SpanRuns(&lefts[minY], &rights[minY], maxY - minY + 1, static_cast<int16_t>(minY), runs));
    }
  }
  return added;
}

}  // namespace

screen::Box FillQuad(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4,
                     uint8_t increment, screen::FrameBuffer& buffer) {
  int minY = 0, maxY = 0;
  if (!TraceQuad(x1, y1, x2, y2, x3, y3, x4, y4, minY, maxY)) return {};
  return screen::AddSpans(&lefts[minY], &rights[minY], maxY - minY + 1, static_cast<int16_t>(minY), increment, buffer);
}

screen::Box DrawObject(screen::FrameBuffer& buffer) {
  ObjectAngle = static_cast<int16_t>(ObjectAngle + 1);
  if (ObjectAngle == 360) ObjectAngle = 1;
  // The faces' spans only add, so adding their sum is the same as adding each face's as it
  // is traced.
  AngleRuns made;
  const bool tabled = ObjectAngle >= 0 && ObjectAngle < kTrigEntries;
  if (tabled && !SameMesh(runCache, ObjectMesh)) KeepMesh(runCache, ObjectMesh);
  AngleRuns& at = tabled ? runCache.angles[ObjectAngle] : made;
  if (!at.made) {
    std::vector<screen::Run> runs;
    at.box = MakeRuns(runs);
    at.sum = screen::SumRuns(runs, kObjectIncrement, at.box);
    at.made = true;
  }
  screen::AddBlocks(at.sum, buffer);
  return at.box;
}

}  // namespace intro_a
