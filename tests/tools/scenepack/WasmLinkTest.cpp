// The scene block in a WebAssembly module: the module stays valid (its sections end where
// they say, its data segments intact), the slot holds the block's offset, and the block
// ends the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/scenepack/SceneSources.h"

namespace {

const std::string kMarker = "TextBaseOffset>>";

uint64_t Leb(const std::vector<uint8_t>& b, size_t& at) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    v |= static_cast<uint64_t>(b.at(at) & 0x7F) << shift;
    if ((b.at(at++) & 0x80) == 0) return v;
  }
}

struct Segment {
  std::vector<uint8_t> offsetExpression, bytes;
};

// A module of a data section alone, with these active segments.
std::vector<uint8_t> Module(const std::vector<Segment>& segments) {
  std::vector<uint8_t> body{static_cast<uint8_t>(segments.size())};
  for (const Segment& s : segments) {
    body.push_back(0);
    body.insert(body.end(), s.offsetExpression.begin(), s.offsetExpression.end());
    body.push_back(static_cast<uint8_t>(s.bytes.size()));
    body.insert(body.end(), s.bytes.begin(), s.bytes.end());
  }
  std::vector<uint8_t> module = {0x00, 0x61, 0x73, 0x6D, 1, 0, 0, 0, 11, static_cast<uint8_t>(body.size())};
  for (uint8_t b : body) module.push_back(b);
  return module;
}

// The data segments, read back as an engine reads them; fails the test on a bad section.
std::vector<Segment> Segments(const std::vector<uint8_t>& module) {
  std::vector<Segment> segments;
  size_t at = 8;
  while (at < module.size()) {
    const uint8_t id = module[at++];
    const uint64_t size = Leb(module, at);
    EXPECT_LE(at + size, module.size()) << "section " << int(id) << " runs past the end";
    if (id == 11) {
      size_t cursor = at;
      for (uint64_t n = Leb(module, cursor); n > 0; --n) {
        EXPECT_EQ(module.at(cursor++), 0) << "flags";
        Segment s;
        while (module.at(cursor) != 0x0B) s.offsetExpression.push_back(module[cursor++]);
        s.offsetExpression.push_back(module[cursor++]);
        const uint64_t length = Leb(module, cursor);
        s.bytes.assign(module.begin() + cursor, module.begin() + cursor + length);
        cursor += length;
        segments.push_back(s);
      }
      EXPECT_EQ(cursor, at + size) << "the data section's size";
    }
    at += size;
  }
  EXPECT_EQ(at, module.size());
  return segments;
}

uint32_t SlotValue(const std::vector<uint8_t>& bytes) {
  const auto found = std::search(bytes.begin(), bytes.end(), kMarker.begin(), kMarker.end());
  const size_t slot = static_cast<size_t>(found - bytes.begin()) + kMarker.size();
  return bytes.at(slot) | bytes.at(slot + 1) << 8 | bytes.at(slot + 2) << 16 |
         static_cast<uint32_t>(bytes.at(slot + 3)) << 24;
}

TEST(ScenePackWasm, TheSlotsSegmentGetsItsZerosBackAndTheBlockEndsAValidModule) {
  const std::vector<uint8_t> i32At1024 = {0x41, 0x80, 0x08, 0x0B}, i32At1040 = {0x41, 0x90, 0x08, 0x0B};
  // The optimiser cut the slot's four zeros off the end of the marker's segment.
  Segment withMarker{i32At1024, {7, 7}};
  withMarker.bytes.insert(withMarker.bytes.end(), kMarker.begin(), kMarker.end());
  std::vector<uint8_t> module = Module({withMarker, {i32At1040, {5, 5}}});
  const std::vector<uint8_t> block = {0xAA, 0xBB, 0xCC};
  std::string error;
  ASSERT_TRUE(scenepack::LinkBlockInWasm(module, block, error)) << error;

  const std::vector<Segment> segments = Segments(module);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].offsetExpression, i32At1024);
  ASSERT_EQ(segments[0].bytes.size(), 2 + kMarker.size() + 4);
  EXPECT_EQ(segments[1].offsetExpression, i32At1040);
  EXPECT_EQ(segments[1].bytes, (std::vector<uint8_t>{5, 5}));
  // The block is the end of the file; the slot says where it starts, an even offset.
  const uint32_t base = SlotValue(module);
  EXPECT_EQ(base, module.size() - block.size());
  EXPECT_EQ(base % 2, 0u);
  EXPECT_EQ(std::vector<uint8_t>(module.end() - 3, module.end()), block);
}

TEST(ScenePackWasm, ASegmentThatKeptItsSlotStaysAsItIs) {
  Segment withSlot{{0x41, 0x10, 0x0B}, {}};
  withSlot.bytes.insert(withSlot.bytes.end(), kMarker.begin(), kMarker.end());
  withSlot.bytes.insert(withSlot.bytes.end(), {0, 0, 0, 0, 9});
  std::vector<uint8_t> module = Module({withSlot});
  std::string error;
  ASSERT_TRUE(scenepack::LinkBlockInWasm(module, {1}, error)) << error;
  const std::vector<Segment> segments = Segments(module);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].bytes.size(), kMarker.size() + 5);
  EXPECT_EQ(SlotValue(module), module.size() - 1);
}

TEST(ScenePackWasm, AFileThatIsNoModuleIsRefused) {
  std::vector<uint8_t> exe = {0x7F, 'E', 'L', 'F', 0, 0, 0, 0};
  exe.insert(exe.end(), kMarker.begin(), kMarker.end());
  exe.insert(exe.end(), 4, 0);
  std::string error;
  EXPECT_FALSE(scenepack::LinkBlockInWasm(exe, {1}, error));
  EXPECT_EQ(error, "not a WebAssembly module");
}

}  // namespace
