// A small run for the textio tests: memory files, an error system whose handler answers
// from a script and keeps every record, and a file system wrapper that fails on demand.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"

namespace korvane::textio::test {

/// Keeps what reaches the standard error stream.
class StringStream final : public ErrorStream {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

/// Answers each record with the next scripted answer; once the script is used up it
/// quits (throws RunEnd) after keeping the Quit report.
class ScriptedHandler final : public ErrorHandler {
 public:
  HandlerAnswer Handle(ErrorSystem& errors, ErrorRecord& error) override {
    records.push_back(error);
    if (before_answer) before_answer();
    if (answers.empty()) {
      quit_report = errors.QuitReport(error);
      throw RunEnd{1};
    }
    HandlerAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<HandlerAnswer> answers;
  std::vector<ErrorRecord> records;
  std::string quit_report;
  std::function<void()> before_answer;  ///< runs before each answer (e.g. to fix a file)
};

enum class Op { kOpen, kRead, kWrite, kTruncate, kSize, kClose };

/// Wraps a file system and fails chosen calls: the n-th call of a kind (counted from 1)
/// fails with `oscode`, once (transient) or from then on (persistent).
class FailingFileSystem final : public FileSystem {
 public:
  explicit FailingFileSystem(FileSystem& base) : base_(base) {}

  /// Calls are counted from this moment on; only calls on the file `name` count when
  /// it is given.
  void FailNth(Op op, int n, int oscode, bool persistent = false, std::string name = {}) {
    faults_.push_back({op, n, oscode, persistent, std::move(name), 0});
  }
  int faults_fired() const { return fired_; }
  /// Makes a create open an existing file as it is, so a handle can stand before data.
  bool create_keeps_contents = false;

  /// Counts a call of `op` on `name`; the OS code to fail it with, or 0.
  int Check(Op op, std::string_view name) {
    int code = 0;
    for (Fault& f : faults_) {
      if (f.op != op || (!f.name.empty() && f.name != name)) continue;
      ++f.count;
      if (code == 0 && (f.count == f.n || (f.persistent && f.count > f.n))) code = f.oscode;
    }
    if (code != 0) ++fired_;
    return code;
  }

  IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) override;
  IoStatus Remove(std::string_view name) override { return base_.Remove(name); }
  bool Exists(std::string_view name) override { return base_.Exists(name); }

 private:
  struct Fault {
    Op op;
    int n;
    int oscode;
    bool persistent;
    std::string name;
    int count;
  };
  FileSystem& base_;
  std::vector<Fault> faults_;
  int fired_ = 0;
};

class FailingFile final : public File {
 public:
  FailingFile(FailingFileSystem& fs, std::string name, std::unique_ptr<File> base)
      : fs_(fs), name_(std::move(name)), base_(std::move(base)) {}
  IoResult<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (int code = fs_.Check(Op::kRead, name_)) return {0, code};
    return base_->ReadAt(offset, buffer, n);
  }
  IoResult<std::size_t> WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (int code = fs_.Check(Op::kWrite, name_)) {
      // A failed write lands half of its bytes, as a full disk does.
      std::size_t half = n / 2;
      if (half > 0) base_->WriteAt(offset, data, half);
      return {half, code};
    }
    return base_->WriteAt(offset, data, n);
  }
  IoResult<std::uint64_t> Size() override {
    if (int code = fs_.Check(Op::kSize, name_)) return {0, code};
    return base_->Size();
  }
  IoStatus Truncate(std::uint64_t size) override {
    if (int code = fs_.Check(Op::kTruncate, name_)) return {code};
    return base_->Truncate(size);
  }
  IoStatus Close() override {
    if (!base_) return {kOsAccessDenied};
    IoStatus st = base_->Close();
    base_.reset();
    if (int code = fs_.Check(Op::kClose, name_)) return {code};
    return st;
  }

 private:
  FailingFileSystem& fs_;
  std::string name_;
  std::unique_ptr<File> base_;
};

inline IoResult<std::unique_ptr<File>> FailingFileSystem::Open(std::string_view name,
                                                               OpenMode mode) {
  if (int code = Check(Op::kOpen, name)) return {nullptr, code};
  if (create_keeps_contents && mode == OpenMode::kCreateExclusive && base_.Exists(name)) {
    mode = OpenMode::kReadWriteExclusive;
  }
  IoResult<std::unique_ptr<File>> r = base_.Open(name, mode);
  if (!r.ok()) return r;
  return {std::make_unique<FailingFile>(*this, std::string(name), std::move(r.value)), 0};
}

/// Everything one run needs, over a memory disk seen through a failing wrapper.
struct TestRun {
  TestRun() : errors(err, fs, clock), ctx{fs, clock, errors, settings} {
    errors.SetHandler(&handler);
  }
  MemoryFileSystem disk;
  FailingFileSystem fs{disk};
  FixedClock clock{LocalTime{}};
  StringStream err;
  ErrorSystem errors;
  Settings settings;
  Context ctx;
  ScriptedHandler handler;
};

}  // namespace korvane::textio::test
