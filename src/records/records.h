// Records of bibliographic downloads, read one at a time: PubMed MEDLINE (tagged)
// downloads, Web of Knowledge exports in the two-letter form, and NLM's PubMed XML
// (baseline and update files, E-utilities efetch output, the older MedlineCitationSet),
// gzip-compressed or not. korvane-merge and korvane-basemap both read through here.
#pragma once

#include <cstdint>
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
  std::vector<std::string> qualifiers;  ///< each without its star
  std::vector<bool> qualifier_major;    ///< parallel to `qualifiers`
};

/// What a reader hands on for each record.
struct Record {
  std::string pmid;               ///< "" when the record has none
  std::vector<Heading> headings;  ///< in record order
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

}  // namespace korvane::records
