// Fault injection over any FileSystem.
#include "support/faulty_file_system.h"

namespace korvane {
namespace {

int DefaultCode(FileOp op) {
  switch (op) {
    case FileOp::kWrite:
      return kOsDiskFull;
    case FileOp::kRead:
      return FaultyFileSystem::kReadFault;
    default:
      return kOsAccessDenied;
  }
}

class FaultyFile final : public File {
 public:
  FaultyFile(std::unique_ptr<File> base, std::shared_ptr<FaultyFileSystem::State> state,
             std::string_view name)
      : base_(std::move(base)), state_(std::move(state)), name_(name) {}

  IoResult<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    int code = 0;
    if (state_->Fail(FileOp::kRead, code, name_)) return {0, code};
    return base_->ReadAt(offset, buffer, n);
  }

  IoResult<std::size_t> WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    int code = 0;
    if (state_->Fail(FileOp::kWrite, code, name_)) {
      // Part of the bytes land, as when a disk fills up during the write.
      const std::size_t half = n / 2;
      if (half > 0) base_->WriteAt(offset, data, half);
      return {half, code};
    }
    return base_->WriteAt(offset, data, n);
  }

  IoResult<std::uint64_t> Size() override {
    int code = 0;
    if (state_->Fail(FileOp::kSize, code, name_)) return {0, code};
    return base_->Size();
  }

  IoStatus Truncate(std::uint64_t size) override {
    int code = 0;
    if (state_->Fail(FileOp::kTruncate, code, name_)) return {code};
    return base_->Truncate(size);
  }

  IoStatus Close() override { return base_->Close(); }
  std::optional<FileStamp> Stamp() override { return base_->Stamp(); }

 private:
  std::unique_ptr<File> base_;
  std::shared_ptr<FaultyFileSystem::State> state_;
  std::string name_;
};

}  // namespace

bool FaultyFileSystem::State::Fail(FileOp kind, int& code, std::string_view name) {
  ++calls[static_cast<std::size_t>(kind)];
  ++calls[static_cast<std::size_t>(FileOp::kAny)];
  if (!armed || (op != FileOp::kAny && op != kind)) return false;
  if (!spared.empty() && name == spared) return false;
  ++seen;
  if (seen == nth || (persistent && seen > nth)) {
    ++fired;
    code = oscode != 0 ? oscode : DefaultCode(kind);
    return true;
  }
  return false;
}

FaultyFileSystem::FaultyFileSystem(FileSystem& base)
    : base_(base), state_(std::make_shared<State>()) {}

void FaultyFileSystem::FailNth(FileOp op, int n, bool persistent, int oscode) {
  state_->armed = true;
  state_->op = op;
  state_->nth = n;
  state_->persistent = persistent;
  state_->oscode = oscode;
  state_->seen = 0;
}

void FaultyFileSystem::Disarm() { state_->armed = false; }

IoResult<std::unique_ptr<File>> FaultyFileSystem::Open(std::string_view name, OpenMode mode) {
  int code = 0;
  if (state_->Fail(FileOp::kOpen, code, name)) return {nullptr, code};
  IoResult<std::unique_ptr<File>> r = base_.Open(name, mode);
  if (!r.ok()) return r;
  return {std::make_unique<FaultyFile>(std::move(r.value), state_, name), 0};
}

IoStatus FaultyFileSystem::Remove(std::string_view name) {
  int code = 0;
  if (state_->Fail(FileOp::kRemove, code, name)) return {code};
  return base_.Remove(name);
}

IoStatus FaultyFileSystem::Rename(std::string_view from, std::string_view to) {
  int code = 0;
  if (state_->Fail(FileOp::kRename, code, from)) return {code};
  return base_.Rename(from, to);
}

}  // namespace korvane
