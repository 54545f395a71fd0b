#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "intro_a/Object.h"

namespace {

using intro_a::CosTable;
using intro_a::SinTable;

class ObjectTest : public ::testing::Test {
protected:
  void SetUp() override {
    intro_a::BuildTrigTables();
    buffer = std::make_unique<screen::FrameBuffer>();
    std::fill(std::begin(buffer->pixels), std::end(buffer->pixels), uint8_t{0});
  }
  uint8_t At(int x, int y) const { return buffer->pixels[320 * y + x]; }
  int Covered() const {
    int n = 0;
    for (uint8_t p : buffer->pixels) n += p != 0;
    return n;
  }
  std::unique_ptr<screen::FrameBuffer> buffer;
};

TEST_F(ObjectTest, TrigTablesHoldTheRoundedValues) {
  const struct {
    int degrees;
    int16_t cos, sin;
  } cases[] = {{0, 16384, 0},  {1, 16382, 286},  {30, 14189, 8192}, {45, 11585, 11585},
               {90, 0, 16384}, {180, -16384, 0}, {360, 16384, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CosTable[c.degrees], c.cos) << c.degrees;
    EXPECT_EQ(SinTable[c.degrees], c.sin) << c.degrees;
  }
}

TEST_F(ObjectTest, FixedPointProductRoundsTowardMinusInfinity) {
  EXPECT_EQ(intro_a::FixedMul(-286, 1), -1);
  EXPECT_EQ(intro_a::FixedMul(286, 1), 0);
  EXPECT_EQ(intro_a::FixedMul(16384, 123), 123);
  EXPECT_EQ(intro_a::FixedMul(16384, -123), -123);
}

TEST_F(ObjectTest, RotationStepsAndTheirOrder) {
  const intro_a::Point3 same = intro_a::Rotate(0, 0, 0, 100, -50, 7);
  EXPECT_EQ(same.x, 100);
  EXPECT_EQ(same.y, -50);
  EXPECT_EQ(same.z, 7);
  // A quarter turn about z takes x onto y.
  const intro_a::Point3 z90 = intro_a::Rotate(0, 0, 90, 100, 0, 0);
  EXPECT_EQ(z90.x, 0);
  EXPECT_EQ(z90.y, 100);
  // About y the negated table value is multiplied: m(-s, x) with s = 286 and x = 1 gives -1.
  const intro_a::Point3 y1 = intro_a::Rotate(0, 1, 0, 1, 0, 0);
  EXPECT_EQ(y1.z, -1);
  // About x by 90: y goes to z, z to -y.
  const intro_a::Point3 x90 = intro_a::Rotate(90, 0, 0, 0, 10, 20);
  EXPECT_EQ(x90.y, -20);
  EXPECT_EQ(x90.z, 10);
}

TEST_F(ObjectTest, ProjectionAndItsZeroDivisorCases) {
  EXPECT_EQ(intro_a::ProjectX(10, -200), 2450);
  EXPECT_EQ(intro_a::ProjectY(10, -200), 325);
  EXPECT_EQ(intro_a::ProjectX(30, 100), 200 * 30 / 300 + 450);
  EXPECT_EQ(intro_a::ProjectY(-30, 0), -30 + 320);
  // Halves go away from zero: 200 * 1 / 400 = 0.5.
  EXPECT_EQ(intro_a::ProjectX(1, 200), 451);
  EXPECT_EQ(intro_a::ProjectX(-1, 200), 449);
}

TEST_F(ObjectTest, AdditiveFillCountsTheFacesOverAPixel) {
  intro_a::FillQuad(10, 10, 40, 10, 40, 40, 10, 40, 12, *buffer);
  EXPECT_EQ(At(20, 20), 12);
  intro_a::FillQuad(20, 20, 60, 20, 60, 60, 20, 60, 12, *buffer);
  EXPECT_EQ(At(30, 30), 24);
  intro_a::FillQuad(25, 25, 35, 25, 35, 35, 25, 35, 12, *buffer);
  EXPECT_EQ(At(30, 30), 36);
  EXPECT_EQ(At(15, 15), 12);
  EXPECT_EQ(At(5, 5), 0);
  // Wraps modulo 256.
  buffer->pixels[320 * 100 + 100] = 250;
  screen::AddSpan(100, 100, 100, 12, *buffer);
  EXPECT_EQ(At(100, 100), 6);
}

// The given corners of the mesh as the rotation and projection, tested above, place them at
// `angle`, filled by FillQuad; returns its box.
screen::Box FillMeshQuad(const int (&corners)[4], int16_t angle, screen::FrameBuffer& buffer) {
  int16_t sx[4], sy[4];
  for (int k = 0; k < 4; ++k) {
    const scene::Vertex& v = intro_a::ObjectMesh.vertices[corners[k]];
    const intro_a::Point3 p = intro_a::Rotate(angle, 0, angle, v.x, v.y, v.z);
    sx[k] = static_cast<int16_t>(intro_a::ProjectX(p.x, p.z) / intro_a::kObjectDivisor);
    sy[k] = static_cast<int16_t>(intro_a::ProjectY(p.y, p.z) / intro_a::kObjectDivisor);
  }
  return intro_a::FillQuad(sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], sx[3], sy[3], intro_a::kObjectIncrement, buffer);
}

