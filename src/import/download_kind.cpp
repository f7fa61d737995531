// Knowing the download: the first lines of data.txt name its form.
#include "import/download_kind.h"

#include <array>
#include <cstring>

namespace korvane::import {
namespace {

constexpr std::size_t kHead = 64 * 1024;
// The part of a Web of Science export whose UT lines name its databases.
constexpr std::uint64_t kDatabasesLooked = 64 << 20;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// The lines of the head that decide the kind; real downloads show it in their first few.
constexpr int kLinesLooked = 400;

bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool UpperOrDigit(char c) { return Upper(c) || (c >= '0' && c <= '9'); }

// "PMID- 1", "TI  - A title", "FAU - Name": a tag of up to four letters, padded to four,
// then "- ".
bool IsMedlineLine(std::string_view line) {
  if (line.size() < 6 || line.substr(4, 2) != "- " || !Upper(line[0])) return false;
  std::size_t k = 1;
  while (k < 4 && UpperOrDigit(line[k])) ++k;
  while (k < 4 && line[k] == ' ') ++k;
  return k == 4;
}

// "PT J", "FN Clarivate Analytics Web of Science", "UT WOS:000...": two letters or a
// letter and a digit, a blank, the value; "ER" and "EF" stand alone.
bool IsWokLine(std::string_view line) {
  if (line.size() < 2 || !Upper(line[0]) || !UpperOrDigit(line[1])) return false;
  if (line.size() == 2) return line == "ER" || line == "EF";
  return line[2] == ' ' && (line.size() == 3 || line[3] != '-');
}

struct Tally {
  int medline = 0;
  int wok = 0;
  int ris = 0;
  int ut_medline = 0;
  int ut_wos = 0;
  int ut_other = 0;
  bool pmid = false;
  bool pt = false;
};

void TallyLine(std::string_view line, Tally& t) {
  if (IsMedlineLine(line)) {
    const std::string_view tag = line.substr(0, 4);
    if (tag == "TY  " || tag == "ER  ") ++t.ris;
    if (tag == "PMID") t.pmid = true;
    ++t.medline;
  } else if (IsWokLine(line)) {
    ++t.wok;
    if (line.substr(0, 3) == "PT ") t.pt = true;
    if (line.substr(0, 3) == "UT ") {
      const std::string_view ut = line.substr(3);
      if (ut.substr(0, 8) == "MEDLINE:") {
        ++t.ut_medline;
      } else if (ut.substr(0, 4) == "WOS:") {
        ++t.ut_wos;
      } else {
        ++t.ut_other;
      }
    }
  }
}

// The UT lines of a whole file, fed in pieces: which databases its records come from.
class UtLines {
 public:
  explicit UtLines(Tally& t) : t_(t) {}
  void Feed(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      if (collecting_) {
        while (at < text.size() && start_.size() < kStart && text[at] != '\r' && text[at] != '\n') {
          start_ += text[at++];
        }
        if (start_.size() < kStart && at == text.size()) return;  // the line goes on
        Classify();
      }
      const std::size_t end = text.find_first_of("\r\n", at);
      if (end == std::string_view::npos) return;
      at = end + 1;
      collecting_ = true;
    }
  }
  void End() {
    if (collecting_) Classify();
  }

 private:
  static constexpr std::size_t kStart = 12;  // "UT MEDLINE:" and one more
  void Classify() {
    if (start_.compare(0, 3, "UT ") == 0) {
      if (start_.compare(3, 8, "MEDLINE:") == 0) {
        ++t_.ut_medline;
      } else if (start_.compare(3, 4, "WOS:") == 0) {
        ++t_.ut_wos;
      } else {
        ++t_.ut_other;
      }
    }
    start_.clear();
    collecting_ = false;
  }
  Tally& t_;
  std::string start_;
  bool collecting_ = true;
};

DownloadKind WokKind(const Tally& t) {
  if (t.ut_wos > 0 && t.ut_medline == 0 && t.ut_other == 0) return DownloadKind::kWokCore;
  if (t.ut_wos > 0 || t.ut_other > 0) return DownloadKind::kWokAllDatabases;
  return DownloadKind::kWokMedline;
}

// The kind of a text that is no tagged download, from its first line.
DownloadKind OtherKind(std::string_view text, std::string_view first) {
  if (first.front() == '<') {
    for (std::string_view mark : {"<PubmedArticle", "<MedlineCitation", "<PubmedBookArticle"}) {
      if (text.find(mark) != std::string_view::npos) return DownloadKind::kPubMedXml;
    }
    return DownloadKind::kXml;
  }
  if (first.front() == '@' && first.find('{') != std::string_view::npos) {
    return DownloadKind::kBibTex;
  }
  if (first.find('\t') != std::string_view::npos) return DownloadKind::kTabDelimited;
  int commas = 0;
  for (char c : first) commas += c == ',' ? 1 : 0;
  if (commas >= 2) return DownloadKind::kCsv;
  return DownloadKind::kUnknown;
}

// Calls `take` for each line of `text` (ended by CR LF, LF or CR) until it returns false.
template <typename Take>
void ForEachLine(std::string_view text, Take take) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (!take(line) || end == std::string_view::npos) return;
    std::size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    text.remove_prefix(next);
  }
}

