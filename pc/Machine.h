#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bios.h"
#include "Clock.h"
#include "Dma.h"
#include "Dos.h"
#include "Gf1.h"
#include "HardwareNotes.h"
#include "Interrupts.h"
#include "Keyboard.h"
#include "MachineCore.h"
#include "Memory.h"
#include "Opl2.h"
#include "ParallelDac.h"
#include "Pic.h"
#include "Pit.h"
#include "PortBus.h"
#include "Scheduler.h"
#include "Regs.h"
#include "SoundBlaster.h"
#include "SoundStream.h"
#include "Speaker.h"
#include "Vga.h"

namespace pc {

// The exit code of a run that hangs, or that runs on after its end key.
inline constexpr int kHungCode = 3;

struct MachineConfig {
  std::vector<std::string> environment;  // "NAME=value", in the host's order
  std::string programName = "PROGRAM";   // shown as C:\PROGRAM.EXE in the environment block
  std::string ownFile;                   // the host path of the program's executable
  std::vector<std::string> arguments;    // the program's own words, after the host's options
  uint32_t seed = 0;                     // the run time's random generator
  std::string card;                      // the host's --card choice, empty when not given
  uint32_t timeOfDayMs = 0;              // the time of day at start (the host's local time)
  // Whether a machine with no card named gets the default card (tests of a bare machine
  // turn this off).
  bool defaultCard = true;
  // Card memory of the Ultrasound that ULTRASND installs: 1 MB unless the host says
  // otherwise, 0 when none is fitted.
  uint32_t ultrasoundMemoryKb = 1024;
  // The printer ports the BIOS table at 0040:0008 names, first to third (0: none there); a
  // DAC=n variable puts the DAC on the n-th. Empty: a machine without a printer port.
  std::vector<uint16_t> printerPorts{0x378, 0x278, 0x3BC};
  // Whether an OPL2 sits at 388h, as on every machine with an AdLib-compatible card.
  bool adlib = true;
  DosLayout dos;
};

// The virtual PC: one of each device, the port bus they sit on and the services the
// programs call. The host drives it; the programs and the music library only see the
// free functions of Pc.h and Runtime.h.
class Machine : public MachineCore {
public:
  explicit Machine(const MachineConfig& config);
  // Takes the frame watch off the scheduler before the devices go, whose own leaving
  // asks every device still listed for its deadline.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // What the devices saw a driver do that a real card would not have taken.
  HardwareNotes hardwareNotes{clock};
  Memory memory;
  Timer timer;
  DmaController dma;
  Dos dos;
  Keyboard keyboard;
  Vga vga;
  // The sound cards the environment names; none when it names none of them.
  std::unique_ptr<SoundBlaster> blaster;
  std::unique_ptr<Gf1> ultrasound;
  std::unique_ptr<ParallelDac> dac;
  // Always there: the speaker on timer channel 2, and (unless configured away) the OPL2.
  PcSpeaker speaker;
  std::unique_ptr<Opl2> opl2;

  // The reads of In8Until on the VGA's status port: each a port access with the VGA's
  // wait, the program's place noted once for all of them.
  uint8_t PollStatus(uint16_t port, uint8_t mask, uint8_t want);
  // Lets virtual time run to t, or to the next device event if that comes first, running
  // what falls due and taking the interrupts it raises. The way every wait passes time.
  void IdleStep(uint64_t t);
  // Moves the clock on without running anything: a wait inside a device access, whose
  // events run at the next access. A request that the processor can take ends the wait
  // at once, or its handler would run late by the whole skip.
  void SkipTo(uint64_t t) {
    if (interruptFlag && pic.Pending()) return;
    clock.SyncTo(std::min(t, scheduler.NextDue()));
  }

  // The watch over a run that hangs: once armed, a stretch of `clocks` of virtual time
  // without FrameShown ends the run through onHalt with exit code 3 and a line saying
  // where the program waits. Always on, without arming: an interrupt taken so often in a
  // row that the program gets no time between them, and calls of the software interrupts
  // while no time passes, end it the same way.
  void WatchFrames(uint64_t clocks);
  void FrameShown();
  // Where the program is: in which handler, or at which port access it waits.
  std::string WhereItWaits() const;
  // How many interrupts in a row, and how many calls at one moment, count as a hang.
  static constexpr uint32_t kDeliveriesInARow = 1000000;
  static constexpr uint32_t kCallsAtOneMoment = 1000000;
  // A software interrupt call: time stands still in those, so a loop of them alone is
  // watched here.
  void NoteCall(uint8_t number);

