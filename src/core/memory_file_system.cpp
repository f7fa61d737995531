// Files held in memory with the real contract: sizes, short reads at the end, refused
// opens (2) and exclusive holds (32). Used by batch-free tests and fault injection.
#include <algorithm>
#include <cstring>

#include "file_system.h"

namespace korvane {
namespace {

constexpr std::size_t kBlockBytes = MemoryFileSystem::Bytes::kBlockBytes;

// Calls visit(bytes, n) for the spans of the blocks that hold [offset, offset + n), in
// order; the room must be there.
template <typename Blocks, typename Visit>
void ForEachSpan(Blocks& blocks, std::uint64_t offset, std::size_t n, Visit visit) {
  while (n > 0) {
    const std::size_t at = static_cast<std::size_t>(offset % kBlockBytes);
    const std::size_t take = std::min(n, kBlockBytes - at);
    visit(blocks[static_cast<std::size_t>(offset / kBlockBytes)].get() + at, take);
    offset += take;
    n -= take;
  }
}

}  // namespace

std::uint64_t MemoryFileSystem::Bytes::Capacity() const {
  if (blocks_.size() == 1) return first_capacity_;
  return static_cast<std::uint64_t>(blocks_.size()) * kBlockBytes;
}

void MemoryFileSystem::Bytes::Reserve(std::uint64_t end) {
  if (end <= Capacity()) return;
  // The one block of a small file grows by doubling; a larger file has whole blocks.
  const std::size_t first = end <= kBlockBytes
                                ? std::max({static_cast<std::size_t>(end), std::size_t{64},
                                            std::min(kBlockBytes, 2 * first_capacity_)})
                                : kBlockBytes;
  if (blocks_.size() <= 1 && first > first_capacity_) {
    auto grown = std::make_unique_for_overwrite<char[]>(first);
    if (!blocks_.empty()) {
      std::memcpy(grown.get(), blocks_[0].get(), static_cast<std::size_t>(size_));
    }
    blocks_.clear();
    blocks_.push_back(std::move(grown));
    first_capacity_ = first;
  }
  while (Capacity() < end) blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
}

void MemoryFileSystem::Bytes::Read(std::uint64_t offset, char* out, std::size_t n) const {
  ForEachSpan(blocks_, offset, n, [&](const char* bytes, std::size_t take) {
    std::memcpy(out, bytes, take);
    out += take;
  });
}

void MemoryFileSystem::Bytes::Write(std::uint64_t offset, const char* data, std::size_t n) {
  if (offset > size_) Resize(offset);
  Reserve(offset + n);
  ForEachSpan(blocks_, offset, n, [&](char* bytes, std::size_t take) {
    std::memcpy(bytes, data, take);
    data += take;
  });
  size_ = std::max(size_, offset + n);
}

void MemoryFileSystem::Bytes::Resize(std::uint64_t size) {
  if (size > size_) {
    Reserve(size);
    ForEachSpan(blocks_, size_, static_cast<std::size_t>(size - size_),
                [](char* bytes, std::size_t take) { std::memset(bytes, 0, take); });
  } else if (size == 0) {
    blocks_.clear();
    first_capacity_ = 0;
  } else if (blocks_.size() > 1) {
    // Blocks wholly past the new end go; a block that stays alone is a whole one.
    blocks_.resize(static_cast<std::size_t>((size + kBlockBytes - 1) / kBlockBytes));
    first_capacity_ = kBlockBytes;
  }
  size_ = size;
}

std::string MemoryFileSystem::Bytes::String() const {
  std::string out(static_cast<std::size_t>(size_), '\0');
  Read(0, out.data(), out.size());
  return out;
}

namespace {

class MemoryFile final : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, OpenMode mode)
      : node_(std::move(node)), mode_(mode) {}
  ~MemoryFile() override { Close(); }

  IoResult<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (!node_) return {0, kOsAccessDenied};
    const MemoryFileSystem::Bytes& bytes = node_->bytes;
    if (offset >= bytes.size()) return {0, 0};
    std::size_t got = std::min<std::uint64_t>(n, bytes.size() - offset);
    bytes.Read(offset, static_cast<char*>(buffer), got);
    return {got, 0};
  }

  IoResult<std::size_t> WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (!node_ || ReadOnly()) return {0, kOsAccessDenied};
    node_->bytes.Write(offset, static_cast<const char*>(data), n);
    ++node_->changes;
    return {n, 0};
  }

  IoResult<std::uint64_t> Size() override {
    if (!node_) return {0, kOsAccessDenied};
    return {node_->bytes.size(), 0};
  }

  IoStatus Truncate(std::uint64_t size) override {
    if (!node_ || ReadOnly()) return {kOsAccessDenied};
    node_->bytes.Resize(size);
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
      node->bytes.Resize(0);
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

IoStatus MemoryFileSystem::Rename(std::string_view from, std::string_view to) {
  auto it = files_.find(from);
  if (it == files_.end()) return {kOsNotFound};
  if (from == to) return {};
  std::shared_ptr<Node> node = it->second;
  files_.erase(it);
  files_[std::string(to)] = std::move(node);
  return {};
}

bool MemoryFileSystem::Exists(std::string_view name) { return files_.find(name) != files_.end(); }

void MemoryFileSystem::SetFile(std::string_view name, std::string bytes) {
  auto node = std::make_shared<Node>();
  node->bytes.Write(0, bytes.data(), bytes.size());
  node->id = next_id_++;
  files_[std::string(name)] = node;
}

std::string MemoryFileSystem::Contents(std::string_view name) const {
  auto it = files_.find(name);
  return it == files_.end() ? std::string() : it->second->bytes.String();
}

}  // namespace korvane
