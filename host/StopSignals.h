#pragma once
// Ctrl+C and the signals that ask a process to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT),
// turned into a request that a run looks at between its frames: it then ends as at its
// own end, with its files closed and the terminal as it was, and goes by the same signal
// last, so that whoever started it sees why it ended. A second signal before that ends
// the process at once.
namespace host {

class StopSignals {
public:
  // Takes the signals over; one that was ignored when the process started stays ignored.
  StopSignals();
  ~StopSignals();  // gives them back as they were
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Takes the signals over again, after a library that starts threads or devices (an
  // audio system's client, say) may have put its own handlers in.
  static void TakeOverAgain();
  // The signal that asked to stop, 0 while none did.
  static int Caught();
  // Ends the process by the caught signal, as if it had not been taken over; the caller
  // has cleaned up. Only when Caught() is not 0.
  [[noreturn]] static void EndByCaught();
  // What a second signal runs before it ends the process: undoing a terminal mode, say.
  // It runs inside the signal handler, so it may only use what is safe there.
  static void SetLastRestore(void (*restore)());
};

}  // namespace host
