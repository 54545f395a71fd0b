#include "Machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Bios.h"
#include "Vbe.h"

namespace pc {
namespace {
Machine* current = nullptr;

// With no card named, a user still hears stereo: the 16-bit card most emulators default to.
constexpr const char* kDefaultBlaster = "BLASTER=A220 I7 D1 H5 T6";

constexpr size_t kPrinterPorts = 3;

// The printer number of a DAC variable, read as the drivers read it: from the first
// decimal digit on, a number in hexadecimal digits (0-9, A-F). 0 when there is none.
int ParseDacPrinter(const char* value) {
  const char* p = value;
  while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
  int n = 0;
  for (; *p != '\0'; ++p) {
    const int digit = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10 : -1;
    if (digit < 0 || n > 0xFFF) break;
    n = n * 16 + digit;
  }
  return n;
}

// The value of NAME in "NAME=value" entries (the name compared as DOS compares it), or null.
const char* ValueOf(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& e : env) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
      return e.c_str() + name.size() + 1;
    }
  }
  return nullptr;
}
}  // namespace

Machine::Machine(const MachineConfig& config)
    : timer(clock, scheduler, pic),
      dma(memory),
      dos(memory, config.dos),
      vga(memory, clock),
      speaker(clock, timer),
      heapNext(Physical(config.dos.heapSegment, 0)),
      heapEnd(Physical(config.dos.heapSegment, 0) + static_cast<uint32_t>(config.dos.heapParagraphs) * 16),
      randomState(config.seed),
      config_(config),
      environment_(config.environment) {
  std::string tail;
  for (const std::string& a : config.arguments) tail += " " + a;
  const bool anyCard = ValueOf(environment_, "BLASTER") != nullptr || ValueOf(environment_, "ULTRASND") != nullptr ||
                       ValueOf(environment_, "DAC") != nullptr;
  if (config.card.empty() && !anyCard && config.defaultCard) environment_.emplace_back(kDefaultBlaster);
  dos.SetUpProcess(environment_, "C:\\" + config.programName + ".EXE", tail);
  SetBiosTicks(memory, TicksOfTimeOfDay(config.timeOfDayMs));
  pic.notes = &hardwareNotes;
  timer.notes = &hardwareNotes;
  pic.BindPorts(bus);
  timer.BindPorts(bus);
  dma.BindPorts(bus);
  keyboard.BindPorts(bus);
  vga.BindPorts(bus);
  vga.onWait = [this](uint64_t t) { SkipTo(t); };
  InstallCards();
  vga.onVbe = [this](Regs& r) { VbeService(memory, r); };
  services[0x10] = [this](Regs& r) { vga.Int10(r); };
  for (int i = 0; i < 256; ++i) SetVector(static_cast<uint8_t>(i), kBiosIret);
  for (int line = 0; line < 16; ++line) SetVector(VectorOfLine(line), kBiosIrqHandler);
  SetVector(VectorOfLine(0), kBiosTimerHandler);
  services[0x21] = [this](Regs& r) {
    // Get and set vector belong to the machine's table; the rest is DOS's.
    if (r.ah() == 0x25) {
      SetVector(r.al(), {r.ds, r.dx});
    } else if (r.ah() == 0x35) {
      const FarPointer v = Vector(r.al());
      r.es = v.segment;
      r.bx = v.offset;
    } else {
      dos.Int21(r);
    }
  };
  onStandardOutput = [](const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  };
  onHalt = [](int code, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(code);
  };
}

void Machine::InstallCards() {
  for (size_t i = 0; i < kPrinterPorts; ++i) {
    const uint16_t port = i < config_.printerPorts.size() ? config_.printerPorts[i] : 0;
    memory.Write16(Physical(kBiosDataSegment, static_cast<uint16_t>(kBiosPrinterPorts + 2 * i)), port);
  }
  if (const char* value = ValueOf(environment_, "BLASTER")) {
    BlasterSettings settings;
    if (ParseBlaster(value, settings)) {
      blaster = std::make_unique<SoundBlaster>(settings, clock, scheduler, pic, dma, bus);
      blaster->notes = &hardwareNotes;
      soundSources.push_back(blaster.get());
    }
  }
  if (const char* value = ValueOf(environment_, "ULTRASND")) {
    UltrasoundSettings settings;
    if (ParseUltrasnd(value, settings)) {
      ultrasound = std::make_unique<Gf1>(settings, std::min(config_.ultrasoundMemoryKb, 1024u) * 1024u, clock, bus);
      soundSources.push_back(ultrasound.get());
    }
  }
  if (const char* value = ValueOf(environment_, "DAC")) {
    const int printer = ParseDacPrinter(value);
    if (printer >= 1 && static_cast<size_t>(printer) <= config_.printerPorts.size() &&
        config_.printerPorts[printer - 1] != 0) {
      dac = std::make_unique<ParallelDac>(config_.printerPorts[printer - 1], clock, timer, bus);
      soundSources.push_back(dac.get());
    }
  }
  // "none" keeps the speaker off the host's sound: the program still drives it.
  speaker.connected = config_.card != "none";
  if (speaker.connected) soundSources.push_back(&speaker);
  if (config_.adlib) {
    opl2 = std::make_unique<Opl2>(clock, bus);
    opl2->notes = &hardwareNotes;
    soundSources.push_back(opl2.get());
  }
}

void Machine::DeliverInterrupts() {
  while (interruptFlag && pic.Pending()) {
    const uint8_t vector = pic.Acknowledge();
    interruptFlag = false;
    CallVector(vector);
    interruptFlag = true;  // the return from the interrupt restores the flag
  }
}

void Machine::IdleStep(uint64_t t) {
  clock.SyncTo(std::max(std::min(t, scheduler.NextDue()), clock.Now() + 1));
  scheduler.RunDue(clock.Now());
  if (interruptFlag && pic.Pending()) DeliverInterrupts();
}

FarPointer Machine::Vector(uint8_t number) const {
  const uint32_t a = 4u * number;
  return {memory.Read16(a + 2), memory.Read16(a)};
}

void Machine::SetVector(uint8_t number, FarPointer address) {
  const uint32_t a = 4u * number;
  memory.Write16(a, address.offset);
  memory.Write16(a + 2, address.segment);
}

Machine& Current() {
  if (current == nullptr) {
    std::fprintf(stderr, "no virtual machine is current\n");
    std::abort();
  }
  return *current;
}

void MakeCurrent(Machine* machine) { current = machine; }

ScopedMachine::ScopedMachine(Machine& machine) : previous_(current) { current = &machine; }
ScopedMachine::~ScopedMachine() { current = previous_; }

}  // namespace pc
