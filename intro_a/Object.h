#pragma once
// The translucent object: integer rotation from two degree tables, a perspective
// projection, and a polygon fill that adds to the colour index instead of writing it, so
// overlapping faces climb the palette's red ramp.
#include <array>
#include <cstdint>

#include "formats/Scene.h"
#include "screen/FrameBuffer.h"
#include "screen/Pixels.h"

namespace intro_a {

inline constexpr int kTrigEntries = 361;         // whole degrees 0..360
inline constexpr uint8_t kObjectIncrement = 12;  // added per covered pixel and face
inline constexpr int16_t kObjectDivisor = 3;     // projected coordinates are divided by it

extern std::array<int16_t, kTrigEntries> CosTable;  // cos scaled by 16384 (14 fraction bits)
extern std::array<int16_t, kTrigEntries> SinTable;

void BuildTrigTables();

// floor(a * b / 16384), the sign carried by the arithmetic shift.
constexpr int16_t FixedMul(int16_t a, int16_t b) { return static_cast<int16_t>((static_cast<int32_t>(a) * b) >> 14); }

struct Point3 {
  int16_t x, y, z;
};
Point3 Rotate(int16_t angleX, int16_t angleY, int16_t angleZ, int16_t x, int16_t y, int16_t z);

int16_t ProjectX(double x, double z);
int16_t ProjectY(double y, double z);

// Each edge walks its rows from its upper end with x stepping by its slope in 16 bits, and
// each row of the quad adds its span from the least to the greatest column the edges give
// it. Returns the box of what it added.
screen::Box FillQuad(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4,
                     uint8_t increment, screen::FrameBuffer& buffer);

// The object and its spin; DrawObject advances the angle one degree and adds the object
// into the buffer, returning the box of what it added.
extern scene::Mesh ObjectMesh;
extern int16_t ObjectAngle;
screen::Box DrawObject(screen::FrameBuffer& buffer);

}  // namespace intro_a
