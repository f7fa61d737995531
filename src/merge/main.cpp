// korvane-merge: merges downloads of one kind into one that korvane reads.
//
//   korvane-merge OUTPUT INPUT...
//   korvane-merge --help | --version
//
// Every input is a PubMed MEDLINE file or PubMed XML (gzip-compressed or not), or every
// input a Web of Knowledge export. A record whose PMID (PubMed) or UT (Web of Knowledge)
// came before is dropped. The merged download is written with CR LF line ends to a part
// file of this run's own (OUTPUT.<pid>.part, a new name, never written through a link)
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

#include <unistd.h>

#include "merge/merge.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

using namespace korvane::merge;
namespace fs = std::filesystem;

constexpr const char* kProgram = "korvane-merge";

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
// is renamed or removed. The handlers use nothing but it and async-signal-safe calls.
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

// A name for this run's own part file beside OUTPUT, under which nothing stands; noted
// for the signal handlers before the file is made.
std::string PartName(korvane::FileSystem& fs, const std::string& output) {
  for (int round = 0;; ++round) {
    std::string part = output + "." + std::to_string(::getpid()) +
                       (round != 0 ? "-" + std::to_string(round) : "") + ".part";
    if (part.size() >= sizeof g_part) throw Failure{output + ": the name is too long"};
    if (fs.Exists(part) && round < 64) continue;
    std::memcpy(g_part, part.c_str(), part.size() + 1);
    return part;
  }
}

// Renames the part file with the signals held back, so that a signal finds either the
// part file to remove or the whole output in place.
void CommitHoldingSignals(PartFile& file) {
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  try {
    file.Commit();
  } catch (...) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  g_part[0] = '\0';
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The part file is made with the first line: a refusal of an input leaves nothing.
class LazyOutput : public LineSink {
 public:
  LazyOutput(korvane::FileSystem& fs, std::string output) : fs_(fs), output_(std::move(output)) {}
  ~LazyOutput() override {
    file_.reset();
    g_part[0] = '\0';
  }
  void Line(std::string_view line) override { Open().Line(line); }
  PartFile& Open() {
    if (!file_) file_ = std::make_unique<PartFile>(fs_, output_, PartName(fs_, output_));
    return *file_;
  }

 private:
  korvane::FileSystem& fs_;
  std::string output_;
  std::unique_ptr<PartFile> file_;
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
  korvane::PosixFileSystem fs;
  LazyOutput out(fs, output);
  const Counts counts = Merge(inputs, out);
  CommitHoldingSignals(out.Open());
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
