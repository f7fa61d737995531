// Downloads merged through the record readers: each input opened once to learn its
// kind, then read record by record, the records whose key came before left out.
#include "merge/merge.h"

#include <memory>
#include <unordered_set>

namespace korvane::merge {
namespace {

using records::Format;
using records::RecordError;
using records::RecordFile;

std::string Message(const RecordError& e) {
  std::string m = e.file() + ": ";
  if (!e.place().empty()) m += e.place() + ": ";
  return m + e.what();
}

const char* KindName(Kind kind) {
  return kind == Kind::kPubMed ? "a PubMed file" : "a Web of Knowledge export";
}

// An input's kind, from its first bytes: a Failure for one of no kind.
Kind CheckedKind(const std::string& name, const RecordFile& file) {
  const Kind kind = KindOf(file.format());
  if (kind != Kind::kUnknown) return kind;
  if (file.empty()) throw Failure{name + ": is empty"};
  if (file.blank()) throw Failure{name + ": holds no records"};
  throw Failure{name + ": neither a PubMed MEDLINE file, PubMed XML nor a Web of Knowledge export"};
}

// The records of the inputs, each once, as lines of `out`.
class Writer : public records::RecordSink {
 public:
  Writer(Kind kind, LineSink& out) : kind_(kind), out_(out) {}

  // The file being read (nullptr after it): its header lines come before its records.
  void Reading(const RecordFile* file) {
    if (file == nullptr && file_ != nullptr && header_.empty()) header_ = file_->header();
    file_ = file;
  }
  void Take(const records::Record& record) override {
    ++counts_.read;
    if (!record.id.empty() && !taken_.insert(record.id).second) {
      ++counts_.dropped;
      return;
    }
    WriteHeader();
    if (kind_ == Kind::kPubMed) out_.Line("");
    for (const std::string& line : record.lines) out_.Line(line);
    if (kind_ == Kind::kWebOfKnowledge) out_.Line("");
    ++counts_.written;
  }
  // A deletion in an update file concerns NLM's database, not this download.
  void Delete(std::string_view) override {}

  void End() {
    if (kind_ != Kind::kWebOfKnowledge) return;
    WriteHeader();
    out_.Line("EF");
  }
  Counts& counts() { return counts_; }

 private:
  // The FN and VR lines of the first export, once, before the first record written.
  void WriteHeader() {
    if (header_done_ || kind_ != Kind::kWebOfKnowledge) return;
    header_done_ = true;
    if (header_.empty() && file_ != nullptr) header_ = file_->header();
    for (const std::string& line : header_) out_.Line(line);
  }

  Kind kind_;
  LineSink& out_;
  const RecordFile* file_ = nullptr;
  std::vector<std::string> header_;
  bool header_done_ = false;
  std::unordered_set<std::string> taken_;
  Counts counts_;
};

}  // namespace

Kind KindOf(Format format) {
  switch (format) {
    case Format::kMedline:
    case Format::kPubMedXml:
      return Kind::kPubMed;
    case Format::kWebOfKnowledge:
      return Kind::kWebOfKnowledge;
    case Format::kUnknown:
      break;
  }
  return Kind::kUnknown;
}

Counts Merge(const std::vector<std::string>& inputs, LineSink& out,
             const records::ReadOptions& options) {
  // Every input is looked at before anything is written. A pipe stays open: it can be
  // read only once.
  Kind kind = Kind::kUnknown;
  std::vector<std::unique_ptr<RecordFile>> kept(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      auto file = std::make_unique<RecordFile>(inputs[i]);
      const Kind k = CheckedKind(inputs[i], *file);
      if (kind == Kind::kUnknown) kind = k;
      if (k != kind) {
        throw Failure{inputs[i] + ": is " + KindName(k) + ", the files before it " +
                      (kind == Kind::kPubMed ? "PubMed files" : "Web of Knowledge exports") +
                      "; merge downloads of one kind"};
      }
      if (!file->regular()) kept[i] = std::move(file);
    } catch (const RecordError& e) {
      throw Failure{Message(e)};
    }
  }
  Writer writer(kind, out);
  records::ReadOptions with_lines = options;
  with_lines.lines = true;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      std::unique_ptr<RecordFile> file = std::move(kept[i]);
      if (!file) file = std::make_unique<RecordFile>(inputs[i]);
      if (KindOf(file->format()) != kind) throw Failure{inputs[i] + ": changed while being read"};
      const std::int64_t before = writer.counts().read;
      writer.Reading(file.get());
      file->Read(writer, with_lines);
      writer.Reading(nullptr);
      if (writer.counts().read == before) throw Failure{inputs[i] + ": holds no records"};
    } catch (const RecordError& e) {
      throw Failure{Message(e)};
    }
  }
  writer.End();
  writer.counts().files = static_cast<std::int64_t>(inputs.size());
  return writer.counts();
}

}  // namespace korvane::merge