  // Software interrupt services (10h, 21h, ...), bound by the devices that provide them.
  std::array<std::function<void(Regs&)>, 256> services{};

  const MachineConfig& Config() const { return config_; }
  // What the machine could not build of what the environment names, one line each
  // ("BLASTER=A3D0 I7 D1 T6: ..."): a value that names no card this PC can have, or a card
  // whose ports would cover a device already there. The program runs as on a PC without
  // that card; the host tells the user.
  const std::vector<std::string>& CardNotes() const { return cardNotes_; }
  // The environment the program sees: the configured one, with the default card's
  // variable added when the host named no card and none of the card variables is set.
  const std::vector<std::string>& Environment() const { return environment_; }

  // Every device that makes sound, in a fixed order; the host mixes their streams.
  std::vector<SoundSource*> soundSources;
  // Renders every sound device up to the present virtual time.
  void RenderSound() {
    for (SoundSource* s : soundSources) s->RenderUpTo(clock.Now());
  }
  uint64_t outputUnderruns = 0;  // times the sound side's output reached the producer's position

  // The interrupt vector table at 0000:0000; its entries can point to the routines.
  FarPointer Vector(uint8_t number) const {
    const uint32_t entry = memory.Read32(4u * number);  // offset, then segment
    return {static_cast<uint16_t>(entry >> 16), static_cast<uint16_t>(entry)};
  }
  void SetVector(uint8_t number, FarPointer address);

  // Where the run time's standard output goes, and what ends the program. The host sets
  // both; the defaults write to the process's standard streams and exit.
  std::function<void(const std::string&)> onStandardOutput;
  std::function<void(int code, const std::string& message)> onHalt;
  // Whether a key can still arrive while the key buffer is empty; unset means yes. A host
  // that knows there will be none (a headless run past its last scripted key) says no, so
  // that a blocking key read ends instead of waiting for ever.
  std::function<bool()> keysMayCome;

  // The run time's heap: a bump allocator over the block that DOS leaves the program.
  uint32_t heapNext;
  uint32_t heapEnd;
  uint32_t randomState;

private:
  friend class MachineCore;

  // MachineCore's DeliverInterrupts and RunDue, which the status poll has inline.
  void TakeInterrupts();
  void RunDueEvents();
  // The vector entry of the routine taken last, and that routine. It starts as an address
  // in the routines' segment that names none (not four bytes apart), for which the long
  // way calls nothing either.
  static void NoRoutine();
  uint32_t lastRoutineEntry_ = static_cast<uint32_t>(kRoutineSegment) << 16 | 2u;
  Routine lastRoutine_ = NoRoutine;

  // Ends the run: the host's onHalt does not come back.
  void Hung(const std::string& why);
  [[gnu::cold, gnu::noinline]] void DeliveredTooOften(uint8_t vector);

  class FrameWatch : public TimedDevice {
  public:
    explicit FrameWatch(Machine& m) : machine_(m) {}
    uint64_t NextDue() const override { return deadline; }
    void RunUntil(uint64_t now) override;
    uint64_t deadline = kNever;
    uint64_t span = 0;

  private:
    Machine& machine_;
  };

  void InstallCards();
  // The device already on one of the ports that a card took on a bus of its own, `own`,
  // named for a person; empty when they are all free.
  std::string InTheWay(const PortBus& own) const;

  MachineConfig config_;
  std::vector<std::string> environment_;
  std::vector<std::string> cardNotes_;
  uint64_t lastCallAt_ = 0;
  uint32_t callsAtOneMoment_ = 0;
  FrameWatch frameWatch_{*this};
};

// The machine the free functions use (MachineCore.h keeps which one).
inline Machine& Current() { return static_cast<Machine&>(CurrentCore()); }
void MakeCurrent(Machine* machine);

// Makes `machine` current for one scope and restores the previous one after.
class ScopedMachine {
public:
  explicit ScopedMachine(Machine& machine);
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

private:
  MachineCore* previous_;
};

}  // namespace pc
