#pragma once
// Keeps a run, which makes its frames in virtual time, in step with the wall clock: live
// output is the headless run with a wait before each shown frame.
#include <chrono>
#include <cstdint>

namespace host {

class Pacer {
public:
  // Counts from `frame`, which is due now.
  void Start(uint64_t frame);
  // Waits until `frame` is due. A frame far behind the wall clock (after the window was
  // dragged, say) or far ahead of it starts the pacing afresh from itself instead, without
  // waiting: true then, so that the caller can resynchronise its sound.
  bool Pace(uint64_t frame);

private:
  std::chrono::steady_clock::time_point base_;
  uint64_t baseFrame_ = 0;
};

}  // namespace host
