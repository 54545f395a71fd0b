/*
 * Runs the closing-screen code on an emulated PC and judges it by the characters and attributes
 * left in text memory. The fixture gives a test its own machine, makes it the current one and
 * notes the text attribute before anything is drawn, since the reports print in that noted
 * attribute. A test then picks a VESA answer if it needs one, draws a picture if the report goes
 * over it, shows the report and reads the cells back. Rows and columns in the checks count from 0
 * unless a comment says otherwise.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "pc/Machine.h"
#include "pc/Pc.h"
#include "pc/Vbe.h"
#include "screen/ExitScreen.h"

namespace {

// Far from the blocks the tests place at segment 7000h: in real mode this segment begins at linear
// address 90000h.
constexpr uint16_t kStringSegment = 0x9000;

class ExitScreenTest : public ::testing::Test {
protected:
  // Must stay declared before `use`, which is built from it: members are constructed in this order
  // and destroyed in the reverse one.
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};

  void SetUp() override { screen::NoteTextAttribute(); }

  // A VESA BIOS double that answers with `version` and an OEM string at 9000:0000.
  void FakeVbe(uint16_t version, const std::string& oem) {
    uint8_t* s = pc::Linear(kStringSegment, 0);
    // Copies the characters alone, with no terminator, so a short name ends only where the byte
    // after it is already zero. Faking a long name and then a shorter one on the same machine
    // would leave the long one's tail behind.
    std::memcpy(s, oem.data(), oem.size());
    // The version is captured by value because the handler runs long after this call has returned.
    // It answers whatever function is asked, without looking at AX.
    machine.vga.onVbe = [version](pc::Regs& r) {
      uint8_t* block = pc::Linear(r.es, r.di);
      // Low byte first: 0102h is stored as 02, 01 and is reported as version 1.2.
      block[4] = static_cast<uint8_t>(version);
      block[5] = static_cast<uint8_t>(version >> 8);
      // A far pointer is stored offset first, then segment, so bytes 6 to 9 become 00 00 00 90,
      // which is 9000:0000.
      block[6] = block[7] = 0;
      block[8] = static_cast<uint8_t>(kStringSegment);
      block[9] = static_cast<uint8_t>(kStringSegment >> 8);
      // AL = 4Fh says the function is supported, AH = 0 that it succeeded.
      r.ax = 0x004F;
    };
  }
  void NoVbe() { machine.vga.onVbe = nullptr; }

  // A cell is two bytes, the character and then its attribute, so [0] and [1] of the result pick
  // between them. Row 17, column 24 lies at byte 2 * (80 * 17 + 24) = 2768.
  const uint8_t* Cell(int row, int column) const { return machine.vga.Text() + 2 * (80 * row + column); }
  std::string Text(int row, int column, size_t n) const {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(Cell(row, column)[2 * i]);
    return s;
  }
  std::string Row(int row) const {
    std::string s = Text(row, 0, 80);
    // On a row of spaces the search gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased and a blank row compares equal to "".
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  // A picture whose every cell is "#" in attribute 19h.
  static screen::ExitScreen Picture() {
    screen::ExitScreen p{};
    for (size_t i = 0; i < p.size(); i += 2) {
      p[i] = '#';
      p[i + 1] = 0x19;
    }
    return p;
  }
};

// Stand-in words for intro_c's report: each row tells where it should land.
const screen::intro_c::ReportText kReportText = {
    {"logo row one", "logo row two", "logo row three", "sign ........................ sign"},
    "Code ,Font ,Logo .... the coders",
    "Music ............... the composer",
    {"Greetings : first row", "second row", "third row"}};

// Stand-ins of intro_b's credits, of the lengths its report centres.
constexpr std::string_view kCodeCredit = "Code ,Font and Logo by the author ...";
constexpr std::string_view kMusicCredit = "Music : the song's title, its composer and their groups.";
// The lengths fix where the credits end: 37 characters from column 21 reach column 57, and 56 from
// column 12 reach column 67. The checks for "#" at columns 58 and 68 hold only for these lengths.
static_assert(kCodeCredit.size() == 37 && kMusicCredit.size() == 56);
const screen::intro_b::Credits kCredits = {kCodeCredit, kMusicCredit};

music::OlderDeviceSettings OlderSettings(const char* name, const char* port, const char* irq, const char* dma) {
  return {name, port, irq, dma, 1};
}

TEST_F(ExitScreenTest, VirtualBiosFillsExactlyTheBlock) {
  uint8_t* block = pc::Linear(0x7000, 0x0010);
  // A guard byte just behind the 256-byte block; it must survive the call.
  block[256] = 0xAA;
  pc::Regs r;
  r.ax = 0x4F00;
  r.es = 0x7000;
  r.di = 0x0010;
  pc::Intr(0x10, r);
  EXPECT_EQ(r.ax, 0x004F);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "VESA");
  EXPECT_EQ(block[4] | block[5] << 8, pc::kVbeVersion);
  EXPECT_EQ(block[256], 0xAA);

  // ES and DI still point at the block. AH = 1 in the answer means that the call failed, while AL
  // = 4Fh stays.
  r.ax = 0x4F01;
  pc::Intr(0x10, r);
  EXPECT_EQ(r.ax, 0x014F);

  ASSERT_TRUE(screen::VesaPresent());
  EXPECT_EQ(screen::VesaVersion(), 0x0200);
  EXPECT_EQ(screen::VesaOemName(), pc::kVbeOemName);
}

TEST_F(ExitScreenTest, OemNameStopsAt254CharactersWithoutATerminator) {
  FakeVbe(0x0200, std::string(300, 'x'));
  ASSERT_TRUE(screen::VesaPresent());
  EXPECT_EQ(screen::VesaOemName(), std::string(254, 'x'));

  // Taking the BIOS away after a successful query shows that the earlier answers are not
  // remembered.
  NoVbe();
  EXPECT_FALSE(screen::VesaPresent());
  EXPECT_EQ(screen::VesaVersion(), 0);
  EXPECT_EQ(screen::VesaOemName(), "");
}

TEST_F(ExitScreenTest, PictureReplacesTheTopSixteenRows) {
  screen::ShowExitScreen(Picture());
  EXPECT_EQ(Row(0), std::string(80, '#'));
  EXPECT_EQ(Row(15), std::string(80, '#'));
  EXPECT_EQ(Cell(15, 79)[1], 0x19);
  EXPECT_EQ(Row(16), "");
  EXPECT_EQ(Cell(16, 0)[1], 0x07);
}

TEST_F(ExitScreenTest, IntroBSoundLineIsCentredOnRow18) {
  struct Case {
    music::OlderDeviceSettings settings;
    const char* line;
    int column;  // 1-based
  };
  // The column is 40 minus half the length, rounded down: 31 characters give 40 - 15 = 25, and 50
  // give 40 - 25 = 15. The details depend on the device: the speaker and the DAC show none, the
  // Ultrasound its port alone, the Sound Blaster port, IRQ and DMA.
  const Case cases[] = {
      {OlderSettings("Internal Speaker", "000", "0", "0"), "Sound Device : Internal Speaker", 25},
      {OlderSettings("Sound Blaster", "220", "7", "1"), "Sound Device : Sound Blaster <i/0:220,Irq:7,Dma:1>", 15},
      {OlderSettings("Gravis Ultrasound", "240", "11", "1"), "Sound Device : Gravis Ultrasound <i/0:240>", 19},
      {OlderSettings("DAC", "001", "0", "0"), "Sound Device : DAC", 31},
  };
  for (const Case& c : cases) {
    // Setting mode 3 clears the screen. The picture covers only rows 0 to 15, so without this the
    // 50-character line of one case would stick out on both sides of the shorter line that
    // follows.
    pc::Regs r;
    r.ax = 0x0003;
    pc::Intr(0x10, r);
    screen::ShowExitScreen(Picture());
    screen::intro_b::ShowExitReport(c.settings, kCredits);
    const size_t n = std::strlen(c.line);
    EXPECT_EQ(Row(17), std::string(static_cast<size_t>(c.column - 1), ' ') + c.line) << c.line;
    EXPECT_EQ(Cell(17, c.column - 1)[1], 0x07) << c.line;
    EXPECT_EQ(Cell(17, c.column - 1 + static_cast<int>(n) - 1)[1], 0x07) << c.line;
    // The report writes over the picture in its own attribute, and no further.
    EXPECT_EQ(Cell(4, 0)[0], '#');
    EXPECT_EQ(Cell(4, 0)[1], 0x19);
  }
}

TEST_F(ExitScreenTest, IntroBGraphicsLineAndCredits) {
  // Only the text before the version is centred; " <VBE1.2>" is appended to the right and does not
  // move the start.
  FakeVbe(0x0102, "Acme");
  screen::ShowExitScreen(Picture());
  screen::intro_b::ShowExitReport(OlderSettings("Internal Speaker", "000", "0", "0"), kCredits);
  // "Graphics Card : Acme" is 20 characters: column 36 - 10.
  EXPECT_EQ(Row(18), std::string(25, ' ') + "Graphics Card : Acme <VBE1.2>");
  EXPECT_EQ(Text(4, 21, 23), "Code ,Font and Logo by ");
  EXPECT_EQ(Text(4, 20, 1), "#");
  EXPECT_EQ(Text(4, 58, 1), "#");
  EXPECT_EQ(Text(5, 12, 8), "Music : ");
  EXPECT_EQ(Text(5, 68, 1), "#");
}

TEST_F(ExitScreenTest, IntroBLongGraphicsLineFollowsTheSoundLine) {
  FakeVbe(0x0200, std::string(300, 'v'));
  screen::intro_b::ShowExitReport(OlderSettings("Internal Speaker", "000", "0", "0"), kCredits);
  // The sound line ends at column 55 of row 17 (0-based); a line of 72 characters or more
  // has no column of its own and goes on from there, wrapping.
  const std::string g = "Graphics Card : " + std::string(254, 'v') + " <VBE2.0>";
  // The line is 16 + 254 + 9 = 279 characters long. The 25 cells left on row 17 and the four full
  // rows below give 345, enough to hold all of it.
  std::string written = Text(17, 55, 25);
  for (int row = 18; row < 22; ++row) written += Text(row, 0, 80);
  EXPECT_EQ(written.substr(0, g.size()), g);
  EXPECT_EQ(Text(17, 24, 31), "Sound Device : Internal Speaker");
}

TEST_F(ExitScreenTest, IntroBWithoutVesaLeavesRow19Alone) {
  NoVbe();
  screen::ShowExitScreen(Picture());
  screen::intro_b::ShowExitReport(OlderSettings("Sound Blaster", "220", "7", "1"), kCredits);
  // Here a missing VESA BIOS means no graphics line at all, whereas intro_c's report prints one
  // that says so.
  EXPECT_EQ(Row(18), "");
  EXPECT_EQ(Text(17, 14, 50), "Sound Device : Sound Blaster <i/0:220,Irq:7,Dma:1>");
}

TEST_F(ExitScreenTest, IntroCReportLayout) {
  screen::intro_c::ShowExitReport(kReportText, {"Internal Speaker", "000", 0, 0, 1});
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Row(1), "logo row one");
  EXPECT_EQ(Row(4), "sign ........................ sign");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), "Code ,Font ,Logo .... the coders");
  EXPECT_EQ(Row(7), "Music ............... the composer");
  EXPECT_EQ(Row(8), "");
  EXPECT_EQ(Row(9), std::string("Graphics Card ....... ") + pc::kVbeOemName + "  ,VBE.[ 2.0 ]");
  EXPECT_EQ(Row(10), "Sound Card .......... Internal Speaker (000 ,0 ,0)");
  EXPECT_EQ(Row(11), "");
  EXPECT_EQ(Row(12), "Greetings : first row");
  EXPECT_EQ(Row(13), "second row");
  EXPECT_EQ(Row(14), "third row");
  // The fifteen rows fill 0 to 14 and the last one also ends its line, which leaves the cursor at
  // the start of row 15.
  EXPECT_EQ(machine.vga.CursorRow(), 15);
  EXPECT_EQ(machine.vga.CursorColumn(), 0);
  // The label and its dots take 22 characters, so this is the first cell of the device name.
  EXPECT_EQ(Cell(10, 22)[1], 0x07);
}

TEST_F(ExitScreenTest, IntroCGraphicsLineForEachAnswer) {
  struct Case {
    bool vesa;
    uint16_t version;
    const char* line;
  };
  const Case cases[] = {
      {true, 0x0102, "Graphics Card ....... Acme  ,VBE.[ 1.2 ]"},
      {true, 0x0200, "Graphics Card ....... Acme  ,VBE.[ 2.0 ]"},
      {false, 0, "Graphics Card ....... No Vesa Card found !  ,VBE.[ 0.0 ]"},
  };
  for (const Case& c : cases) {
    pc::Regs r;
    r.ax = 0x0003;
    pc::Intr(0x10, r);
    // The handler of the case before stays installed, so the case without VESA has to remove it.
    if (c.vesa) FakeVbe(c.version, "Acme");
    else NoVbe();
    screen::intro_c::ShowExitReport(kReportText, {"Sound Blaster Pro (Stereo)", "220", 7, 1, 1});
    EXPECT_EQ(Row(9), c.line);
    EXPECT_EQ(Row(10), "Sound Card .......... Sound Blaster Pro (Stereo) (220 ,7 ,1)");
  }
}

// Needs no machine, as parsing works on bytes alone. The nine rows are four of logo, two credits
// and three greetings. The rejected inputs are a last row without its line feed, eight rows, ten
// rows and nothing.
TEST(IntroCReportText, NineRowsEachEndedByALineFeed) {
  const std::string nine = "a\nb\nc\nd\ne\nf\ng\nh\ni\n";
  screen::intro_c::ReportText text{};
  ASSERT_TRUE(screen::intro_c::ParseReportText({reinterpret_cast<const uint8_t*>(nine.data()), nine.size()}, text));
  EXPECT_EQ(text.logo[0], "a");
  EXPECT_EQ(text.logo[3], "d");
  EXPECT_EQ(text.codeCredit, "e");
  EXPECT_EQ(text.musicCredit, "f");
  EXPECT_EQ(text.greetings[0], "g");
  EXPECT_EQ(text.greetings[2], "i");
  for (const std::string& bad : {nine.substr(0, nine.size() - 1), nine.substr(2), nine + "j\n", std::string()}) {
    EXPECT_FALSE(screen::intro_c::ParseReportText({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}, text))
        << bad;
  }
}

TEST_F(ExitScreenTest, ReportAttributeIsTheStartingOneWithoutBlink) {
  // The noted attribute comes from the cell under the cursor, so cell and cursor must name the
  // same place. 9Eh has the blink bit, 80h, set; without it 1Eh remains.
  uint8_t* cell = pc::Linear(0xB800, 2 * (80 * 3 + 7));
  cell[1] = 0x9E;
  machine.vga.SetCursor(3, 7);
  screen::NoteTextAttribute();
  EXPECT_EQ(screen::TextAttribute(), 0x1E);
  // The mode set wipes the cell that was read, so 1Eh in the report can only come from the noted
  // value.
  pc::Regs r;
  r.ax = 0x0003;
  pc::Intr(0x10, r);
  screen::intro_c::ShowExitReport(kReportText, {"Internal Speaker", "000", 0, 0, 1});
  EXPECT_EQ(Cell(10, 0)[1], 0x1E);
  EXPECT_EQ(Cell(10, 79)[1], 0x07);  // past the line's end the cells keep the mode's attribute
}

}  // namespace