bool Blank(std::string_view line) { return line.find_first_not_of(" \t\x1A") == std::string_view::npos; }

// Whether a record separator line of the kind begins somewhere in `text`, whose first
// byte begins a line. A short last line that the next piece may complete is left in
// `tail` (empty when none).
bool HasSeparator(std::string_view text, bool pubmed, std::string& tail) {
  const std::string_view mark = pubmed ? "PMID" : "PT ";
  tail.clear();
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, mark.size()) == mark) return true;
    const std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      if (text.size() - at < mark.size()) tail.assign(text.substr(at));
      return false;
    }
    at = end + 1;
  }
  return false;
}

// A piece of the file as text: UTF-16 made UTF-8, bytes as they are.
void Decode(std::string& out, std::string_view bytes, TextEncoding encoding, std::string& carry) {
  if (encoding == TextEncoding::kBytes) {
    out.append(bytes);
  } else {
    AppendUtf16AsUtf8(out, bytes, encoding == TextEncoding::kUtf16Be, carry);
  }
}

void AppendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A byte-order mark of UTF-16 followed by text with its zero bytes: the upper halves of
// Latin letters, digits and blanks, at least one in four bytes. Bytes FF FE before
// single-byte text are no mark (the Web of Knowledge reader blanks them).
bool LooksLikeUtf16(std::string_view raw) {
  if (raw.substr(0, 2) != "\xFF\xFE" && raw.substr(0, 2) != "\xFE\xFF") return false;
  const std::string_view text = raw.substr(2, 256);
  std::size_t zeros = 0;
  for (char c : text) zeros += c == '\0' ? 1 : 0;
  return !text.empty() && zeros * 4 >= text.size();
}

constexpr std::string_view kAdvice =
    " Save the records again: from PubMed in the PubMed (MEDLINE) format, from the Web "
    "of Science as a plain text file.";

}  // namespace

void AppendUtf16AsUtf8(std::string& out, std::string_view bytes, bool big_endian,
                       std::string& carry) {
  std::string joined;
  if (!carry.empty()) {
    joined = carry;
    joined.append(bytes);
    bytes = joined;
    carry.clear();
  }
  std::uint32_t high = 0;  // a high surrogate waiting for its low one
  std::size_t at = 0;
  for (; at + 2 <= bytes.size(); at += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[at]);
    const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
    const std::uint32_t unit = big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    if (high != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendCodePoint(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        high = 0;
        continue;
      }
      AppendCodePoint(out, 0xFFFD);
      high = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendCodePoint(out, 0xFFFD);
    } else {
      AppendCodePoint(out, unit);
    }
  }
  // What a later piece completes waits: a high surrogate's two bytes and an odd byte.
  if (high != 0) carry.assign(bytes.substr(at - 2, 2));
  carry.append(bytes.substr(at));
}

Download KindOfText(std::string_view head) {
  Download d;
  if (head.substr(0, kUtf8Mark.size()) == kUtf8Mark) head.remove_prefix(kUtf8Mark.size());
  if (head.substr(0, 2) == "\x1F\x8B") {
    d.kind = DownloadKind::kGzip;
    return d;
  }
  Tally t;
  std::string_view first;
  int looked = 0;
  ForEachLine(head, [&](std::string_view line) {
    if (Blank(line)) return true;
    if (first.empty()) {
      first = line.substr(line.find_first_not_of(" \t"));
      if (first.front() == '<' || first.front() == '@') return false;
    }
    TallyLine(line, t);
    return ++looked < kLinesLooked;
  });
  if (first.empty()) {
    d.kind = DownloadKind::kEmpty;
  } else if (t.ris > 0) {
    d.kind = DownloadKind::kRis;
  } else if (t.medline > 0 && t.medline >= t.wok) {
    d.kind = DownloadKind::kPubMed;
    d.has_records = t.pmid;
  } else if (t.wok > 0 && (t.pt || first.substr(0, 3) == "FN ")) {
    d.kind = WokKind(t);
    d.has_records = t.pt;
  } else {
    d.kind = OtherKind(head, first);
  }
  return d;
}

