// One download opened once: its first bytes tell its format, then its reader streams it.
#include <algorithm>
#include <cstring>

#include "records/internal.h"

namespace korvane::records {

using internal::ByteSource;
using internal::Chunks;
using internal::kPiece;

struct RecordFile::State {
  explicit State(const std::string& path) : source(path) {}
  ByteSource source;
  std::string head;
  Format format = Format::kUnknown;
  bool read = false;
  std::vector<std::string> header;
};

namespace {

// Enough of the text to know its format: up to the end of its first line that is not
// blank, or the first piece when none ends there.
void ReadHead(ByteSource& source, std::string& head) {
  std::vector<char> buffer(kPiece);
  while (head.size() < kPiece) {
    const std::size_t n = source.Read(buffer.data(), kPiece - head.size());
    if (n == 0) return;
    head.append(buffer.data(), n);
    const std::size_t text = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (text != std::string::npos && head.find_first_of("\r\n", text) != std::string::npos) return;
  }
}

void CheckText(const ByteSource& source, std::string_view head) {
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") {
    throw RecordError(source.path(), "byte 0",
                      "UTF-16 text, not a download korvane reads; save it as UTF-8");
  }
  // A NUL byte early on: a binary file. Later ones are found by the readers, line by line.
  const void* nul = std::memchr(head.data(), 0, std::min<std::size_t>(head.size(), 1024));
  if (nul != nullptr) {
    const auto at = static_cast<const char*>(nul) - head.data();
    throw RecordError(source.path(), "byte " + std::to_string(at),
                      "a binary file (a NUL byte), not a download");
  }
}

}  // namespace

RecordFile::RecordFile(const std::string& path) : state_(std::make_unique<State>(path)) {
  ReadHead(state_->source, state_->head);
  CheckText(state_->source, state_->head);
  state_->format = DetectFormat(state_->head);
}

RecordFile::~RecordFile() = default;

Format RecordFile::format() const { return state_->format; }
bool RecordFile::compressed() const { return state_->source.compressed(); }
bool RecordFile::regular() const { return state_->source.regular(); }
bool RecordFile::empty() const { return state_->head.empty(); }
bool RecordFile::blank() const {
  return state_->head.find_first_not_of(" \t\r\n") == std::string::npos &&
         state_->head.size() < kPiece;
}
const std::vector<std::string>& RecordFile::header() const { return state_->header; }

void RecordFile::Read(RecordSink& sink, const ReadOptions& options) {
  State& s = *state_;
  if (s.read) throw std::logic_error("RecordFile::Read: the records were read already");
  s.read = true;
  Chunks chunks(s.source, s.head);
  switch (s.format) {
    case Format::kMedline:
      internal::ReadMedline(chunks, sink, options);
      return;
    case Format::kWebOfKnowledge:
      internal::ReadWebOfKnowledge(chunks, sink, options, s.header);
      return;
    case Format::kPubMedXml:
      internal::ReadPubMedXml(chunks, sink, options);
      return;
    case Format::kUnknown:
      break;
  }
  throw RecordError(s.source.path(), "line 1",
                    s.head.empty() ? "is empty"
                                   : "neither a PubMed MEDLINE file, a Web of Knowledge export "
                                     "nor PubMed XML");
}

Format ReadRecords(const std::string& path, RecordSink& sink, const ReadOptions& options) {
  RecordFile file(path);
  file.Read(sink, options);
  return file.format();
}

}  // namespace korvane::records