// A three-corner face is drawn as the quad whose fourth corner is its third again, whatever
// its unused fourth corner names; a four-corner face uses all four. The fourth vertex lies
// off to the left, so taking it or leaving it out changes the shape.
TEST_F(ObjectTest, AFaceFillsLikeFillQuadOfItsCornersWithATrianglesThirdRepeated) {
  const struct {
    int16_t cornerCount;
    int quadCorners[4];  // the vertices FillQuad is given
  } rows[] = {{3, {0, 1, 2, 2}}, {4, {0, 1, 2, 3}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.cornerCount << " corners");
    std::fill(std::begin(buffer->pixels), std::end(buffer->pixels), uint8_t{0});
    intro_a::ObjectMesh = {};
    intro_a::ObjectMesh.vertexCount = 4;
    intro_a::ObjectMesh.vertices[0] = {0, 0, 0};
    intro_a::ObjectMesh.vertices[1] = {150, 30, 0};
    intro_a::ObjectMesh.vertices[2] = {20, 140, 10};
    intro_a::ObjectMesh.vertices[3] = {-300, 100, 0};
    intro_a::ObjectMesh.faceCount = 1;
    intro_a::ObjectMesh.faces[0] = {r.cornerCount, {0, 1, 2, 3}, 2};
    intro_a::ObjectAngle = 0;
    intro_a::DrawObject(*buffer);
    ASSERT_EQ(intro_a::ObjectAngle, 1);

    auto expected = std::make_unique<screen::FrameBuffer>();
    std::fill(std::begin(expected->pixels), std::end(expected->pixels), uint8_t{0});
    FillMeshQuad(r.quadCorners, 1, *expected);
    EXPECT_TRUE(std::equal(std::begin(buffer->pixels), std::end(buffer->pixels), std::begin(expected->pixels)));
    EXPECT_GT(Covered(), 500);
  }
}

// The fill as it is defined, a row table walked edge by edge and one row at a time; returns
// the box of the pixels it added to.
screen::Box ReferenceFillQuad(std::array<int16_t, 4> xs, std::array<int16_t, 4> ys, uint8_t increment,
                              screen::FrameBuffer& buffer) {
  int minY = *std::min_element(ys.begin(), ys.end()), maxY = *std::max_element(ys.begin(), ys.end());
  if (std::all_of(xs.begin(), xs.end(), [](int x) { return x > 319; })) return {};
  if (std::all_of(xs.begin(), xs.end(), [](int x) { return x < 0; })) return {};
  for (int16_t& x : xs) x = std::clamp<int16_t>(x, 0, 319);
  minY = std::max(minY, 0);
  maxY = std::min(maxY, 199);
  if (minY > maxY) return {};
  int16_t left[200], right[200];
  std::fill(left, left + 200, int16_t{32000});
  std::fill(right, right + 200, int16_t{-32000});
  for (int e = 0; e < 4; ++e) {
    int xa = xs[e], ya = ys[e], xb = xs[(e + 1) % 4], yb = ys[(e + 1) % 4];
    if (ya == yb) continue;
    if (yb < ya) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    const auto slope = static_cast<int16_t>(static_cast<int16_t>((xb - xa) * 128) / (yb - ya));
    auto x = static_cast<uint16_t>(xa * 128 + (std::max(ya, 0) - ya) * slope);
    for (int y = std::max(ya, 0); y <= std::min(yb, 199); ++y, x = static_cast<uint16_t>(x + slope)) {
      left[y] = std::min<int16_t>(left[y], static_cast<int16_t>(x / 128));
      right[y] = std::max<int16_t>(right[y], static_cast<int16_t>(x / 128));
    }
  }
  screen::Box added;
  for (int y = minY; y <= maxY; ++y) {
    if (left[y] < 0 || right[y] > 319 || left[y] > right[y]) continue;
    for (int x = left[y]; x <= right[y]; ++x) buffer.pixels[320 * y + x] += increment;
    added.Include({left[y], y, right[y], y});
  }
  return added;
}

