#include "host/Options.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/Environment.h"
#include "host/Keys.h"
#include "host/TerminalKeys.h"

namespace host {
namespace {

struct OptionCase {
  std::vector<std::string> args;
  std::string error;  // a part of the expected error; empty when the options are good
  std::function<void(const Options&)> check;
};

TEST(Options, ParsesGoodAndRejectsBadValues) {
  const std::vector<OptionCase> cases = {
      {{},
       "",
       [](const Options& o) {
         EXPECT_FALSE(o.headless);
         EXPECT_EQ(o.scale, 3);
         EXPECT_EQ(o.frames, 0u);
         EXPECT_EQ(o.captureEvery, 1u);
         EXPECT_TRUE(o.arguments.empty());
       }},
      // The program's own words get through wherever they stand among the host's options.
      {{"secret", "--headless", "--frames", "70", "more"},
       "",
       [](const Options& o) {
         EXPECT_TRUE(o.headless);
         EXPECT_EQ(o.frames, 70u);
         EXPECT_EQ(o.arguments, (std::vector<std::string>{"secret", "more"}));
       }},
      {{"--frames=5", "--scale=8", "--seed", "4294967295", "--card", "sb16", "--fullscreen"},
       "",
       [](const Options& o) {
         EXPECT_EQ(o.frames, 5u);
         EXPECT_EQ(o.scale, 8);
         EXPECT_EQ(o.seed, 4294967295u);
         EXPECT_TRUE(o.seedGiven);
         EXPECT_EQ(o.card, "sb16");
         EXPECT_TRUE(o.fullscreen);
       }},
      {{"--wav=out.wav", "--card", "SB1", "--stats"},
       "",
       [](const Options& o) {
         EXPECT_EQ(o.wavPath, "out.wav");
         EXPECT_EQ(o.card, "sb1");
         EXPECT_TRUE(o.stats);
       }},
      {{"--card", "gus"}, "", [](const Options& o) { EXPECT_EQ(o.card, "gus"); }},
      {{"--card=none"}, "", [](const Options& o) { EXPECT_EQ(o.card, "none"); }},
      {{"--capture", "out", "--capture-every", "50"},
       "",
       [](const Options& o) {
         EXPECT_EQ(o.captureDir, "out");
         EXPECT_EQ(o.captureEvery, 50u);
       }},
      {{"--video", "out.webm"},
       "",
       [](const Options& o) {
         EXPECT_EQ(o.videoPath, "out.webm");
         EXPECT_EQ(o.videoScale, 4);
       }},
      {{"--video=Show.MP4", "--video-scale", "2"},
       "",
       [](const Options& o) {
         EXPECT_EQ(o.videoPath, "Show.MP4");
         EXPECT_EQ(o.videoScale, 2);
       }},
      {{"--", "--frames", "-x"},
       "",
       [](const Options& o) {
         EXPECT_EQ(o.frames, 0u);
         EXPECT_EQ(o.arguments, (std::vector<std::string>{"--frames", "-x"}));
       }},
      {{"--help"}, "", [](const Options& o) { EXPECT_TRUE(o.help); }},
      {{"--version"}, "", [](const Options& o) { EXPECT_TRUE(o.version); }},
      {{"--frames", "0"}, "--frames", nullptr},
      {{"--frames", "12x"}, "--frames", nullptr},
      {{"--frames", "-3"}, "--frames", nullptr},
      {{"--frames"}, "needs a value", nullptr},
      {{"--scale", "0"}, "1 to 8", nullptr},
      {{"--scale", "9"}, "1 to 8", nullptr},
      {{"--seed", "4294967296"}, "--seed", nullptr},
      {{"--card", "sb32"}, "'sb32' for --card: expected sb1, sb, sbpro, sb16, gus, dac, speaker or none", nullptr},
      {{"--memory", "98"}, "", [](const Options& o) { EXPECT_EQ(o.memoryKb, 98u); }},
      {{"--memory=640"}, "", [](const Options& o) { EXPECT_EQ(o.memoryKb, 640u); }},
      {{"--memory", "97"}, "'97' for --memory: expected 98 to 640 (KB)", nullptr},
      {{"--memory", "641"}, "'641' for --memory", nullptr},
      {{"--memory", "256k"}, "'256k' for --memory", nullptr},
      {{"--hardware-notes", "notes.txt", "--stats"},
       "",
       [](const Options& o) {
         EXPECT_EQ(o.hardwareNotesPath, "notes.txt");
         EXPECT_TRUE(o.stats);
       }},
      {{"--hardware-notes="}, "--hardware-notes needs a file name", nullptr},
      {{"--hardware-notes"}, "needs a value", nullptr},
      {{"--wav", ""}, "--wav needs a file name", nullptr},
      {{"--wav"}, "needs a value", nullptr},
      {{"--capture", ""}, "--capture", nullptr},
      // Another container is refused with the list of the ones that work.
      {{"--video", "out.avi"},
       "'out.avi' for --video: the file name must be FILE.mp4 (H.264 and AAC) or FILE.webm (VP9 and Opus)",
       nullptr},
      {{"--video", "out"}, "must be FILE.mp4", nullptr},
      {{"--video", ".mp4"}, "must be FILE.mp4", nullptr},
      {{"--video", ""}, "must be FILE.mp4", nullptr},
      {{"--video", "a.mp4", "--video-scale", "0"}, "1 to 8", nullptr},
      {{"--video", "a.mp4", "--video-scale", "9"}, "1 to 8", nullptr},
      {{"--video-scale", "2"}, "needs --video", nullptr},
      {{"--capture-every", "2"}, "needs --capture", nullptr},
      {{"--capture", "out", "--capture-every", "0"}, "--capture-every", nullptr},
      {{"--key", "10:escape"}, "unknown key 'escape'", nullptr},
      {{"--headless=yes"}, "takes no value", nullptr},
      {{"-x"}, "unknown option '-x'", nullptr},
  };
  for (const OptionCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ParseResult r = ParseOptions(c.args);
    if (c.error.empty()) {
      EXPECT_EQ(r.error, "");
      if (c.check) c.check(r.options);
    } else {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
      EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
  }
}

TEST(Keys, NamesGiveSetOneCodesAndCharacters) {
  struct Case {
    const char* name;
    uint8_t make, character;
  };
  const Case cases[] = {{"esc", 0x01, 27}, {"ESC", 0x01, 27}, {"space", 0x39, ' '}, {"enter", 0x1C, 13},
                        {"a", 0x1E, 'a'},  {"q", 0x10, 'q'},  {"z", 0x2C, 'z'},     {"m", 0x32, 'm'},
                        {"1", 0x02, '1'},  {"9", 0x0A, '9'},  {"0", 0x0B, '0'},     {"f1", 0x3B, 0},
                        {"f10", 0x44, 0},  {"f11", 0x57, 0},  {"f12", 0x58, 0},     {"up", 0x48, 0},
                        {"down", 0x50, 0}, {"left", 0x4B, 0}, {"right", 0x4D, 0}};
  for (const Case& c : cases) {
    const std::optional<KeyInfo> k = KeyByName(c.name);
    ASSERT_TRUE(k) << c.name;
    EXPECT_EQ(k->make, c.make) << c.name;
    EXPECT_EQ(k->character, c.character) << c.name;
  }
  for (const char* bad : {"", "f13", "f0", "aa", "!", "escape"}) EXPECT_FALSE(KeyByName(bad)) << bad;

  EXPECT_EQ(EndKey(0).make, 0x39);  // any key: Space
  EXPECT_EQ(EndKey(0x01).character, 27);
}

// What a terminal sends for the keys typed in it; a terminal tells no releases.
TEST(Keys, TerminalBytesBecomeKeys) {
  struct Case {
    std::string bytes;
    std::vector<std::pair<uint8_t, uint8_t>> keys;  // make code, character
  };
  const Case cases[] = {
      {"a", {{0x1E, 'a'}}},
      {"A", {{0x1E, 'A'}}},
      {" \n\t\x7f", {{0x39, ' '}, {0x1C, 13}, {0x0F, 9}, {0x0E, 8}}},
      {"?!", {{0x35, '?'}, {0x02, '!'}}},
      {"\x1b", {{0x01, 27}}},                    // Escape alone
      {"\x1b[A\x1b[D", {{0x48, 0}, {0x4B, 0}}},  // up, left
      {"\x1b[1;5Cq", {{0x4D, 0}, {0x10, 'q'}}},  // Ctrl+right, then q
      {"\x1b[15~x", {{0x2D, 'x'}}},              // F5's sequence is dropped whole
      {"\x01\x80", {}},
  };
  for (const Case& c : cases) {
    const std::vector<KeyInfo> keys =
        DecodeTerminalBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    std::vector<std::pair<uint8_t, uint8_t>> got;
    for (const KeyInfo& k : keys) got.emplace_back(k.make, k.character);
    EXPECT_EQ(got, c.keys) << c.bytes;
  }
}

TEST(Keys, ScriptsExpandToPressesAndReleasesInFrameOrder) {
  const ParseResult r = ParseOptions({"--key", "10:a", "--key", "3:+esc", "--key", "11:-esc", "--key", "10:b"});
  ASSERT_EQ(r.error, "");
  struct Expected {
    uint32_t frame;
    uint8_t make;
    bool pressed;
  };
  // Sorted by frame; events of one frame keep the order they were given in.
  const Expected expected[] = {{3, 0x01, true},   {10, 0x1E, true},  {10, 0x30, true},
                               {11, 0x1E, false}, {11, 0x01, false}, {11, 0x30, false}};
  ASSERT_EQ(r.options.keys.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(r.options.keys[i].frame, expected[i].frame) << i;
    EXPECT_EQ(r.options.keys[i].key.make, expected[i].make) << i;
    EXPECT_EQ(r.options.keys[i].pressed, expected[i].pressed) << i;
  }

  std::vector<KeyEvent> events;
  for (const char* bad : {"esc", ":esc", "x:esc", "5:", "5:+", "-1:a", "4294967295:a"}) {
    EXPECT_NE(ParseKeyScript(bad, events), "") << bad;
  }
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(ParseKeyScript("4294967295:+a", events), "");
}

TEST(Environment, CardSetsOneSoundVariableAndDropsTheOthers) {
  const std::vector<std::string> host = {"PATH=/bin", "DAC=2", "HOME=/root", "BLASTER=A240 I5 D3 T3",
                                         "ULTRASND=260,3,3,5,5"};
  struct Case {
    const char* card;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", host},
      {"sb1", {"PATH=/bin", "HOME=/root", "BLASTER=A220 I7 D1 T1"}},
      {"sb", {"PATH=/bin", "HOME=/root", "BLASTER=A220 I7 D1 T3"}},
      {"sbpro", {"PATH=/bin", "HOME=/root", "BLASTER=A220 I7 D1 T4"}},
      {"sb16", {"PATH=/bin", "HOME=/root", "BLASTER=A220 I7 D1 H5 T6"}},
      {"gus", {"PATH=/bin", "HOME=/root", "ULTRASND=240,1,1,11,7"}},
      {"dac", {"PATH=/bin", "DAC=1", "HOME=/root"}},
      {"speaker", {"PATH=/bin", "HOME=/root"}},
      {"none", {"PATH=/bin", "HOME=/root"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplyCard(host, c.card), c.expected) << c.card;
  // Absent from the host's environment: added at the end. A longer name counts for the
  // variable it begins with, as detection reads it, so it goes as well.
  EXPECT_EQ(ApplyCard({"PATH=/bin", "BLASTERX=A240 I5 D3"}, "gus"),
            (std::vector<std::string>{"PATH=/bin", "ULTRASND=240,1,1,11,7"}));
  EXPECT_EQ(ApplyCard({"BLASTER2=A240 I5 D3", "PATH=/bin", "DACS=2"}, "speaker"),
            (std::vector<std::string>{"PATH=/bin"}));
}

}  // namespace
}  // namespace host
