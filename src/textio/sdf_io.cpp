// Line splitting and buffered line writing for the fixed-width transfer.
#include "textio/sdf_io.h"

#include <algorithm>
#include <cstring>

namespace korvane::textio {

IoStatus SdfFileSource::Start() {
  IoResult<std::uint64_t> size = file_.Size();
  if (!size.ok()) return {size.oscode};
  end_ = size.value;
  if (end_ > 0) {
    char last = 0;
    IoResult<std::size_t> got = file_.ReadAt(end_ - 1, &last, 1);
    if (!got.ok()) return {got.oscode};
    if (got.value == 1 && last == kEndOfFile) --end_;
  }
  return {};
}

IoResult<std::size_t> SdfFileSource::Read(char* out, std::size_t n) {
  if (pos_ >= end_) return {0};
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
  IoResult<std::size_t> got = file_.ReadAt(pos_, out, want);
  if (!got.ok()) return {0, got.oscode};
  const std::size_t taken = std::min(got.value, want);
  pos_ += taken;
  // A file that shrank since Start ends where the reads end.
  if (taken < want) end_ = pos_;
  return {taken};
}

SdfLineReader::SdfLineReader(File& file, std::size_t width, bool lf_ends_line, std::size_t chunk)
    : SdfLineReader(std::make_unique<SdfFileSource>(file), nullptr, width, lf_ends_line, chunk) {}

SdfLineReader::SdfLineReader(SdfSource& source, std::size_t width, bool lf_ends_line,
                             std::size_t chunk)
    : SdfLineReader(nullptr, &source, width, lf_ends_line, chunk) {}

SdfLineReader::SdfLineReader(std::unique_ptr<SdfFileSource> own, SdfSource* source,
                             std::size_t width, bool lf_ends_line, std::size_t chunk)
    : own_(std::move(own)),
      source_(source != nullptr ? *source : *own_),
      width_(width),
      lf_ends_line_(lf_ends_line),
      chunk_(chunk == 0 ? 1 : chunk),
      record_(width, ' ') {}

IoStatus SdfLineReader::Start() { return own_ ? own_->Start() : IoStatus{}; }

IoStatus SdfLineReader::Refill() {
  if (!buf_) {
    // A file's data that is shorter than a chunk is read whole by the first read anyway.
    // A source that gives at most so many bytes per read needs no more room either.
    buf_size_ = std::min(chunk_, source_.MostPerRead()) + 1;
    if (own_) buf_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, own_->remaining())) + 1;
    buf_ = std::make_unique_for_overwrite<char[]>(buf_size_);
  }
  // At most the one carried CR is kept; everything before head_ is consumed.
  const std::size_t keep = tail_ - head_;
  if (keep > 0 && head_ > 0) std::memmove(buf_.get(), buf_.get() + head_, keep);
  head_ = 0;
  tail_ = keep;
  if (ended_) return {};
  IoResult<std::size_t> got = source_.Read(buf_.get() + keep, buf_size_ - keep);
  if (!got.ok()) return {got.oscode};
  if (got.value == 0) ended_ = true;
  tail_ += std::min(got.value, buf_size_ - keep);
  if (ticker_ != nullptr) ticker_->Step(static_cast<std::uint32_t>(got.value / 100 + 1));
  return {};
}

void SdfLineReader::Take(const char* bytes, std::size_t n) {
  const std::size_t fit = std::min(n, width_ - taken_);
  if (fit > 0) std::memcpy(record_.data() + taken_, bytes, fit);
  taken_ += fit;
  if (keep_limit_ > 0) {
    const std::size_t from = std::max(length_, keep_from_);
    const std::size_t to = std::min(length_ + n, keep_from_ + keep_limit_);
    if (to > from) kept_.append(bytes + (from - length_), to - from);
  }
  length_ += n;
}

IoResult<bool> SdfLineReader::Next() {
  while (head_ == tail_) {
    if (ended_) return {false};
    if (IoStatus st = Refill(); !st.ok()) return {false, st.oscode};
  }
  taken_ = 0;
  length_ = 0;
  kept_.clear();
  for (;;) {
    const char* data = buf_.get();
    // Find the first LF that ends the line: any LF in the LF mode, else only one right
    // after a CR of this line. An LF at head_ never follows a CR of the same line: a CR
    // at the end of a read is carried to the front of the next one.
    std::size_t scan = head_;
    std::size_t line_feed = tail_;
    while (scan < tail_) {
      const void* hit = std::memchr(data + scan, '\n', tail_ - scan);
      if (hit == nullptr) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      if (lf_ends_line_ || (at > head_ && data[at - 1] == '\r')) {
        line_feed = at;
        break;
      }
      scan = at + 1;
    }
    if (line_feed < tail_) {
      const bool after_cr = line_feed > head_ && data[line_feed - 1] == '\r';
      Take(data + head_, line_feed - (after_cr ? 1 : 0) - head_);
      head_ = line_feed + 1;
      break;
    }
    // No line end among the bytes at hand: take them, except a last CR that the next
    // read may pair with an LF.
    const bool more = !ended_;
    std::size_t usable = tail_;
    if (more && usable > head_ && data[usable - 1] == '\r') --usable;
    Take(data + head_, usable - head_);
    head_ = usable;
    if (!more) break;
    if (IoStatus st = Refill(); !st.ok()) return {false, st.oscode};
  }
  if (taken_ < width_) std::memset(record_.data() + taken_, ' ', width_ - taken_);
  return {true};
}

SdfWriter::SdfWriter(File& file, std::size_t capacity)
    : file_(file), capacity_(capacity == 0 ? 1 : capacity) {
  buf_.reserve(capacity_);
}

IoStatus SdfWriter::Add(std::string_view bytes) {
  buf_.append(bytes);
  if (buf_.size() >= capacity_) return Flush();
  return {};
}

IoStatus SdfWriter::Flush() {
  if (buf_.empty()) return {};
  IoResult<std::size_t> put = file_.WriteAt(pos_, buf_.data(), buf_.size());
  if (!put.ok()) return {put.oscode};
  pos_ += buf_.size();
  buf_.clear();
  return {};
}

}  // namespace korvane::textio
