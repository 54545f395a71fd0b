#pragma once
// The library's face towards the programs: binding a driver and priming the ring, switching
// output on and off, the producer poll, and the small query and control operations.
#include <cstdint>

#include "DriverTable.h"
#include "Mixer.h"
#include "MusicError.h"
#include "Sequencer.h"
#include "Variant.h"
#include "pc/Interrupts.h"

namespace music::inline MUSIC_BUILD {

#if MUSIC_OLDER_VARIANT
// Binds the driver of this device from the fixed table, fixes the tick's ring bytes from
// the rate (in 100 Hz; 0 means 186), initialises the driver, builds the step and volume
// tables and renders the first tick. On failure device 0 stays bound and the producer off.
MusicResult StartPlayer(uint16_t rate100, SoundDevice device, uint16_t port, uint8_t irq);
#else
inline constexpr uint16_t kDefaultMixRate10 = 1860;

// Binds the driver with this device number, initialises it and renders the first tick.
// rate 0 means the default 1860 (18.6 kHz). On failure the no-sound driver stays bound
// and the producer off.
MusicResult StartPlayer(uint16_t rate, SoundDevice device, uint16_t port, uint8_t irq, uint8_t dma);
#endif

// Saves the line's vector and the controller masks, opens the line and starts the driver.
void StartOutput();
// Stops the driver and puts vector and masks back; nothing unless StartOutput ran.
void StopOutput();
bool OutputPlaying();
#if !MUSIC_OLDER_VARIANT
// The vector StartOutput found on the driver's line: for a driver on the timer, the
// previous timer handler that it goes on into. The older build's drivers save their own.
pc::FarPointer SavedOutputVector();
#endif

// One FillRing pass from the main flow; returns at once when the ring is full or an
// interrupt's pass is running.
#if MUSIC_OLDER_VARIANT
void PollPlayer();
#else
void PollPlayerAfresh();
// intro_c polls before every pixel, and most polls find the ring as full as the one
// before: those end at one test.
inline void PollPlayer() {
  if (RingPositions() != pollFoundFull) PollPlayerAfresh();
}
#endif

#if MUSIC_OLDER_VARIANT
// Stores the byte as it is and marks every playing channel's volume as changed.
void SetMasterVolume(uint8_t volume);
#else
// The driver's level of one channel as the code; 0x108 for channel 32 or above.
MusicResult GetChannelLevel(uint8_t channel);
// Mutes or unmutes a channel; 0x108 for channel 32 or above.
MusicResult ToggleChannel(uint8_t channel);
void SetMasterVolume(uint8_t volume);
void TogglePatternHold();
// The position and row the next row read plays, as position * 64 + row.
uint16_t GetSongPosition();
void SetSongPosition(uint16_t value);
uint32_t GetInterruptCount();
void SetSyncCallback(uint16_t index, SyncCallback routine);
#endif

// The player as at program start: no-sound driver bound, producer off, output stopped,
// no sync callbacks. Lets one process play more than one song.
void ResetPlayer();

}  // namespace music::inline MUSIC_BUILD
