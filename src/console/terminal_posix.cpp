// The real and the batch terminal over POSIX file descriptors, and the guard that puts the
// terminal back on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "console/terminal.h"

namespace korvane::console {
namespace {

// What a fatal-signal handler needs to put the terminal back, kept where the handler can
// reach it without taking locks: the saved input mode of the one terminal in raw mode.
struct RestoreState {
  volatile std::sig_atomic_t active = 0;
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
};
RestoreState g_restore;

// Async-signal-safe: only tcsetattr and write.
void RestoreFromAnywhere(bool in_signal) {
  if (!g_restore.active) return;
  g_restore.active = 0;
  tcsetattr(g_restore.in_fd, in_signal ? TCSANOW : TCSADRAIN, &g_restore.saved);
  const char* p = kRestoreModes.data();
  std::size_t left = kRestoreModes.size();
  while (left > 0) {
    ssize_t n = write(g_restore.out_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

extern "C" void OnBreakSignal(int) { SetBreakFlag(); }

// Set by SIGWINCH: the window changed its size.
volatile std::sig_atomic_t g_resized = 0;
extern "C" void OnResize(int) { g_resized = 1; }

extern "C" void OnFatalSignal(int sig) {
  int saved_errno = errno;
  RestoreFromAnywhere(true);
  errno = saved_errno;
  signal(sig, SIG_DFL);
  raise(sig);
}

extern "C" void RestoreAtExit() { RestoreFromAnywhere(false); }

}  // namespace

std::unique_ptr<PosixTerminal> PosixTerminal::Open(int in_fd, int out_fd, bool batch,
                                                   std::string* error) {
  int rows = BatchRows();
  int cols = BatchCols();
  if (!batch) {
    winsize ws{};
    if (ioctl(out_fd, TIOCGWINSZ, &ws) != 0) {
      if (error) *error = "Can't allocate console (output)";
      return nullptr;
    }
    if (ws.ws_row > 0) rows = ws.ws_row;
    if (ws.ws_col > 0) cols = ws.ws_col;
  }
  std::unique_ptr<PosixTerminal> t(new PosixTerminal(in_fd, out_fd, batch, rows, cols));
  if (!batch && isatty(in_fd)) {
    termios saved{};
    if (tcgetattr(in_fd, &saved) != 0) {
      if (error) *error = "Can't allocate console (input)";
      return nullptr;
    }
    termios raw = saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Output processing stays on: reports written to the error stream with bare line
    // feeds still start at the left edge.
    g_restore.in_fd = in_fd;
    g_restore.out_fd = out_fd;
    g_restore.saved = saved;
    g_restore.active = 1;
    if (tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) {
      g_restore.active = 0;
      if (error) *error = "Can't allocate console (input)";
      return nullptr;
    }
    t->raw_ = true;
  }
  return t;
}

PosixTerminal::~PosixTerminal() { Restore(); }

namespace {
// Batch output is sent in writes of about this size.
constexpr std::size_t kBatchChunk = 64 * 1024;
}  // namespace

void PosixTerminal::Write(std::string_view bytes) {
  if (!batch_) {
    Send(bytes);
    return;
  }
  held_.append(bytes);
  if (held_.size() >= kBatchChunk) Flush();
}

void PosixTerminal::Flush() {
  if (held_.empty()) return;
  Send(held_);
  held_.clear();
}

void PosixTerminal::Send(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(out_fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd pfd{out_fd_, POLLOUT, 0};
      poll(&pfd, 1, -1);
      continue;
    }
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

ReadStatus PosixTerminal::Read(std::string& in, int timeout_ms) {
  // What was written shows before the program looks at the keys.
  Flush();
  if (ended_) return ReadStatus::kEnd;
  // The break signals stay blocked from the flag test until the wait starts, so one that
  // comes in between still ends the wait.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : kBreakSignals) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  if (BreakFlagSet()) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ReadStatus::kTimeout;
  }
  pollfd pfd{in_fd_, POLLIN, 0};
  timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  int r = ppoll(&pfd, 1, timeout_ms < 0 ? nullptr : &ts, &old);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (r <= 0) return ReadStatus::kTimeout;
  char buf[512];
  ssize_t n = read(in_fd_, buf, sizeof buf);
  if (n > 0) {
    in.append(buf, static_cast<std::size_t>(n));
    return ReadStatus::kData;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadStatus::kTimeout;
  ended_ = true;
  return ReadStatus::kEnd;
}

bool PosixTerminal::TakeResized() {
  if (batch_ || !g_resized) return false;
  g_resized = 0;
  return true;
}

void PosixTerminal::Restore() {
  Flush();
  if (restored_) return;
  restored_ = true;
  if (raw_) {
    raw_ = false;
    RestoreFromAnywhere(false);
  } else if (!batch_ && isatty(out_fd_)) {
    Write(kRestoreModes);
  }
}

OpenedTerminal OpenTerminal() {
  OpenedTerminal out;
  std::string error;
  bool batch = !isatty(STDOUT_FILENO);
  out.terminal = PosixTerminal::Open(STDIN_FILENO, STDOUT_FILENO, batch, &error);
  if (!out.terminal) out.error = error.empty() ? "Can't allocate console" : error;
  return out;
}

TerminalGuard::TerminalGuard(Terminal& terminal) : terminal_(terminal) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnBreakSignal;
  sa.sa_flags = SA_RESTART;
  for (int sig : kBreakSignals) sigaction(sig, &sa, nullptr);
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A resize interrupts a key wait (no SA_RESTART), so the screen is drawn anew at once.
  sa.sa_handler = OnResize;
  sa.sa_flags = 0;
  sigaction(SIGWINCH, &sa, nullptr);
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(RestoreAtExit) == 0;
}

TerminalGuard::~TerminalGuard() {
  terminal_.Restore();
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_DFL;
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
  for (int sig : kBreakSignals) sigaction(sig, &sa, nullptr);
  sigaction(SIGWINCH, &sa, nullptr);
}

}  // namespace korvane::console
