#include "host/KeyTerminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "host/StopSignals.h"

namespace host {
namespace {

// One terminal at a time; the signal handlers need it where they can reach it.
int terminalFd = -1;
struct termios saved {};
struct termios keys {};
struct sigaction previousStop {};
struct sigaction previousContinue {};
volatile sig_atomic_t continues = 0;

void Restore() {
  if (terminalFd >= 0) tcsetattr(terminalFd, TCSANOW, &saved);
}

// The signals that end a process, for when nobody has taken them over (see StopSignals):
// the terminal is given back first.
constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<bool, kEndingSignals.size()> restoreOnEnd{};

void RestoreAndEnd(int signal) {
  Restore();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// Ctrl+Z: the shell gets its terminal back while this process is stopped, and the keys
// come one at a time again once it goes on.
void OnStop(int) {
  const int kept = errno;
  Restore();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine {};
  sigaction(SIGTSTP, &stop, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Going on.
  sigaction(SIGTSTP, &mine, nullptr);
  if (terminalFd >= 0) tcsetattr(terminalFd, TCSANOW, &keys);
  continues = continues + 1;
  errno = kept;
}

// Stopped from elsewhere (SIGSTOP): the shell may have written meanwhile, and taken the
// keys' mode away.
void OnContinue(int) {
  const int kept = errno;
  if (terminalFd >= 0) tcsetattr(terminalFd, TCSANOW, &keys);
  continues = continues + 1;
  errno = kept;
}

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalColumns(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

KeyTerminal::KeyTerminal(int fd) : fd_(fd) {
  // A process in the background would be stopped for touching the terminal's modes.
  if (terminalFd >= 0 || !IsTerminal(fd) || tcgetpgrp(fd) != getpgrp()) return;
  if (tcgetattr(fd, &saved) != 0) return;
  keys = saved;
  // Ctrl+C still makes its signal, which the run takes as its way out.
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  terminalFd = fd;
  struct sigaction mine {};
  mine.sa_handler = OnStop;
  sigemptyset(&mine.sa_mask);
  mine.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &mine, &previousStop);
  struct sigaction goOn {};
  goOn.sa_handler = OnContinue;
  sigemptyset(&goOn.sa_mask);
  goOn.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &goOn, &previousContinue);
  StopSignals::SetLastRestore(&Restore);
  if (tcsetattr(fd, TCSANOW, &keys) != 0) {
    sigaction(SIGTSTP, &previousStop, nullptr);
    sigaction(SIGCONT, &previousContinue, nullptr);
    StopSignals::SetLastRestore(nullptr);
    terminalFd = -1;
    return;
  }
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction now {};
    sigaction(kEndingSignals[i], nullptr, &now);
    restoreOnEnd[i] = now.sa_handler == SIG_DFL;
    if (restoreOnEnd[i]) std::signal(kEndingSignals[i], RestoreAndEnd);
  }
  active_ = true;
}

KeyTerminal::~KeyTerminal() {
  if (!active_) return;
  Restore();
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (restoreOnEnd[i]) std::signal(kEndingSignals[i], SIG_DFL);
  }
  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGCONT, &previousContinue, nullptr);
  StopSignals::SetLastRestore(nullptr);
  terminalFd = -1;
}

unsigned KeyTerminal::Continues() { return static_cast<unsigned>(continues); }

std::string KeyTerminal::Read() {
  std::string typed;
  if (!active_) return typed;
  char buffer[64];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    typed.append(buffer, static_cast<size_t>(n));
  }
  return typed;
}

}  // namespace host