// Random quads over and past every edge of the screen, some tall enough that their edges'
// division is not tabled and some wide enough that the run wraps in 16 bits; each is added
// onto what the ones before left, as the object's faces are, and tells the box it added to.
TEST_F(ObjectTest, FillQuadMatchesTheRowTableDefinition) {
  std::mt19937 random(23);
  auto expected = std::make_unique<screen::FrameBuffer>(*buffer);
  const struct {
    int xLow, xHigh, yLow, yHigh;
  } ranges[] = {{0, 319, 0, 199}, {-100, 420, -80, 280}, {-40, 360, -700, 900}, {-2000, 2000, -20, 220}};
  for (const auto& r : ranges) {
    std::uniform_int_distribution<int> xd(r.xLow, r.xHigh), yd(r.yLow, r.yHigh);
    for (int n = 0; n < 4000; ++n) {
      std::array<int16_t, 4> xs, ys;
      for (int k = 0; k < 4; ++k) {
        xs[k] = static_cast<int16_t>(xd(random));
        ys[k] = static_cast<int16_t>(yd(random));
      }
      if (n % 5 == 0) ys[1] = ys[0];  // a horizontal edge
      const auto increment = static_cast<uint8_t>(1 + n % 13);
      const screen::Box box =
          intro_a::FillQuad(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], xs[3], ys[3], increment, *buffer);
      const screen::Box want = ReferenceFillQuad(xs, ys, increment, *expected);
      const bool sameBox = box.Empty() ? want.Empty()
                                       : box.left == want.left && box.top == want.top && box.right == want.right &&
                                             box.bottom == want.bottom;
      if (!sameBox || !std::equal(std::begin(buffer->pixels), std::end(buffer->pixels), std::begin(expected->pixels))) {
        FAIL() << "quad " << n << ": (" << xs[0] << "," << ys[0] << ") (" << xs[1] << "," << ys[1] << ") (" << xs[2]
               << "," << ys[2] << ") (" << xs[3] << "," << ys[3] << ")";
      }
    }
  }
  EXPECT_GT(Covered(), 60000);
}

TEST_F(ObjectTest, PolygonsThatDrawNothing) {
  intro_a::FillQuad(10, 50, 100, 50, 200, 50, 300, 50, 12, *buffer);  // one row: horizontal edges only
  intro_a::FillQuad(320, 0, 400, 0, 400, 50, 330, 50, 12, *buffer);   // wholly right of the screen
  intro_a::FillQuad(-1, 0, -40, 0, -40, 50, -2, 50, 12, *buffer);     // wholly left
  screen::AddSpan(10, 20, 200, 12, *buffer);
  screen::AddSpan(-1, 20, 10, 12, *buffer);
  screen::AddSpan(10, 320, 10, 12, *buffer);
  EXPECT_EQ(Covered(), 0);
}

TEST_F(ObjectTest, CornersPastTheRightEdgeMoveOntoIt) {
  intro_a::FillQuad(300, 10, 400, 10, 400, 20, 300, 20, 12, *buffer);
  EXPECT_EQ(At(319, 15), 12);
  EXPECT_EQ(At(300, 15), 12);
  EXPECT_EQ(At(299, 15), 0);
}

