// Records of bibliographic downloads, read one at a time: PubMed MEDLINE (tagged)
// downloads, Web of Knowledge exports in the two-letter form, and NLM's PubMed XML
// (baseline and update files, E-utilities efetch output, the older MedlineCitationSet),
// gzip-compressed or not. korvane-merge and korvane-basemap both read through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::records {

enum class Format { kUnknown, kMedline, kWebOfKnowledge, kPubMedXml };

/// One MeSH heading as indexed: the descriptor, its qualifiers, and the major-topic marks.
struct Heading {
  std::string descriptor;               ///< without star or qualifiers
  bool major = false;                   ///< descriptor or one of its qualifiers starred
  bool descriptor_major = false;        ///< the descriptor itself starred
  std::vector<std::string> qualifiers;  ///< each without its star
  std::vector<bool> qualifier_major;    ///< parallel to `qualifiers`
};

/// What a reader hands on for each record.
struct Record {
  std::string pmid;               ///< "" when the record has none
  std::vector<Heading> headings;  ///< in record order
  /// The record's key in its download: the PMID, or the UT value of a Web of Knowledge
  /// record ("MEDLINE:123", "WOS:000..."); "" when it has none.
  std::string id;
  /// Only when `ReadOptions::lines` asks for them: the record's lines without line ends,
  /// in its download's tagged form; a PubMed XML record as the MEDLINE (tagged) lines
  /// PubMed writes for it. Empty otherwise.
  std::vector<std::string> lines;
  std::int64_t line = 0;  ///< the line of the file where the record begins
};

/// A file that cannot be read as what it claims to be. `place` names where: "line 12"
/// or "byte 4096" (of the decompressed text for a compressed file).
class RecordError : public std::runtime_error {
 public:
  RecordError(std::string file, std::string place, const std::string& message)
      : std::runtime_error(message), file_(std::move(file)), place_(std::move(place)) {}
  const std::string& file() const { return file_; }
  const std::string& place() const { return place_; }

 private:
  std::string file_;
  std::string place_;
};

/// Receives the records of one file in file order. `Delete` is called for each PMID of
/// a <DeleteCitation> at the place it stands in the file.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void Take(const Record& record) = 0;
  virtual void Delete(std::string_view pmid) = 0;
};

/// What a read hands on besides the PMID and headings.
struct ReadOptions {
  bool lines = false;  ///< fill Record::lines (and RecordFile::header)
  /// The longest line (text) or element text (XML) read: a longer one is a RecordError,
  /// so that memory stays bounded on a broken file.
  std::size_t max_line = std::size_t{4} << 20;
  /// The largest record (all its lines) when `lines` is asked for.
  std::size_t max_record = std::size_t{64} << 20;
};

/// The format of a download from its first bytes: after a UTF-8 byte-order mark and
/// blank lines, "PMID-" begins a MEDLINE file; "FN ", "VR " or "PT " a Web of Knowledge
/// export; "<?xml", "<!DOCTYPE PubmedArticleSet", "<PubmedArticleSet" or
/// "<MedlineCitationSet" PubMed XML. kUnknown for anything else (and for text that
/// holds no line but blank ones). Compressed data is not looked into here.
Format DetectFormat(std::string_view head);

/// The name of a format for messages: "a PubMed MEDLINE file", ...
const char* FormatName(Format format);

/// One download, opened once: a regular file or a pipe (never a named FIFO, a device or
/// a folder), gzip-compressed or not. Its format is known from its first bytes when it
/// is opened; its records are read once, in a stream. Not shared between threads, but
/// any number of them can be read at once from different threads.
class RecordFile {
 public:
  /// Opens `path` and looks at its first bytes. RecordError when it cannot be opened or
  /// read, is not a file one may read from, or is binary.
  explicit RecordFile(const std::string& path);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  Format format() const;
  bool compressed() const;
  /// A regular file: it can be opened again (a pipe cannot).
  bool regular() const;
  /// The file has no bytes at all (after decompression).
  bool empty() const;
  /// The file holds blank lines only (or nothing).
  bool blank() const;

  /// Streams the records to `sink` in file order. RecordError when the file is not of a
  /// known format or turns out broken (the records before the fault are already handed
  /// on). Exceptions of the sink pass through. Once per file.
  void Read(RecordSink& sink, const ReadOptions& options = {});

  /// After Read with `lines`: the FN and VR lines before the first record of a Web of
  /// Knowledge export.
  const std::vector<std::string>& header() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// Opens `path`, detects its format and streams its records to `sink`: RecordFile in one
/// call. RecordError for a file of no known format. Returns the format.
Format ReadRecords(const std::string& path, RecordSink& sink, const ReadOptions& options = {});

}  // namespace korvane::records
