// The real terminal on a pseudo-terminal: raw mode, size, reading and writing, and the
// terminal put back on every way out (end of scope, exit, fatal signals).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "console/terminal.h"

namespace korvane::console {
namespace {

struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ioctl(master, TIOCSWINSZ, &ws);
    tcgetattr(slave, &start);
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  // What the program wrote, as far as it has arrived.
  std::string Drain() {
    std::string out;
    char buf[512];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  void ExpectModeAsAtStart() const {
    termios now{};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_iflag, start.c_iflag);
    EXPECT_EQ(now.c_oflag, start.c_oflag);
    EXPECT_EQ(now.c_cflag, start.c_cflag);
    EXPECT_EQ(now.c_lflag, start.c_lflag);
    EXPECT_EQ(std::memcmp(now.c_cc, start.c_cc, sizeof now.c_cc), 0);
  }
  int master = -1;
  int slave = -1;
  termios start{};
};

TEST(PosixTerminal, TakesRawModeAndGivesItBack) {
  Pty pty;
  std::string error;
  auto t = PosixTerminal::Open(pty.slave, pty.slave, false, &error);
  ASSERT_TRUE(t) << error;
  EXPECT_FALSE(t->batch());
  EXPECT_EQ(t->rows(), 30);
  EXPECT_EQ(t->cols(), 100);
  termios raw{};
  tcgetattr(pty.slave, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);

  // Ctrl-C and Ctrl-S are bytes, not signals or flow control; no echo.
  ASSERT_EQ(write(pty.master, "\x03\x13z\r", 4), 4);
  std::string in;
  while (in.size() < 4 && t->Read(in, 1000) == ReadStatus::kData) {
  }
  EXPECT_EQ(in, "\x03\x13z\r");
  EXPECT_EQ(t->Read(in, 10), ReadStatus::kTimeout);
  t->Write("\x1b[Hhello");
  EXPECT_EQ(pty.Drain(), "\x1b[Hhello");

  t->Restore();
  pty.ExpectModeAsAtStart();
  EXPECT_EQ(pty.Drain(), kRestoreModes);
  t->Restore();  // a second time does nothing
  EXPECT_EQ(pty.Drain(), "");
}

TEST(PosixTerminal, BreakFlagEndsAWait) {
  Pty pty;
  std::string error;
  auto t = PosixTerminal::Open(pty.slave, pty.slave, false, &error);
  ASSERT_TRUE(t);
  TerminalGuard guard(*t);
  std::string in;
  SetBreakFlag();
  EXPECT_EQ(t->Read(in, -1), ReadStatus::kTimeout);  // set before the wait
  EXPECT_TRUE(TakeBreakFlag());

  // A break signal during the wait.
  pthread_t self = pthread_self();
  std::thread sender([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(self, SIGTERM);
  });
  EXPECT_EQ(t->Read(in, -1), ReadStatus::kTimeout);
  sender.join();
  EXPECT_TRUE(TakeBreakFlag());
  EXPECT_TRUE(in.empty());
}

TEST(PosixTerminal, ReportsTheEndOfPipedInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "2", 1), 1);
  close(fds[1]);
  setenv("LINES", "40", 1);
  setenv("COLUMNS", "120", 1);
  std::string error;
  auto t = PosixTerminal::Open(fds[0], STDERR_FILENO, true, &error);
  unsetenv("LINES");
  unsetenv("COLUMNS");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->batch());
  EXPECT_EQ(t->rows(), 40);
  EXPECT_EQ(t->cols(), 120);
  std::string in;
  EXPECT_EQ(t->Read(in, -1), ReadStatus::kData);
  EXPECT_EQ(in, "2");
  EXPECT_EQ(t->Read(in, -1), ReadStatus::kEnd);
  EXPECT_EQ(t->Read(in, -1), ReadStatus::kEnd);
  close(fds[0]);
}

// Batch output that cannot be written (a full device, a pipe without its reader) is
// told once, with the system's reason; later output is dropped.
TEST(PosixTerminal, BatchOutputFailureIsToldOnce) {
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const std::pair<int, const char*> cases[] = {{fds[1], "Broken pipe"},
                                               {full, "No space left on device"}};
  for (const auto& [fd, reason] : cases) {
    SCOPED_TRACE(reason);
    std::string error;
    auto t = PosixTerminal::Open(STDIN_FILENO, fd, true, &error);
    ASSERT_TRUE(t);
    t->Write("line\r\n");
    EXPECT_EQ(t->TakeOutputFailure(), "") << "batch output is gathered until a flush";
    t->Flush();
    EXPECT_EQ(t->TakeOutputFailure(), reason);
    t->Write("more\r\n");
    t->Flush();
    EXPECT_EQ(t->TakeOutputFailure(), "");
  }
  close(fds[1]);
  close(full);
  signal(SIGPIPE, SIG_DFL);
}

TEST(PosixTerminal, RefusesAScreenThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string error;
  EXPECT_FALSE(PosixTerminal::Open(fds[0], fds[1], false, &error));
  EXPECT_EQ(error, "Can't allocate console (output)");
  close(fds[0]);
  close(fds[1]);
}

// Runs `body` in a child process on a terminal over the pty and returns its wait status.
template <typename Body>
int InChild(Pty& pty, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    auto t = PosixTerminal::Open(pty.slave, pty.slave, false, &error);
    if (!t) _exit(99);
    body(*t);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(TerminalGuard, PutsTheTerminalBackOnEveryWayOut) {
  {
    Pty pty;
    int status = InChild(pty, [](Terminal& t) {
      TerminalGuard guard(t);
      t.Write("\x1b[?25l");
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pty.ExpectModeAsAtStart();
    std::string out = pty.Drain();
    EXPECT_NE(out.find(kRestoreModes), std::string::npos);
  }
  {
    Pty pty;
    int status = InChild(pty, [](Terminal& t) {
      TerminalGuard guard(t);
      std::exit(3);  // no destructors run
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    pty.ExpectModeAsAtStart();
  }
  for (int sig : {SIGABRT, SIGSEGV, SIGQUIT}) {
    SCOPED_TRACE(sig);
    Pty pty;
    int status = InChild(pty, [sig](Terminal& t) {
      TerminalGuard guard(t);
      raise(sig);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    pty.ExpectModeAsAtStart();
    EXPECT_NE(pty.Drain().find(kRestoreModes), std::string::npos);
  }
}

}  // namespace
}  // namespace korvane::console
