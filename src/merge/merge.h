// Merging downloads: PubMed MEDLINE files and PubMed XML (written as MEDLINE), or Web of
// Knowledge exports, read one after the other into one download, each record once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace korvane::merge {

enum class Kind { kUnknown, kPubMed, kWebOfKnowledge };

/// The kind of download a format belongs to: MEDLINE files and PubMed XML are PubMed.
Kind KindOf(records::Format format);

/// One message for the user, naming the file at fault.
struct Failure {
  std::string message;
};

/// Where the lines of the merged download go, without their line ends.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void Line(std::string_view line) = 0;
};

struct Counts {
  std::int64_t files = 0;
  std::int64_t read = 0;
  std::int64_t dropped = 0;
  std::int64_t written = 0;
};

/// Merges the inputs into `out`. Every input is opened and its kind checked before
/// anything is written; a regular file is opened again to be read, a pipe is read from
/// the one opening. A record whose key (the PMID, or a Web of Knowledge record's UT)
/// came before is dropped. A PubMed download gets an empty line before each record; a
/// Web of Knowledge one the first FN/VR header, an empty line after each record and a
/// closing EF. Throws Failure; a sink's exceptions pass through.
Counts Merge(const std::vector<std::string>& inputs, LineSink& out,
             const records::ReadOptions& options = {});

}  // namespace korvane::merge
