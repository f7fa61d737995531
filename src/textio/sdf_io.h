// The byte-level halves of the fixed-width transfer: splitting a text file into records
// of W bytes by its line ends, and writing lines through one bounded buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/file_names.h"
#include "core/file_system.h"

namespace korvane::textio {

/// Bytes read or written per file call. Memory stays at W plus this, whatever the file.
inline constexpr std::size_t kSdfChunk = 256 * 1024;
inline constexpr std::string_view kLineEnd = "\r\n";

/// The OS code of a source read that failed after the source raised the failure itself.
inline constexpr int kSourceFailed = -1;

/// Where the bytes of an import come from, in order: a text file, or bytes that another
/// step produces while the import takes them.
class SdfSource {
 public:
  virtual ~SdfSource() = default;
  /// Puts up to n (> 0) next bytes into out. 0 bytes only at the end of the text; not
  /// ok when a read failed (oscode kSourceFailed: the source raised its failure itself).
  virtual IoResult<std::size_t> Read(char* out, std::size_t n) = 0;
  /// The most bytes one Read gives, where the source knows a bound: a reader needs no
  /// larger buffer.
  virtual std::size_t MostPerRead() const { return SIZE_MAX; }
};

/// A text file as a source: its bytes from `from` up to its size less a final byte 26
/// (only that one). A file that shrinks while it is read ends where the reads end.
class SdfFileSource final : public SdfSource {
 public:
  explicit SdfFileSource(File& file, std::uint64_t from = 0) : file_(file), pos_(from) {}
  /// Finds the end of the data. Call once, before the first Read.
  IoStatus Start();
  IoResult<std::size_t> Read(char* out, std::size_t n) override;
  /// Bytes of the data not read yet (after Start).
  std::uint64_t remaining() const { return end_ > pos_ ? end_ - pos_ : 0; }

 private:
  File& file_;
  std::uint64_t pos_;      // file offset of the next read
  std::uint64_t end_ = 0;  // file offset where the data ends
};

/// Splits a text into lines and gives each as a record of exactly `width` bytes: the
/// line's first bytes, padded with blanks, the rest of a longer line skipped.
///
/// Line rules: a line ends at CR LF (with `lf_ends_line`, also at a lone LF); a lone CR
/// is data; the last line needs no line end, and a line end at the very end starts no
/// further line; empty lines are lines. Of a file, a final byte 26 is dropped (only
/// that one); a source given directly delivers the bytes that count.
class SdfLineReader {
 public:
  SdfLineReader(File& file, std::size_t width, bool lf_ends_line, std::size_t chunk = kSdfChunk);
  SdfLineReader(SdfSource& source, std::size_t width, bool lf_ends_line,
                std::size_t chunk = kSdfChunk);

  /// Of a file: finds the end of the data (the size, less a final byte 26). Call once,
  /// first.
  IoStatus Start();
  /// Advances to the next line. value false: no more lines; not ok: a read failed.
  IoResult<bool> Next();
  /// The current record: `width` bytes, valid until the next call of Next.
  std::string_view record() const { return record_; }
  /// Keeps, of every line, the bytes from offset `from` on, at most `limit` of them
  /// (none by default), for a caller that needs a long line whole.
  void KeepFrom(std::size_t from, std::size_t limit) {
    keep_from_ = from;
    keep_limit_ = limit;
  }
  /// The bytes of the current line kept by KeepFrom (empty for a shorter line).
  std::string_view kept() const { return kept_; }
  /// Counts each read as steps of work (one per 100 bytes), so that a line that runs on
  /// for megabytes can still be cancelled while it is read.
  void SetTicker(WorkTicker* ticker) { ticker_ = ticker; }

 private:
  SdfLineReader(std::unique_ptr<SdfFileSource> own, SdfSource* source, std::size_t width,
                bool lf_ends_line, std::size_t chunk);
  IoStatus Refill();
  void Take(const char* bytes, std::size_t n);

  std::unique_ptr<SdfFileSource> own_;  // the source of a reader made on a file
  SdfSource& source_;
  std::size_t width_;
  bool lf_ends_line_;
  std::size_t chunk_;
  // Unread bytes are buf_[head_, tail_); one extra byte holds a CR carried over from
  // the previous read, so that a CR LF split between two reads is still seen. Made at
  // the first read: of a file, no larger than its data needs (the reads stay the same).
  std::unique_ptr<char[]> buf_;
  std::size_t buf_size_ = 0;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  bool ended_ = false;  // the source has no more bytes
  std::string record_;
  std::size_t taken_ = 0;  // bytes of the current line in record_
  std::size_t length_ = 0;  // bytes of the current line so far
  std::size_t keep_from_ = 0;
  std::size_t keep_limit_ = 0;
  std::string kept_;
  WorkTicker* ticker_ = nullptr;
};

/// Appends lines to a new file through a buffer of about `capacity` bytes, so each
/// file call carries many lines. A failed write is returned by the call that made it.
class SdfWriter {
 public:
  explicit SdfWriter(File& file, std::size_t capacity = kSdfChunk);

  /// Adds bytes; writes the buffer once it holds `capacity` bytes or more.
  IoStatus Add(std::string_view bytes);
  /// Writes what the buffer holds.
  IoStatus Flush();
  /// Bytes handed to the file so far.
  std::uint64_t written() const { return pos_; }

 private:
  File& file_;
  std::size_t capacity_;
  std::string buf_;
  std::uint64_t pos_ = 0;
};

}  // namespace korvane::textio
