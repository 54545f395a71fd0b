#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "../common/SyntheticModule.h"
#include "host/Environment.h"
#include "modplay/Controls.h"
#include "modplay/Render.h"
#include "music/Module.h"
#include "pc/Machine.h"

namespace {

using modplay::Command;
using modplay::Effect;
using modplay::KeyPress;
using modplay::Next;
using modplay::PlayProgress;

// Two positions of 64 rows at speed 3 and 125 BPM on the 16-bit card: a tick is 820
// samples at 41000 Hz, 960 frames of the 48 kHz mix; a position 192 ticks.
constexpr uint64_t kPosition = 64 * 3 * 960;
constexpr uint64_t kPass = 2 * kPosition;
constexpr uint64_t kRow = 3 * 960;

testmod::Module TwoPositions() {
  testmod::Module m(4, 2);
  m.order = {0, 1};
  m.samples[0] = testmod::Constant(50, 64, 40);
  m.Cell(0, 0, 0, 428, 1, 15, 3);
  m.Cell(1, 0, 0, 320, 1);
  return m;
}

// Presses the keys that `script` gives after a frame, as the live player does, and counts
// the frames that come out.
struct ScriptedRun : modplay::RenderSink {
  std::function<std::optional<KeyPress>(const PlayProgress&)> script;
  modplay::Controls controls;
  uint64_t frames = 0;
  uint64_t pressedAt = 0;
  PlayProgress pressedWhere{};

  bool Frames(uint64_t, const int16_t*, size_t count, std::string&) override {
    frames += count;
    return true;
  }
  Next AfterFrame(const PlayProgress& progress) override {
    const std::optional<KeyPress> key = script(progress);
    if (!key) return Next::kGoOn;
    pressedAt = progress.sent;
    pressedWhere = progress;
    switch (controls.Apply(*key)) {
      case Effect::kMovedForward: return Next::kMovedForward;
      case Effect::kMovedBack: return Next::kMovedBack;
      case Effect::kQuit: return Next::kStop;
      default: return Next::kGoOn;
    }
  }
};

void Play(ScriptedRun& run, int loops) {
  pc::MachineConfig config;
  config.card = "sb16";
  config.environment = host::ApplyCard(host::HostEnvironment(), config.card);
  config.dos.heapParagraphs = 0;
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);
  std::string error;
  ASSERT_TRUE(modplay::LoadSong(TwoPositions().Bytes(), error)) << error;
  modplay::RenderRequest request;
  request.loops = loops;
  EXPECT_TRUE(modplay::Render(request, run, error)) << error;
  music::FreeModule();
}

// A key once, at the first frame that `when` accepts.
std::function<std::optional<KeyPress>(const PlayProgress&)> Once(Command command,
                                                                 std::function<bool(const PlayProgress&)> when) {
  auto done = std::make_shared<bool>(false);
  return [=](const PlayProgress& p) -> std::optional<KeyPress> {
    if (*done || !when(p)) return std::nullopt;
    *done = true;
    return KeyPress{command};
  };
}

TEST(ModplayPlayback, APassEndsSoonerOrLaterAsThePositionIsSet) {
  const auto first = [](const PlayProgress&) { return true; };
  const auto inSecond = [](const PlayProgress& p) { return p.position == 1 && p.row >= 10; };
  struct Case {
    const char* what;
    Command key;
    std::function<bool(const PlayProgress&)> when;
    int loops;
    uint64_t after;  // frames from the key on
  } cases[] = {
      // The second position is where the pass is half through.
      {"right at the start", Command::kNext, first, 1, kPass - kPosition},
      // Back to the first position: the whole pass again.
      {"left in the second position", Command::kPrevious, inSecond, 1, kPass},
      // On from the last position: the pass is over.
      {"right in the last position", Command::kNext, inSecond, 1, 0},
      {"right in the last position of two passes", Command::kNext, inSecond, 2, kPass},
      {"q", Command::kQuit, inSecond, 1, 0},
  };
  {
    ScriptedRun plain;
    plain.script = [](const PlayProgress&) { return std::nullopt; };
    Play(plain, 1);
    ASSERT_EQ(plain.frames, kPass);
  }
  for (const Case& c : cases) {
    ScriptedRun run;
    run.script = Once(c.key, c.when);
    Play(run, c.loops);
    ASSERT_GT(run.pressedAt, 0u) << c.what;
    EXPECT_EQ(run.frames, run.pressedAt + c.after) << c.what;
  }
}

// A held pattern plays again and again and the pass waits for it. Let go, the song plays
// the rest of it and the position after the one before it, which is the held one again:
// the pass goes on as from the row of the position before.
TEST(ModplayPlayback, AHeldPatternKeepsThePassFromEnding) {
  ScriptedRun run;
  int presses = 0;
  bool leftSecond = false;
  run.script = [&](const PlayProgress& p) -> std::optional<KeyPress> {
    if (presses == 1 && p.sent > kPosition + kRow && p.position != 1) leftSecond = true;
    if (presses == 0 || (presses == 1 && p.sent >= 3 * kPass)) {
      ++presses;
      return KeyPress{Command::kHold};
    }
    return std::nullopt;
  };
  Play(run, 1);
  ASSERT_EQ(presses, 2);
  EXPECT_FALSE(leftSecond);  // position 1 repeats while held
  ASSERT_EQ(run.pressedWhere.position, 1);
  const uint64_t at = static_cast<uint64_t>(run.pressedWhere.row) * kRow;
  EXPECT_NEAR(static_cast<double>(run.frames), static_cast<double>(run.pressedAt + kPass - at), 1.0);
}

}  // namespace
