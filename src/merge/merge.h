// Merging downloads: PubMed MEDLINE files, or Web of Knowledge exports, read one after
// the other into one download, each record once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::merge {

enum class Kind { kUnknown, kPubMed, kWebOfKnowledge };

/// The kind of a download from its first line that is not empty (a UTF-8 byte-order
/// mark aside): "PMID-" begins a PubMed MEDLINE file; "FN ", "VR " or "PT " a Web of
/// Knowledge export.
Kind KindOf(std::string_view first_line);

/// Splits the lines of one download (without their line ends) into records and hands
/// each on with its key: the PMID (PubMed) or the UT value (Web of Knowledge), "" when
/// the record has none. A PubMed record runs from its PMID line to the next one; a Web
/// of Knowledge record from its PT line to its ER line (or the next PT or EF line).
/// Lines outside records (empty lines, FN/VR/EF, anything before the first record) are
/// left out, but the first FN and VR lines are noted for the header of the merged file.
class RecordSplitter {
 public:
  using Sink = std::function<void(const std::string& key, const std::vector<std::string>& lines)>;
  RecordSplitter(Kind kind, Sink sink) : kind_(kind), sink_(std::move(sink)) {}

  void Line(std::string_view line);
  /// Hands on the record in progress (the end of a file).
  void End();
  /// The FN and VR lines of the first file that had them.
  const std::vector<std::string>& header() const { return header_; }

 private:
  void Flush();

  Kind kind_;
  Sink sink_;
  bool in_record_ = false;
  std::string key_;
  std::vector<std::string> lines_;
  std::vector<std::string> header_;
  bool header_done_ = false;
};

}  // namespace korvane::merge
