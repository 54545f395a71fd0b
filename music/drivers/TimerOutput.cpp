/*
 * Runs timer channel 0 as the byte clock of the outputs while the previous timer handler keeps its
 * slower pace. The older build swaps vector and end-of-interrupt mode at start and stop, and
 * counts down to the old handler. The other build lets the event clock choose between a refill and
 * that handler.
 */
#include "TimerOutput.h"

#include "../Mixer.h"
#include "../PlayTime.h"
#include "../Player.h"
#include "../Vectors.h"
#include "pc/Bios.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD::timer_output {
namespace {

constexpr uint8_t kChannel0Mode3 = 0x36;  // channel 0, low then high byte, square wave
constexpr uint8_t kChannel0Latch = 0x00;
constexpr uint32_t kTimerClocksPer10Hz = 119318;

}  // namespace

// Rounds down: a rate10 of 2200 gives 54 clocks; 0 is taken as 1 to avoid dividing by zero.
uint16_t TimerCountFor(uint16_t rate10) {
  return static_cast<uint16_t>(kTimerClocksPer10Hz / (rate10 == 0 ? 1u : rate10));
}

void SetTimerCount(uint16_t count) {
  pc::Out8(kTimerCommand, kChannel0Mode3);
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(count));
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(count >> 8));
}

// The latch freezes the count, so both bytes belong to one moment; low must be read first.
uint16_t LatchTimerCount() {
  pc::Out8(kTimerCommand, kChannel0Latch);
  const uint8_t low = pc::In8(kTimerChannel0);
  return static_cast<uint16_t>(low | pc::In8(kTimerChannel0) << 8);
}

#if MUSIC_OLDER_VARIANT
void StartOlderTimerOutput(OlderTimerOutput& out, pc::Routine handler, uint16_t count, uint16_t every) {
  pc::DisableInterrupts();
  out.oldVector = GetVector(pc::VectorOfLine(0));
  InstallVector(pc::VectorOfLine(0), handler);
  out.count = count;
  out.every = every;
  out.countdown = every;
  out.oldHandlerCalls = 0;
  interruptCount.store(0, std::memory_order_relaxed);
  SetTimerCount(count);
  SetPrimaryAutoEoi(true);
  pc::EnableInterrupts();
}

void StopOlderTimerOutput(OlderTimerOutput& out) {
  pc::DisableInterrupts();
  SetTimerCount(0);
  SetPrimaryAutoEoi(false);
  SetVector(pc::VectorOfLine(0), out.oldVector);
  // Comes after the vector is restored, so the handler no longer changes these counters.
  AddPlayTimeToClock(interruptCount.load(std::memory_order_relaxed), out.count, out.oldHandlerCalls);
}

uint8_t NextRingByte() {
  const auto r = static_cast<uint16_t>((outputRing.readPos.load(std::memory_order_relaxed) + 1) & kRingMask);
  outputRing.readPos.store(r, std::memory_order_relaxed);
  if (r == outputRing.writePos.load(std::memory_order_relaxed) && producerEnabled.load()) pc::CountOutputUnderrun();
  return outputRing.bytes[r];
}

void OlderTimerStep(OlderTimerOutput& out) {
  interruptCount.fetch_add(1, std::memory_order_relaxed);
  // With `every` at 3, the old handler runs on interrupts 3, 6 and 9.
  if (--out.countdown != 0) return;
  out.countdown = out.every;
  ++out.oldHandlerCalls;
  pc::CallAddress(out.oldVector, pc::VectorOfLine(0));
}
#else
void EndTimerInterruptAtEvent(TimerEventClock& clock, uint8_t fillEoi) {
  // PassBytes is chunkBytes but for ticks of more than half the ring, which go in parts.
  if (TimerEventDue(clock, PassBytes()) == TimerEvent::kFill) {
    // Sent before OutputTick, so the controller can pass on the next timer interrupt while the
    // tick is still rendering.
    pc::Out8(kPrimaryCommand, fillEoi);
    OutputTick();
  } else {
    pc::CallAddress(SavedOutputVector(), pc::VectorOfLine(0));
  }
}
#endif

}  // namespace music::inline MUSIC_BUILD::timer_output