TEST_F(ObjectTest, EdgesEnterRowZeroAtTheirColumns) {
  // Left edge from (0,-100) to (100,100): it crosses row 0 at x = 50.
  intro_a::FillQuad(0, -100, 200, -100, 200, 100, 100, 100, 12, *buffer);
  EXPECT_EQ(At(49, 0), 0);
  EXPECT_EQ(At(50, 0), 12);
  EXPECT_EQ(At(200, 0), 12);
  EXPECT_EQ(At(98, 99), 0);  // 99.5 in fixed point, cut to column 99
  EXPECT_EQ(At(99, 99), 12);
}

TEST_F(ObjectTest, AngleRunsOneTo359AndRepeats) {
  intro_a::ObjectMesh = {};
  intro_a::ObjectMesh.vertexCount = 3;
  intro_a::ObjectMesh.vertices[0] = {0, 0, 0};
  intro_a::ObjectMesh.vertices[1] = {60, 0, 0};
  intro_a::ObjectMesh.vertices[2] = {0, 60, 10};
  intro_a::ObjectMesh.faceCount = 1;
  intro_a::ObjectMesh.faces[0] = {3, {0, 1, 2}, 2};
  intro_a::ObjectAngle = 0;
  intro_a::DrawObject(*buffer);
  EXPECT_EQ(intro_a::ObjectAngle, 1);
  auto first = std::make_unique<screen::FrameBuffer>(*buffer);
  for (int frame = 2; frame <= 359; ++frame) intro_a::DrawObject(*buffer);
  EXPECT_EQ(intro_a::ObjectAngle, 359);
  std::fill(std::begin(buffer->pixels), std::end(buffer->pixels), uint8_t{0});
  intro_a::DrawObject(*buffer);
  EXPECT_EQ(intro_a::ObjectAngle, 1);
  EXPECT_TRUE(std::equal(std::begin(buffer->pixels), std::end(buffer->pixels), std::begin(first->pixels)));
  EXPECT_GT(Covered(), 0);
}

// The object's runs are kept from one turn to the next: at every angle of two turns, and
// after the mesh changes under it, the object must be its faces filled one by one, onto
// whatever the buffer held.
TEST_F(ObjectTest, EveryTurnIsItsFacesFilledOneByOne) {
  intro_a::ObjectMesh = {};
  intro_a::ObjectMesh.vertexCount = 5;
  intro_a::ObjectMesh.vertices[0] = {0, -250, 0};
  intro_a::ObjectMesh.vertices[1] = {200, 150, 200};
  intro_a::ObjectMesh.vertices[2] = {-200, 150, 200};
  intro_a::ObjectMesh.vertices[3] = {-200, 150, -200};
  intro_a::ObjectMesh.vertices[4] = {200, 150, -200};
  const int faces[][4] = {{0, 1, 2, 2}, {0, 2, 3, 3}, {0, 3, 4, 4}, {0, 4, 1, 1}, {1, 2, 3, 4}};
  intro_a::ObjectMesh.faceCount = 5;
  for (int f = 0; f < 5; ++f) {
    intro_a::ObjectMesh.faces[f] = {static_cast<int16_t>(f < 4 ? 3 : 4), {}, 2};
    std::copy(std::begin(faces[f]), std::end(faces[f]), intro_a::ObjectMesh.faces[f].corners);
  }
  intro_a::ObjectAngle = 0;
  auto expected = std::make_unique<screen::FrameBuffer>();
  for (int frame = 1; frame <= 2 * 359 + 40; ++frame) {
    // The apex moves once the second turn is under way.
    if (frame == 359 + 100) intro_a::ObjectMesh.vertices[0] = {30, -280, 20};
    std::fill(std::begin(buffer->pixels), std::end(buffer->pixels), static_cast<uint8_t>(frame));
    std::copy(std::begin(buffer->pixels), std::end(buffer->pixels), std::begin(expected->pixels));
    const screen::Box box = intro_a::DrawObject(*buffer);
    screen::Box want;
    for (const auto& corners : faces) want.Include(FillMeshQuad(corners, intro_a::ObjectAngle, *expected));
    ASSERT_TRUE(std::equal(std::begin(buffer->pixels), std::end(buffer->pixels), std::begin(expected->pixels)))
        << "frame " << frame;
    ASSERT_TRUE(box.left == want.left && box.top == want.top && box.right == want.right && box.bottom == want.bottom)
        << "frame " << frame;
  }
}

}  // namespace
