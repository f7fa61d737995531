// korvane-merge: merges downloads of one kind into one that korvane reads.
//
//   korvane-merge OUTPUT INPUT...
//   korvane-merge --help | --version
//
// Every input is a PubMed MEDLINE file or PubMed XML (gzip-compressed or not), or every
// input a Web of Knowledge export. A record whose PMID (PubMed) or UT (Web of Knowledge)
// came before is dropped. The merged download is written with CR LF line ends to a part
// file of this run's own (OUTPUT.<pid>.part, created exclusively, never through a link)
// and renamed to OUTPUT when it is complete; no input is ever written. SIGTERM, SIGHUP
// and SIGINT remove the part file and end the run with 128 + the signal's number.
// Exit codes: 0 done, 1 an input that cannot be read, is empty or of another kind, or
// an output that cannot be written, 2 wrong arguments.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "merge/merge.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

using namespace korvane::merge;
namespace fs = std::filesystem;

constexpr const char* kProgram = "korvane-merge";
constexpr std::size_t kPiece = 64 * 1024;

constexpr const char* kUsage =
    "Usage: korvane-merge OUTPUT INPUT...\n"
    "\n"
    "Merges downloads into one file that korvane reads (save it as data.txt):\n"
    "PubMed MEDLINE files and PubMed XML (.xml or .xml.gz, written as MEDLINE),\n"
    "or Web of Knowledge exports, all of one kind. A record whose PMID (PubMed)\n"
    "or UT (Web of Knowledge) came before is left out. OUTPUT is written with\n"
    "CR LF line ends; it must not be one of the inputs.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

// The part file the signal handlers remove: set before it is created, cleared once it
// is renamed. The handlers use nothing but it and async-signal-safe calls.
char g_part[4096];

extern "C" void OnSignal(int signal) {
  const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "SIGINT";
  if (g_part[0] != '\0') ::unlink(g_part);
  const char* parts[] = {kProgram, ": stopped by ", name, "; nothing was written\n"};
  for (const char* p : parts) {
    if (::write(STDERR_FILENO, p, std::strlen(p)) < 0) break;
  }
  ::_exit(128 + signal);
}

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaction(s, &action, nullptr);
  // A file size limit (ulimit -f) makes a write fail with EFBIG, reported like any other.
  std::signal(SIGXFSZ, SIG_IGN);
}

// The merged file, written to this run's own part file and renamed to OUTPUT when
// complete; removed when the run ends otherwise.
class Output : public LineSink {
 public:
  explicit Output(std::string name) : name_(std::move(name)) {
    for (int round = 0; fd_ < 0; ++round) {
      part_ = name_ + "." + std::to_string(::getpid()) + (round ? "-" + std::to_string(round) : "") +
              ".part";
      if (part_.size() >= sizeof g_part) throw Failure{name_ + ": the name is too long"};
      std::memcpy(g_part, part_.c_str(), part_.size() + 1);
      fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ < 0 && (errno != EEXIST || round == 8)) {
        g_part[0] = '\0';
        throw Failure{part_ + ": cannot be created (" + std::strerror(errno) + ")"};
      }
    }
  }
  ~Output() override {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(part_.c_str());
    g_part[0] = '\0';
  }
  void Line(std::string_view line) override {
    pending_.append(line);
    pending_.append("\r\n");
    if (pending_.size() >= kPiece) Write();
  }
  void Commit() {
    Write();
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) throw Failure{part_ + ": cannot be written (" + std::strerror(errno) + ")"};
    // Only this run's own part file is renamed; a signal now finds nothing to remove.
    sigset_t block, old;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &old);
    const bool renamed = std::rename(part_.c_str(), name_.c_str()) == 0;
    const int error = errno;
    if (renamed) {
      done_ = true;
      g_part[0] = '\0';
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!renamed) throw Failure{name_ + ": cannot be put in place (" + std::strerror(error) + ")"};
  }

 private:
  void Write() {
    std::string_view rest = pending_;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Failure{part_ + ": cannot be written (" + std::strerror(errno) + ")"};
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    pending_.clear();
  }

  std::string name_;
  std::string part_;
  int fd_ = -1;
  bool done_ = false;
  std::string pending_;
};

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

int Run(const std::string& output, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (SameFile(input, output)) {
      throw Failure{output + ": is one of the inputs; name another output file"};
    }
  }
  // The part file is made with the first line: a refusal of an input leaves nothing.
  struct Lazy : LineSink {
    std::unique_ptr<Output>& target;
    const std::string& name;
    Lazy(std::unique_ptr<Output>& t, const std::string& n) : target(t), name(n) {}
    void Line(std::string_view line) override {
      if (!target) target = std::make_unique<Output>(name);
      target->Line(line);
    }
  };
  std::unique_ptr<Output> file;
  Lazy lazy(file, output);
  const Counts counts = Merge(inputs, lazy);
  if (!file) file = std::make_unique<Output>(output);
  file->Commit();
  std::cout << "files read: " << counts.files << "\n"
            << "records read: " << counts.read << "\n"
            << "duplicates dropped: " << counts.dropped << "\n"
            << "records written: " << counts.written << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << kProgram << " " << KORVANE_VERSION << "\n";
    return 0;
  }
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '-') {
      std::cerr << kProgram << ": unknown option " << a << "\n\n" << kUsage;
      return 2;
    }
  }
  if (args.size() < 2) {
    std::cerr << kUsage;
    return 2;
  }
  CatchSignals();
  try {
    return Run(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const Failure& f) {
    std::cerr << kProgram << ": " << f.message << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return 1;
  }
}
