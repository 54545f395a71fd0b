#include "Machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Bios.h"
#include "CardVariables.h"
#include "Vbe.h"

namespace pc {
namespace detail {
MachineCore* current = nullptr;

void NoCurrentMachine() {
  std::fprintf(stderr, "no virtual machine is current\n");
  std::abort();
}
}  // namespace detail

namespace {

// With no card named, a user still hears stereo: the 16-bit card most emulators default to.
constexpr const char* kDefaultBlaster = "BLASTER=A220 I7 D1 H5 T6";

constexpr size_t kPrinterPorts = 3;

std::string HexPort(uint32_t port) {
  char text[8];
  std::snprintf(text, sizeof text, "%Xh", port);
  return text;
}

std::string HexByte(uint8_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v);
  return text;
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
  const bool anyCard = !EntriesFor(environment_, "BLASTER").empty() || !EntriesFor(environment_, "ULTRASND").empty() ||
                       !EntriesFor(environment_, "DAC").empty();
  if (config.card.empty() && !anyCard && config.defaultCard) environment_.emplace_back(kDefaultBlaster);
  dos.SetUpProcess(environment_, "C:\\" + config.programName + ".EXE", tail);
  SetBiosTicks(memory, TicksOfTimeOfDay(config.timeOfDayMs));
  pic.notes = &hardwareNotes;
  timer.notes = &hardwareNotes;
  bus.NameNextBindings("the interrupt controllers");
  pic.BindPorts(bus);
  picBinding_ = bus.HandlerOf(kPrimaryCommandPort);
  bus.NameNextBindings("the timer");
  timer.BindPorts(bus);
  bus.NameNextBindings("the DMA controller");
  dma.BindPorts(bus);
  bus.NameNextBindings("the keyboard");
  keyboard.BindPorts(bus);
  bus.NameNextBindings("the VGA");
  vga.BindPorts(bus);
  // In8Until makes the same wait on the status port by calling SkipTo itself.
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

namespace {

// An entry as one line of a message: control characters would break it.
std::string Printable(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return s;
}

// The entry of `name` that decides, as detection takes the first entry with the fields;
// null when none has them. `note` says why the deciding entry names no card, if it does
// not.
template <typename Read>
const VariableEntry* Deciding(const std::vector<VariableEntry>& entries, Read read, std::string& note) {
  const VariableEntry* first = nullptr;
  std::string firstWhy;
  for (const VariableEntry& e : entries) {
    const CardRead r = read(e.value);
    if (r.reading == CardReading::kCard) return &e;
    if (r.reading == CardReading::kOutOfRange) {
      note = Printable(e.text) + ": " + r.why;
      return nullptr;
    }
    if (first == nullptr) {
      first = &e;
      firstWhy = r.why;
    }
  }
  if (first != nullptr) note = Printable(first->text) + ": " + firstWhy;
  return nullptr;
}

}  // namespace

std::string Machine::InTheWay(const PortBus& own) const {
  for (uint32_t p = 0; p <= 0xFFFF; ++p) {
    const auto port = static_cast<uint16_t>(p);
    if (!own.Bound(port) || !bus.Bound(port)) continue;
    uint32_t first = p;
    uint32_t last = p;
    for (uint32_t q = 0; q <= 0xFFFF; ++q) {
      if (!own.Bound(static_cast<uint16_t>(q))) continue;
      first = std::min(first, q);
      last = q;
    }
    return "its card's ports (" + HexPort(first) + " to " + HexPort(last) + ") would cover " + bus.OwnerName(port) +
           (bus.OwnerName(port).ends_with('s') ? "' port " : "'s port ") + HexPort(p);
  }
  return {};
}

void Machine::InstallCards() {
  for (size_t i = 0; i < kPrinterPorts; ++i) {
    const uint16_t port = i < config_.printerPorts.size() ? config_.printerPorts[i] : 0;
    memory.Write16(Physical(kBiosDataSegment, static_cast<uint16_t>(kBiosPrinterPorts + 2 * i)), port);
    // Nothing is plugged into a printer port, but its ports are taken.
    if (port != 0) {
      bus.NameNextBindings("printer port " + std::to_string(i + 1) + " (" + HexPort(port) + ")");
      bus.Bind(port, static_cast<uint16_t>(port + 2), {});
    }
  }
  if (config_.adlib) {
    bus.NameNextBindings("the AdLib");
    opl2 = std::make_unique<Opl2>(clock, bus);
    opl2->notes = &hardwareNotes;
  }
  const auto refuse = [this](const VariableEntry& e, const std::string& why) {
    cardNotes_.push_back(Printable(e.text) + ": " + why + "; the program runs without that card");
  };
  std::string note;
  BlasterSettings blasterSettings;
  const auto readBlaster = [&](const std::string& v) { return ReadBlaster(v, blasterSettings); };
  const std::vector<VariableEntry> blasters = EntriesFor(environment_, "BLASTER");
  if (const VariableEntry* e = Deciding(blasters, readBlaster, note)) {
    // Built on a bus of its own first, to see which ports it takes.
    Scheduler ownScheduler;
    const auto own = std::make_unique<PortBus>();
    const SoundBlaster probe(blasterSettings, clock, ownScheduler, pic, dma, *own);
    const std::string way = InTheWay(*own);
    if (way.empty()) {
      bus.NameNextBindings("the Sound Blaster of BLASTER");
      blaster = std::make_unique<SoundBlaster>(blasterSettings, clock, scheduler, pic, dma, bus);
      blaster->notes = &hardwareNotes;
      soundSources.push_back(blaster.get());
    } else {
      refuse(*e, way);
    }
  }
  if (!note.empty()) cardNotes_.push_back(note + "; no card is built for it");
  note.clear();
  UltrasoundSettings ultrasoundSettings;
  const auto readUltrasnd = [&](const std::string& v) { return ReadUltrasnd(v, ultrasoundSettings); };
  const std::vector<VariableEntry> ultrasounds = EntriesFor(environment_, "ULTRASND");
  if (const VariableEntry* e = Deciding(ultrasounds, readUltrasnd, note)) {
    const auto own = std::make_unique<PortBus>();
    const Gf1 probe(ultrasoundSettings, 0, clock, *own);
    const std::string way = InTheWay(*own);
    if (way.empty()) {
      bus.NameNextBindings("the Ultrasound of ULTRASND");
      ultrasound =
          std::make_unique<Gf1>(ultrasoundSettings, std::min(config_.ultrasoundMemoryKb, 1024u) * 1024u, clock, bus);
      soundSources.push_back(ultrasound.get());
    } else {
      refuse(*e, way);
    }
  }
  if (!note.empty()) cardNotes_.push_back(note + "; no card is built for it");
  note.clear();
  int printer = 0;
  const auto readDac = [&](const std::string& v) { return ReadDac(v, config_.printerPorts, printer); };
  // The DAC sits on its printer port's data port, which nothing else can hold.
  if (Deciding(EntriesFor(environment_, "DAC"), readDac, note) != nullptr) {
    bus.NameNextBindings("the DAC of DAC");
    dac = std::make_unique<ParallelDac>(config_.printerPorts[static_cast<size_t>(printer) - 1], clock, timer, bus);
    soundSources.push_back(dac.get());
  }
  if (!note.empty()) cardNotes_.push_back(note + "; no card is built for it");
  // "none" keeps the speaker off the host's sound: the program still drives it.
  speaker.connected = config_.card != "none";
  if (speaker.connected) soundSources.push_back(&speaker);
  if (opl2) soundSources.push_back(opl2.get());
}

// The two steps that the port accesses take out of line, inline here for the status poll,
// the wait in which most interrupts come.
[[gnu::always_inline]] inline void Machine::TakeInterrupts() {
  while (interruptFlag && pic.Pending()) {
    const uint8_t vector = pic.Acknowledge();
    if (++deliveriesInARow_ > kDeliveriesInARow) [[unlikely]]
      DeliveredTooOften(vector);
    interruptFlag = false;
    const uint8_t outer = handlerVector_;
    ++handlerDepth_;
    handlerVector_ = vector;
    // A routine of the program's is called here, the one taken last (the timer's, mostly)
    // straight; the BIOS's and the rest go the long way.
    const uint32_t entry = memory.Read32(4u * vector);  // offset, then segment
    if (entry == lastRoutineEntry_) [[likely]] {
      lastRoutine_();
    } else if (const uint32_t offset = entry & 0xFFFF;
               entry >> 16 == kRoutineSegment && offset % 4 == 0 && offset / 4 < routines.size()) {
      // An address, once given, names its routine for good: the table only grows.
      lastRoutineEntry_ = entry;
      lastRoutine_ = routines[offset / 4];
      lastRoutine_();
    } else {
      CallAddressOn(*this, {static_cast<uint16_t>(entry >> 16), static_cast<uint16_t>(entry)}, vector);
    }
    --handlerDepth_;
    handlerVector_ = outer;
    interruptFlag = true;  // the return from the interrupt restores the flag
  }
}

[[gnu::always_inline]] inline void Machine::RunDueEvents() {
  const uint64_t now = clock.Now();
  // The timer's periodic count, once an output byte on the timer-driven cards: its event
  // straight, as the scheduler would run it first.
  if (scheduler.FirstIs(&timer) && timer.RunPeriodicEvent(now)) [[likely]] {
    scheduler.FirstRan();
    if (scheduler.NextDue() > now) [[likely]]
      return;
  }
  scheduler.RunDue(now);
}

void Machine::NoRoutine() {}

void MachineCore::DeliverInterrupts() { static_cast<Machine&>(*this).TakeInterrupts(); }

void MachineCore::RunDue() { static_cast<Machine&>(*this).RunDueEvents(); }

uint8_t Machine::PollStatus(uint16_t port, uint8_t mask, uint8_t want) {
  const bool program = handlerDepth_ == 0;
  if (program) lastPort_ = static_cast<uint32_t>(port) | kPortRead;
  for (;;) {
    if (program) deliveriesInARow_ = 0;
    clock.Advance(kPortAccessClocks);
    if (clock.Now() >= scheduler.NextDue()) RunDueEvents();
    // ReadStatus and the access's end, spelt out for reads within the stretch: the wait
    // runs to the stretch's end, or to the event due before it, unless an interrupt is to
    // be taken. Past that event the next read is its access, in the same pass: nothing
    // was delivered between, so its hang watch is as the last read left it.
    uint8_t v;
    for (;;) {
      if (!vga.StatusStays(clock.Now(), v)) [[unlikely]] {
        v = vga.ReadStatus([this](uint64_t until) { SkipTo(until); });
        TakeInterrupts();
        break;
      }
      if (interruptFlag && pic.Pending()) {
        TakeInterrupts();
        break;
      }
      // Nothing taken in this read, so the event is still ahead of the clock.
      const uint64_t due = scheduler.NextDue();
      if (due >= vga.StretchEnd()) {
        clock.SyncTo(vga.StretchEnd());
        break;
      }
      clock.SyncTo(due);
      if ((v & mask) == want) return v;
      clock.Advance(kPortAccessClocks);
      RunDueEvents();
    }
    if ((v & mask) == want) return v;
  }
}

void Machine::DeliveredTooOften(uint8_t vector) {
  Hung("interrupt vector " + HexByte(vector) + " was taken " + std::to_string(kDeliveriesInARow) +
       " times in a row with no time for the program between them");
}

Machine::~Machine() { scheduler.Remove(&frameWatch_); }

void Machine::WatchFrames(uint64_t clocks) {
  frameWatch_.span = clocks;
  frameWatch_.deadline = clock.Now() + clocks;
  scheduler.Remove(&frameWatch_);
  scheduler.Add(&frameWatch_, &frameWatch_.deadline);
}

void Machine::FrameShown() {
  if (frameWatch_.span == 0) return;
  frameWatch_.deadline = clock.Now() + frameWatch_.span;
  scheduler.Reschedule();
}

void Machine::FrameWatch::RunUntil(uint64_t) {
  deadline = kNever;
  const uint64_t seconds = span / kPitHz;
  machine_.Hung("no frame shown for " + std::to_string(seconds) + " s of virtual time; " + machine_.WhereItWaits());
}

std::string Machine::WhereItWaits() const {
  std::string where;
  if (handlerDepth_ > 0) where = "in the handler of interrupt vector " + HexByte(handlerVector_) + ", ";
  if (lastPort_ == kNoPort) return where + "before any port access of its own";
  if (lastPort_ == kIdling) return where + "the program idles, waiting on memory or for time to pass";
  const std::string port = HexPort(lastPort_ & 0xFFFF);
  return where + ((lastPort_ & kPortRead) != 0 ? "the program waits reading port " + port
                                               : "the program's last port access was a write to port " + port);
}

void Machine::NoteCall(uint8_t number) {
  if (clock.Now() != lastCallAt_) {
    lastCallAt_ = clock.Now();
    callsAtOneMoment_ = 0;
  }
  if (++callsAtOneMoment_ > kCallsAtOneMoment) {
    Hung("virtual time stands still: interrupt " + HexByte(number) + " was called " +
         std::to_string(kCallsAtOneMoment) + " times without a moment passing");
  }
}

void Machine::Hung(const std::string& why) {
  onHalt(kHungCode, why + "; stopped");
  std::abort();  // onHalt does not return
}

void Machine::IdleStep(uint64_t t) {
  if (handlerDepth_ == 0) {
    deliveriesInARow_ = 0;
    lastPort_ = kIdling;
  }
  clock.SyncTo(std::max(std::min(t, scheduler.NextDue()), clock.Now() + 1));
  scheduler.RunDue(clock.Now());
  if (interruptFlag && pic.Pending()) DeliverInterrupts();
}

void Machine::SetVector(uint8_t number, FarPointer address) {
  const uint32_t a = 4u * number;
  memory.Write16(a, address.offset);
  memory.Write16(a + 2, address.segment);
}

void MakeCurrent(Machine* machine) { detail::current = machine; }

ScopedMachine::ScopedMachine(Machine& machine) : previous_(detail::current) { detail::current = &machine; }
ScopedMachine::~ScopedMachine() { detail::current = previous_; }

}  // namespace pc
