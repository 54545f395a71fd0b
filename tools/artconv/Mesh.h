#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "artconv/Error.h"

namespace artconv {

constexpr size_t kMaxVertices = 500;
constexpr size_t kMaxFaces = 250;

struct MeshVertex {
  int16_t x, y, z;
};

struct MeshFace {
  int count;  // 3 or 4
  std::array<int16_t, 4> corners;
};

struct MeshSource {
  std::vector<MeshVertex> vertices;
  std::vector<MeshFace> faces;
};

// Source: "v X Y Z" (int16 model coordinates) and "f A B C [D]" (numbers of vertices given
// before, counting from 0, no corner twice); # starts a comment.
bool ParseMesh(std::string_view source, MeshSource& mesh, Error& error);

// The object as the program shows it, worked out here on its own so that the content can
// be checked without the program: the load-time shift, the fixed-point spin about x and z,
// the perspective and the additive fill.
struct ScreenPoint {
  int x, y;
};

// The vertices after the load-time transform (halved, then moved by 20, 60, 20).
std::vector<MeshVertex> LoadTransform(const MeshSource& mesh);

// Rotation about x by ax, then z by az (none about y), in 14-bit fixed point; angles are
// whole degrees 0..360.
MeshVertex RotateXZ(int ax, int az, MeshVertex v);

// Screen point of a rotated vertex (projection divided by 3).
ScreenPoint ProjectToScreen(MeshVertex rotated);

struct BoundsReport {
  int minColumn = 0, maxColumn = 0;
  int minRow = 0, maxRow = 0;
  int minZ = 0, maxZ = 0;
  int widestEdge = 0;  // largest column span of one projected edge
};

// Extents of the faces' screen points and edges, and of every rotated z, over the
// angles 1..359.
BoundsReport MeasureBounds(const MeshSource& mesh);

struct BoundsLimits {
  int minColumn = 20, maxColumn = 240;
  int minRow = -15, maxRow = 200;
  int edgeSpan = 256;  // an edge must span fewer columns than this
};

bool WithinLimits(const BoundsReport& report, const BoundsLimits& limits);

// Adds every face of the object at this angle into a 320x200 buffer of colour indices,
// 12 per face and pixel, clamped and clipped the way the program fills.
void AddObject(const MeshSource& mesh, int angle, std::array<uint8_t, 64000>& frame);

}  // namespace artconv
