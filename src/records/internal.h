// What the readers of the records library share inside it: the byte stream of one file
// (decompressed when it is gzip data) and the readers of each format.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace korvane::records::internal {

/// The bytes of one opened file, inflated on the way when it begins with the gzip
/// magic (members one after the other are read as one stream). Throws RecordError.
class ByteSource {
 public:
  explicit ByteSource(const std::string& path);
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  /// Up to `size` bytes of the text into `out`; 0 at its end.
  std::size_t Read(char* out, std::size_t size);

  const std::string& path() const { return path_; }
  bool compressed() const { return gzip_; }
  bool regular() const { return regular_; }
  /// Bytes of text handed out so far.
  std::uint64_t offset() const { return offset_; }
  [[noreturn]] void Fail(const std::string& message) const;

 private:
  std::size_t ReadRaw(char* out, std::size_t size);
  bool FillInput();
  std::size_t Inflate(char* out, std::size_t size);

  std::string path_;
  int fd_ = -1;
  bool regular_ = false;
  bool gzip_ = false;
  bool raw_end_ = false;
  bool member_end_ = false;
  std::uint64_t raw_offset_ = 0;
  std::uint64_t offset_ = 0;
  z_stream z_{};
  std::vector<unsigned char> input_;
};

/// The chunks of a file's text: first the head that format detection read, then the
/// rest straight from the source.
class Chunks {
 public:
  Chunks(ByteSource& source, std::string_view head) : source_(source), head_(head) {}
  /// The next piece of text in `buffer` (or the head); empty at the end.
  std::string_view Next(std::vector<char>& buffer) {
    if (!head_.empty()) {
      std::string_view h = head_;
      head_ = {};
      return h;
    }
    const std::size_t n = source_.Read(buffer.data(), buffer.size());
    return {buffer.data(), n};
  }
  /// The head alone, once (empty after it was taken).
  std::string_view TakeHead() {
    std::string_view h = head_;
    head_ = {};
    return h;
  }
  ByteSource& source() { return source_; }

 private:
  ByteSource& source_;
  std::string_view head_;
};

/// Headings reused from record to record, so that their strings keep their room.
class HeadingPool {
 public:
  void Recycle(std::vector<Heading>& headings);
  Heading& Add(std::vector<Heading>& headings);

 private:
  std::vector<Heading> spare_;
};

/// One MEDLINE MH value: "*Heading/qualifier/*qualifier". False when the descriptor is
/// empty (the heading is then not kept).
bool ParseMedlineHeading(std::string_view value, Heading& heading);
/// The descriptors of a Web of Knowledge MH value: headings cut at ".", each
/// "*Heading/qualifier". Appends to `record.headings`.
void ParseWokHeadings(std::string_view value, Record& record, HeadingPool& pool);

/// The readers, each from the chunks of one file to the sink. `header` gets the
/// Web of Knowledge header lines when options.lines is set.
void ReadMedline(Chunks& chunks, RecordSink& sink, const ReadOptions& options);
void ReadWebOfKnowledge(Chunks& chunks, RecordSink& sink, const ReadOptions& options,
                        std::vector<std::string>& header);
void ReadPubMedXml(Chunks& chunks, RecordSink& sink, const ReadOptions& options);

/// Size of the pieces read from a file.
constexpr std::size_t kPiece = std::size_t{1} << 18;

}  // namespace korvane::records::internal