Download LookAtDownload(FileSystem& fs, std::string_view name,
                        const std::function<void()>& step) {
  Download d;
  IoResult<std::unique_ptr<File>> opened = fs.Open(name, OpenMode::kReadShared);
  if (!opened.ok()) return d;
  File& file = *opened.value;
  std::string bytes(kHead, '\0');
  IoResult<std::size_t> got = file.ReadAt(0, bytes.data(), bytes.size());
  if (!got.ok()) {
    d.read_error = got.oscode;
    return d;
  }
  bytes.resize(got.value);
  TextEncoding encoding = TextEncoding::kBytes;
  std::string_view raw = bytes;
  if (LooksLikeUtf16(raw)) {
    encoding = raw[0] == '\xFF' ? TextEncoding::kUtf16Le : TextEncoding::kUtf16Be;
    raw.remove_prefix(2);
  }
  std::string text;
  std::string carry;
  Decode(text, raw, encoding, carry);
  d = KindOfText(text);
  d.encoding = encoding;
  bool any_lf = text.find('\n') != std::string::npos;
  bool any_cr = text.find('\r') != std::string::npos;
  const bool readable = IsPubMed(d.kind) || IsWebOfKnowledge(d.kind);
  // The rest of the file: line ends, a record separator where the head had none, and
  // for the Web of Science the databases of all its records.
  std::string tail;
  if (readable && !d.has_records) d.has_records = HasSeparator(text, IsPubMed(d.kind), tail);
  const bool wok = IsWebOfKnowledge(d.kind);
  Tally databases;
  UtLines ut_lines(databases);
  if (wok) ut_lines.Feed(text);
  std::uint64_t offset = got.value;
  auto more = [&] {
    return (readable && any_cr && !any_lf) || (readable && !d.has_records) ||
           (wok && offset < kDatabasesLooked);
  };
  while (got.value == kHead && more()) {
    if (step) step();
    got = file.ReadAt(offset, bytes.data(), kHead);
    if (!got.ok()) {
      Download failed;
      failed.read_error = got.oscode;
      return failed;
    }
    if (got.value == 0) break;
    offset += got.value;
    const std::size_t carried = tail.size();
    text = tail;
    Decode(text, std::string_view(bytes).substr(0, got.value), encoding, carry);
    any_lf = any_lf || text.find('\n') != std::string::npos;
    any_cr = any_cr || text.find('\r') != std::string::npos;
    if (readable && !d.has_records) d.has_records = HasSeparator(text, IsPubMed(d.kind), tail);
    if (wok) ut_lines.Feed(std::string_view(text).substr(carried));
  }
  if (wok) {
    ut_lines.End();
    d.kind = WokKind(databases);
  }
  d.cr_only = any_cr && !any_lf;
  return d;
}

bool IsPubMed(DownloadKind kind) { return kind == DownloadKind::kPubMed; }

bool IsWebOfKnowledge(DownloadKind kind) {
  return kind == DownloadKind::kWokMedline || kind == DownloadKind::kWokCore ||
         kind == DownloadKind::kWokAllDatabases;
}

std::string_view KindName(DownloadKind kind) {
  switch (kind) {
    case DownloadKind::kMissing: return "no file";
    case DownloadKind::kEmpty: return "an empty file";
    case DownloadKind::kPubMed: return "a PubMed download (MEDLINE format)";
    case DownloadKind::kWokMedline: return "a Web of Science export of the Medline database";
    case DownloadKind::kWokCore: return "a Web of Science Core Collection export";
    case DownloadKind::kWokAllDatabases: return "a Web of Science All Databases export";
    case DownloadKind::kPubMedXml: return "PubMed XML";
    case DownloadKind::kXml: return "an XML file";
    case DownloadKind::kGzip: return "a gzip-compressed file";
    case DownloadKind::kRis: return "a RIS export";
    case DownloadKind::kCsv: return "a CSV export";
    case DownloadKind::kTabDelimited: return "a tab-delimited export";
    case DownloadKind::kBibTex: return "a BibTeX file";
    case DownloadKind::kUnknown: break;
  }
  return "a file of unknown form";
}

std::string RefusalMessage(const Download& d) {
  const std::string is = "data.txt is " + std::string(KindName(d.kind));
  switch (d.kind) {
    case DownloadKind::kMissing: return {};
    case DownloadKind::kEmpty: return is + "." + std::string(kAdvice);
    case DownloadKind::kPubMedXml:
      return is + ", which korvane-merge converts: rename it to records.xml and run "
                  "korvane-merge data.txt records.xml.";
    case DownloadKind::kGzip:
      return is + ". Unpack it, or convert compressed PubMed XML with korvane-merge "
                  "(korvane-merge data.txt records.xml.gz).";
    case DownloadKind::kUnknown:
      return "data.txt is neither a PubMed download (MEDLINE format) nor a Web of Science "
             "export (plain text)." + std::string(kAdvice);
    default: break;
  }
  if (IsPubMed(d.kind) && !d.has_records) {
    return is + " without records: no line begins with PMID.";
  }
  if (IsWebOfKnowledge(d.kind) && !d.has_records) {
    return is + " without records: no line begins with PT.";
  }
  if (IsPubMed(d.kind) || IsWebOfKnowledge(d.kind)) return {};
  return is + ", which korvane does not read." + std::string(kAdvice);
}

std::string ContradictionMessage(const Download& d, bool pubmed) {
  if (pubmed && IsWebOfKnowledge(d.kind)) {
    return "data.txt is " + std::string(KindName(d.kind)) +
           ", not a PubMed download: answer 2.";
  }
  if (!pubmed && IsPubMed(d.kind)) {
    return "data.txt is " + std::string(KindName(d.kind)) +
           ", not a Medline (TR) download: answer 1.";
  }
  return {};
}

}  // namespace korvane::import
