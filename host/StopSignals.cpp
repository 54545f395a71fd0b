#include "StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace host {
namespace {

constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t caught = 0;
void (*volatile lastRestore)() = nullptr;
std::array<struct sigaction, kSignals.size()> previous{};
std::array<bool, kSignals.size()> taken{};

void OnSignal(int signal) {
  if (caught == 0) {
    caught = signal;
    return;
  }
  // The run did not stop in time: go now, leaving the terminal as it was.
  if (lastRestore != nullptr) lastRestore();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

struct sigaction Mine() {
  struct sigaction mine {};
  mine.sa_handler = OnSignal;
  sigemptyset(&mine.sa_mask);
  mine.sa_flags = SA_RESTART;
  return mine;
}

}  // namespace

StopSignals::StopSignals() {
  caught = 0;
  const struct sigaction mine = Mine();
  for (size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction now {};
    sigaction(kSignals[i], nullptr, &now);
    taken[i] = now.sa_handler != SIG_IGN;
    if (taken[i]) sigaction(kSignals[i], &mine, &previous[i]);
  }
}

void StopSignals::TakeOverAgain() {
  const struct sigaction mine = Mine();
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (taken[i]) sigaction(kSignals[i], &mine, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (taken[i]) sigaction(kSignals[i], &previous[i], nullptr);
  }
  lastRestore = nullptr;
}

int StopSignals::Caught() { return caught; }

void StopSignals::EndByCaught() {
  const int signal = caught;
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void StopSignals::SetLastRestore(void (*restore)()) { lastRestore = restore; }

}  // namespace host
