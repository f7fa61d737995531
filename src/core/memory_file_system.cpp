// Files held in memory with the real contract: sizes, short reads at the end, refused
// opens (2) and exclusive holds (32). Used by batch-free tests and fault injection.
#include <algorithm>
#include <cstring>

#include "file_system.h"

namespace korvane {
namespace {

class MemoryFile final : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, OpenMode mode)
      : node_(std::move(node)), mode_(mode) {}
  ~MemoryFile() override { Close(); }

  IoResult<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (!node_) return {0, kOsAccessDenied};
    const std::string& bytes = node_->bytes;
    if (offset >= bytes.size()) return {0, 0};
    std::size_t got = std::min<std::uint64_t>(n, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, got);
    return {got, 0};
  }

  IoResult<std::size_t> WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (!node_ || ReadOnly()) return {0, kOsAccessDenied};
    std::string& bytes = node_->bytes;
    if (offset == bytes.size()) {
      bytes.append(static_cast<const char*>(data), n);  // the usual write: at the end
    } else {
      if (bytes.size() < offset + n) bytes.resize(offset + n, '\0');
      std::memcpy(bytes.data() + offset, data, n);
    }
    ++node_->changes;
    return {n, 0};
  }

  IoResult<std::uint64_t> Size() override {
    if (!node_) return {0, kOsAccessDenied};
    return {node_->bytes.size(), 0};
  }

  IoStatus Truncate(std::uint64_t size) override {
    if (!node_ || ReadOnly()) return {kOsAccessDenied};
    node_->bytes.resize(size, '\0');
    ++node_->changes;
    return {};
  }

  std::optional<FileStamp> Stamp() override {
    if (!node_) return std::nullopt;
    return FileStamp{0, node_->id, node_->bytes.size(), node_->changes, 0};
  }

  IoStatus Close() override {
    if (!node_) return {kOsAccessDenied};
    if (ReadOnly()) --node_->readers;
    if (mode_ == OpenMode::kReadWriteExclusive || mode_ == OpenMode::kCreateExclusive) {
      node_->exclusive = false;
    }
    node_.reset();
    return {};
  }

 private:
  bool ReadOnly() const {
    return mode_ == OpenMode::kReadShared || mode_ == OpenMode::kReadDenyWrite;
  }

  std::shared_ptr<MemoryFileSystem::Node> node_;
  OpenMode mode_;
};

}  // namespace

IoResult<std::unique_ptr<File>> MemoryFileSystem::Open(std::string_view name, OpenMode mode) {
  auto it = files_.find(name);
  std::shared_ptr<Node> node = it == files_.end() ? nullptr : it->second;
  switch (mode) {
    case OpenMode::kReadShared:
    case OpenMode::kReadDenyWrite:
      if (!node) return {nullptr, kOsNotFound};
      if (node->exclusive) return {nullptr, kOsSharingViolation};
      ++node->readers;
      break;
    case OpenMode::kReadWriteExclusive:
      if (!node) return {nullptr, kOsNotFound};
      if (node->exclusive || node->readers > 0) return {nullptr, kOsSharingViolation};
      node->exclusive = true;
      break;
    case OpenMode::kCreateExclusive:
      if (node && (node->exclusive || node->readers > 0)) return {nullptr, kOsSharingViolation};
      if (!node) {
        node = std::make_shared<Node>();
        node->id = next_id_++;
        files_.emplace(std::string(name), node);
      }
      node->bytes.clear();
      ++node->changes;
      node->exclusive = true;
      break;
    case OpenMode::kAppendOrCreate:
      if (node && node->exclusive) return {nullptr, kOsSharingViolation};
      if (!node) {
        node = std::make_shared<Node>();
        node->id = next_id_++;
        files_.emplace(std::string(name), node);
      }
      break;
  }
  return {std::make_unique<MemoryFile>(node, mode), 0};
}

IoStatus MemoryFileSystem::Remove(std::string_view name) {
  auto it = files_.find(name);
  if (it == files_.end()) return {kOsNotFound};
  files_.erase(it);
  return {};
}

bool MemoryFileSystem::Exists(std::string_view name) { return files_.find(name) != files_.end(); }

void MemoryFileSystem::SetFile(std::string_view name, std::string bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  node->id = next_id_++;
  files_[std::string(name)] = node;
}

std::string MemoryFileSystem::Contents(std::string_view name) const {
  auto it = files_.find(name);
  return it == files_.end() ? std::string() : it->second->bytes;
}

}  // namespace korvane
