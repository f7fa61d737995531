// What data.txt is, known from its bytes before anything is read into a table: the two
// downloads the readers take, the forms they do not, and the text encodings and line
// ends that the readers take after a conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/file_system.h"

namespace korvane::import {

enum class DownloadKind {
  kMissing,          ///< no data.txt, or none that can be opened: the reader reports it
  kEmpty,            ///< no bytes, or blanks and line ends only
  kPubMed,           ///< PubMed MEDLINE (tagged) format
  kWokMedline,       ///< Web of Science two-letter form, records of the Medline database
  kWokCore,          ///< the same form, Web of Science Core Collection records
  kWokAllDatabases,  ///< the same form, records of several databases
  kPubMedXml,
  kXml,  ///< XML of another kind
  kGzip,
  kRis,
  kCsv,
  kTabDelimited,
  kBibTex,
  kUnknown,
};

/// How the bytes of data.txt are laid out.
enum class TextEncoding { kBytes, kUtf16Le, kUtf16Be };

struct Download {
  DownloadKind kind = DownloadKind::kMissing;
  /// A record separator (a PMID line, a PT line) stands somewhere in the file.
  bool has_records = false;
  TextEncoding encoding = TextEncoding::kBytes;
  /// Lines end at a carriage return alone: not one line feed in the file.
  bool cr_only = false;
  /// The OS code of a read of data.txt that failed (0: none); the kind is then kMissing.
  int read_error = 0;
};

/// The kind of a text from its first lines (`head`: the start of the file, UTF-8 or bytes,
/// a UTF-8 byte-order mark allowed). Sets `has_records` when a separator is in `head`.
Download KindOfText(std::string_view head);

/// Looks at data.txt: its encoding, line ends and kind; where its first part shows no
/// record separator the rest is searched for one, and the databases of a Web of Science
/// export are taken from its first 64 MiB. Reads without raising errors; `step` is
/// called after each piece of 64 KiB read.
Download LookAtDownload(FileSystem& fs, std::string_view name = "data.txt",
                        const std::function<void()>& step = {});

/// True for the kinds that the PubMed reader (1) or the Web of Knowledge reader (2) takes.
bool IsPubMed(DownloadKind kind);
bool IsWebOfKnowledge(DownloadKind kind);

/// The kind as the messages name it: "a PubMed download (MEDLINE format)", ...
std::string_view KindName(DownloadKind kind);

/// The message for a data.txt that korvane does not read (a kind neither reader takes,
/// an empty file, a download without records); empty when the download can be read.
std::string RefusalMessage(const Download& download);

/// The message for a source answer that contradicts the download (`pubmed`: the answer
/// was "1"); empty when the answer fits or the kind is not known.
std::string ContradictionMessage(const Download& download, bool pubmed);

/// UTF-16 text (without its byte-order mark) as UTF-8; a lone surrogate becomes U+FFFD.
/// `carry` holds a byte or a high surrogate left over from the previous piece.
void AppendUtf16AsUtf8(std::string& out, std::string_view bytes, bool big_endian,
                       std::string& carry);

}  // namespace korvane::import
