#include "Runtime.h"

#include "Machine.h"
#include "Pc.h"

namespace pc {

void Write(std::string_view text) {
  Machine& m = Current();
  for (char c : text) {
    if (c == '\n') m.vga.PutChar('\r');
    m.vga.PutChar(static_cast<uint8_t>(c));
  }
  m.onStandardOutput(std::string(text));
}

void WriteLn(std::string_view text) {
  std::string line(text);
  line += '\n';
  Write(line);
}

void* GetMem(size_t bytes) {
  Machine& m = Current();
  // Blocks are kept in whole paragraphs, as the run time's heap rounds them.
  const size_t rounded = (bytes + 15) & ~static_cast<size_t>(15);
  if (rounded > m.heapEnd - m.heapNext) return nullptr;
  void* p = m.memory.At(m.heapNext);
  m.heapNext += static_cast<uint32_t>(rounded);
  return p;
}

size_t MaxAvail() {
  const Machine& m = Current();
  return m.heapEnd - m.heapNext;
}

int ParamCount() { return static_cast<int>(Current().Config().arguments.size()); }

std::string ParamStr(int index) {
  const MachineConfig& c = Current().Config();
  if (index == 0) return c.ownFile;
  if (index < 0 || index > static_cast<int>(c.arguments.size())) return {};
  return c.arguments[static_cast<size_t>(index - 1)];
}

std::string OwnFile() { return Current().Config().ownFile; }

void Randomize() {
  // Seeded from the configured seed, not the host clock, so that runs repeat.
  Machine& m = Current();
  m.randomState = m.Config().seed;
}

uint32_t Random(uint32_t n) {
  Machine& m = Current();
  // The run time's linear congruential generator.
  m.randomState = m.randomState * 134775813u + 1u;
  if (n == 0) return 0;
  return static_cast<uint32_t>((static_cast<uint64_t>(m.randomState) * n) >> 32);
}

bool KeyPressed() {
  Machine& m = Current();
  // Each test reads the BIOS buffer's pointers: one bus cycle of time.
  m.clock.Advance(kPortAccessClocks);
  if (!m.keyboard.KeyWaiting()) {
    // Let the display run, so that a program that only polls the keys still sees frames
    // go by and the host's key events arrive.
    (void)In8(0x3DA);
  }
  return m.keyboard.KeyWaiting();
}

uint16_t ReadKey() {
  Machine& m = Current();
  while (!m.keyboard.KeyWaiting()) {
    if (m.keysMayCome && !m.keysMayCome()) return 0;
    // Idle until the next refresh; the host's events come in at its retrace.
    IdleUntil(m.vga.FrameStart(m.vga.FrameAt(m.clock.Now()) + 1));
    (void)In8(0x3DA);
  }
  return m.keyboard.TakeKey();
}

void RunError(int code, const std::string& message) {
  Current().onHalt(code, message);
  std::abort();  // onHalt does not return
}

}  // namespace pc
