// korvane-merge: merges downloads of one kind into one that korvane reads.
//
//   korvane-merge OUTPUT INPUT...
//   korvane-merge --help | --version
//
// Every input is a PubMed MEDLINE file (lines ended by CR LF or LF) or a Web of
// Knowledge export (with or without byte-order mark, FN/VR/EF lines), all of one kind.
// A record whose PMID (PubMed) or UT (Web of Knowledge) was taken from an earlier input
// or earlier in the same one is dropped. The merged download is written with CR LF line
// ends to OUTPUT.part, created anew (never through a link), and renamed to OUTPUT when
// it is complete; no input is ever written.
// Exit codes: 0 done, 1 an input that cannot be read, is empty or of another kind, or
// an output that cannot be written, 2 wrong arguments.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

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
    "PubMed MEDLINE files, or Web of Knowledge exports, all of one kind. A record\n"
    "whose PMID (PubMed) or UT (Web of Knowledge) came before is left out. OUTPUT is\n"
    "written with CR LF line ends; it must not be one of the inputs.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

const char* KindName(Kind kind) {
  return kind == Kind::kPubMed ? "a PubMed MEDLINE file" : "a Web of Knowledge export";
}

struct Failure {
  std::string message;
};

// The lines of one input, read in pieces: each without its LF and a CR before it.
class LineReader {
 public:
  explicit LineReader(const std::string& name) : name_(name), in_(name, std::ios::binary) {
    if (!in_) throw Failure{name + ": cannot be read (" + std::strerror(errno) + ")"};
    std::error_code ec;
    if (fs::is_directory(name, ec)) throw Failure{name + ": cannot be read (a folder)"};
  }
  bool Next(std::string& line) {
    if (!std::getline(in_, line)) {
      if (in_.bad()) throw Failure{name_ + ": cannot be read (a read failed)"};
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  std::string name_;
  std::ifstream in_;
};

// The kind of an input from its first line that is not empty.
Kind InputKind(const std::string& name) {
  LineReader reader(name);
  std::string line;
  bool any = false;
  while (reader.Next(line)) {
    any = true;
    std::string_view text = line;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
    const Kind kind = KindOf(text);
    if (kind == Kind::kUnknown) {
      throw Failure{name + ": neither a PubMed MEDLINE file nor a Web of Knowledge export"};
    }
    return kind;
  }
  throw Failure{name + (any ? ": holds no records" : ": is empty")};
}

// The merged file, created anew as OUTPUT.part (an old one, or a link of that name, is
// removed first, never followed) and renamed to OUTPUT when complete.
class Output {
 public:
  explicit Output(std::string name) : name_(std::move(name)), part_(name_ + ".part") {
    std::error_code ec;
    fs::remove(part_, ec);
#ifdef _WIN32
    fd_ = _open(part_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd_ = open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
    if (fd_ < 0) throw Failure{part_ + ": cannot be created (" + std::strerror(errno) + ")"};
  }
  ~Output() {
    if (fd_ >= 0) Close();
    if (!done_) {
      std::error_code ec;
      fs::remove(part_, ec);
    }
  }
  void Line(std::string_view line) {
    pending_.append(line);
    pending_.append("\r\n");
    if (pending_.size() >= kPiece) Write();
  }
  void Commit() {
    Write();
    if (Close() != 0) throw Failure{part_ + ": cannot be written (" + std::strerror(errno) + ")"};
    std::error_code ec;
    fs::rename(part_, name_, ec);
    if (ec) throw Failure{name_ + ": cannot be put in place (" + ec.message() + ")"};
    done_ = true;
  }

 private:
  void Write() {
    std::string_view rest = pending_;
    while (!rest.empty()) {
#ifdef _WIN32
      const int n = _write(fd_, rest.data(), static_cast<unsigned>(rest.size()));
#else
      const ssize_t n = write(fd_, rest.data(), rest.size());
#endif
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Failure{part_ + ": cannot be written (" + std::strerror(errno) + ")"};
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    pending_.clear();
  }
  int Close() {
#ifdef _WIN32
    const int rc = _close(fd_);
#else
    const int rc = close(fd_);
#endif
    fd_ = -1;
    return rc;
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

int Merge(const std::string& output, const std::vector<std::string>& inputs) {
  // Every input is looked at before anything is written.
  Kind kind = Kind::kUnknown;
  for (const std::string& input : inputs) {
    if (SameFile(input, output) || SameFile(input, output + ".part")) {
      throw Failure{output + ": is one of the inputs; name another output file"};
    }
    const Kind k = InputKind(input);
    if (kind == Kind::kUnknown) kind = k;
    if (k != kind) {
      throw Failure{input + ": is " + KindName(k) + ", the files before it " +
                    (kind == Kind::kPubMed ? "PubMed MEDLINE files" : "Web of Knowledge exports") +
                    "; merge downloads of one kind"};
    }
  }

  std::unordered_set<std::string> taken;
  std::int64_t read = 0, dropped = 0, written = 0;
  Output out(output);
  bool header_written = kind == Kind::kPubMed;
  RecordSplitter* splitter_ptr = nullptr;
  RecordSplitter splitter(kind, [&](const std::string& key, const std::vector<std::string>& lines) {
    ++read;
    if (!key.empty() && !taken.insert(key).second) {
      ++dropped;
      return;
    }
    if (!header_written) {
      for (const std::string& line : splitter_ptr->header()) out.Line(line);
      header_written = true;
    }
    if (kind == Kind::kPubMed) out.Line("");
    for (const std::string& line : lines) out.Line(line);
    if (kind == Kind::kWebOfKnowledge) out.Line("");
    ++written;
  });
  splitter_ptr = &splitter;
  for (const std::string& input : inputs) {
    LineReader reader(input);
    std::string line;
    const std::int64_t before = read;
    while (reader.Next(line)) splitter.Line(line);
    splitter.End();
    if (read == before) throw Failure{input + ": holds no records"};
  }
  if (kind == Kind::kWebOfKnowledge) {
    if (!header_written) {
      for (const std::string& line : splitter.header()) out.Line(line);
    }
    out.Line("EF");
  }
  out.Commit();
  std::cout << "files read: " << inputs.size() << "\n"
            << "records read: " << read << "\n"
            << "duplicates dropped: " << dropped << "\n"
            << "records written: " << written << "\n";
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
  try {
    return Merge(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const Failure& f) {
    std::cerr << kProgram << ": " << f.message << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return 1;
  }
}
