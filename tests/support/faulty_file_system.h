// A FileSystem wrapper that fails the n-th call of a kind (a refused open, a short write
// as on a full disk, a read error), once or from then on, for fault-loop tests.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/file_system.h"

namespace korvane {

enum class FileOp {
  kOpen,      ///< Open is refused
  kRead,      ///< ReadAt fails without reading
  kWrite,     ///< WriteAt writes the first half of the bytes, then reports disk full
  kTruncate,  ///< Truncate fails
  kSize,      ///< Size fails
  kRemove,    ///< Remove fails
  kRename,    ///< Rename fails, changing nothing
  kAny,       ///< any of the above, counted together
};

class FaultyFileSystem final : public FileSystem {
 public:
  /// OS codes given by default: open, remove and rename 5 (access denied), write 112
  /// (disk full), read 30 (read fault), truncate and size 5.
  static constexpr int kReadFault = 30;

  explicit FaultyFileSystem(FileSystem& base);

  /// Arms one fault: the n-th call (from 1, counted from now) of kind `op` fails; with
  /// `persistent` every later call of that kind fails as well. oscode 0 uses the default.
  void FailNth(FileOp op, int n, bool persistent = false, int oscode = 0);
  /// Calls about the file `name` never fail (they are still counted), e.g. the log file
  /// that reports the faults.
  void Spare(std::string name) { state_->spared = std::move(name); }
  /// Disarms the fault; counters stay.
  void Disarm();
  /// Number of calls that were made to fail.
  int faults_fired() const { return state_->fired; }
  /// Calls of a kind seen since construction (kAny: all of them).
  int calls(FileOp op) const { return state_->calls[static_cast<std::size_t>(op)]; }

  IoResult<std::unique_ptr<File>> Open(std::string_view name, OpenMode mode) override;
  IoStatus Remove(std::string_view name) override;
  IoStatus Rename(std::string_view from, std::string_view to) override;
  bool Exists(std::string_view name) override { return base_.Exists(name); }
  IoStatus HoldFolder() override { return base_.HoldFolder(); }
  void ReleaseFolder() override { base_.ReleaseFolder(); }

  struct State {
    bool armed = false;
    FileOp op = FileOp::kAny;
    int nth = 0;
    bool persistent = false;
    int oscode = 0;
    std::string spared;  // a file faults never fire on, or empty
    int seen = 0;        // matching calls since FailNth
    int fired = 0;
    std::array<int, 8> calls{};
    /// Counts the call and tells whether it must fail; `code` gets the OS code.
    bool Fail(FileOp kind, int& code, std::string_view name);
  };

 private:
  FileSystem& base_;
  std::shared_ptr<State> state_;
};

}  // namespace korvane
