// The PubMed MEDLINE reader: data.txt (tag in columns 1-4, "- " in 5-6, value from
// column 7, continuation lines with six blanks) becomes rows of ti, au, mh and qualif.
// Lines end at CR LF or at a lone LF (most downloads are saved with LF alone).
// Titles, affiliations, abstracts and headings that wrap are joined in full; authors and
// headings are numbered through the whole record; each affiliation goes to ad with the
// author it follows.
#include <string>

#include "import/import.h"
#include "import/reader.h"
#include "table/table_store.h"
#include "textio/textio.h"
#include "value/text.h"

namespace korvane::import {

using procedure::FieldRow;
using procedure::Program;
namespace area = procedure::area;

namespace {

constexpr int kLineWidth = 120;
constexpr int kTagWidth = 6;
// An abstract is kept whole up to this size: far beyond any real one, and it bounds the
// memory a malformed file can claim.
constexpr std::size_t kMaxAbstract = 1 << 20;

// The pass over the lines of data: one rule per tag, the first that holds decides.
class PubMedPass : DataPass {
 public:
  PubMedPass(Program& p, LineFeed& feed) : DataPass(p, feed) {}

  void Run() {
    p_.Line(152);
    while (!db_.Eof()) {
      const std::string_view tag = field();
      if (Contains("PMID", tag)) {
        NewRecord();
      } else if (Contains("DP  ", tag)) {
        p_.Line(162);
        vdp_ = line();
      } else if (Contains("TI  ", tag)) {
        p_.Line(165);
        vti_ = line();
        JoinContinuations(vti_);
      } else if (Contains("AD  ", tag)) {
        p_.Line(175);
        vad_ = line();
        JoinContinuations(vad_);
        // Each affiliation belongs to the author before it (0: to the record).
        out_.AppendAddress(vnr_, nau_ - 1, SUBSTR(vad_, 1, 254));
      } else if (Contains("TA  ", tag)) {
        p_.Line(185);
        vta_ = line();
      } else if (Contains("JT  ", tag)) {
        p_.Line(188);
        vjt_ = line();
      } else if (TRIM(tag) == "AB") {
        // The abstract (OAB, one in another language, is not it), joined in full.
        vab_ = line();
        JoinContinuations(vab_, kMaxAbstract);
      } else if (Contains("SO  ", tag)) {
        WriteTi();
      } else if (Contains("AU  ", tag)) {
        AuthorBlock();
      } else if (Contains("MH  ", tag)) {
        HeadingBlock();
      }
      p_.Line(253);
      db_.DBSELECTAREA(area::kData);
      Down();
    }
  }

 private:
  // PMID: a new record begins.
  void NewRecord() {
    p_.Line(154);
    ++n_;
    vnr_ = "n" + Counter(n_);
    vpmid_ = line();
    vdp_ = vti_ = vad_ = vta_ = vso_ = vjt_ = " ";
    vab_.clear();
    nau_ = 1;
    nmh_ = 1;
  }

  // Joins the continuation lines that follow the current line to `value`, one blank
  // before each, and leaves the cursor on the last line of the value. A value that
  // reached `limit` bytes takes no more lines.
  void JoinContinuations(std::string& value, std::size_t limit = std::string::npos) {
    Down();
    while (!db_.Eof() && IsContinuation(field())) {
      if (value.size() < limit) {
        value += ' ';
        value += line();
      }
      Down();
    }
    if (value.size() > limit) value.resize(limit);
    db_.DBSKIP(-1);
  }

  // SO: the record's row of ti.
  void WriteTi() {
    p_.Line(191);
    vso_ = line();
    p_.Line(193);
    out_.AppendTi(
        {vnr_, vpmid_, SUBSTR(vdp_, 1, 20), SUBSTR(vti_, 1, 254), vad_, vta_, vjt_, vso_});
    if (!vab_.empty()) out_.PutAbstract(vab_);
    p_.Line(202);
    db_.DBSELECTAREA(area::kData);
  }

  // The author block: FAU/AU lines (and AUID lines, which name no author).
  void AuthorBlock() {
    p_.Line(205);
    while ((Contains("AU", field()) || Contains("FAU", field())) && !db_.Eof()) {
      const std::string_view f = field();
      if (Contains("AU", f) && !Contains("FAU", f) && !Contains("AUID", f)) {
        p_.Line(208);
        const std::string name = line();
        out_.AppendAuthor(vnr_, SUBSTR(name, 1, 80), nau_);
        db_.DBSELECTAREA(area::kData);
        ++nau_;
      }
      p_.Line(217);
      Down();
    }
    db_.DBSKIP(-1);
  }

  // The heading block: each value split at "/" into the heading and its qualifiers.
  void HeadingBlock() {
    p_.Line(222);
    while (Contains("MH", field()) && !db_.Eof()) {
      p_.Line(224);
      std::string vmh = line();
      JoinContinuations(vmh);
      std::string vqualif = " ";
      if (Contains("/", vmh)) {
        const std::size_t slash = vmh.find('/');
        vqualif = vmh.substr(slash + 1);
        vmh.resize(slash);
      }
      p_.Line(230);
      out_.AppendHeading(vnr_, vmh, nmh_);
      p_.Line(235);
      if (Contains("/", vqualif)) {
        while (Contains("/", vqualif)) {
          p_.Line(238);
          const std::size_t slash = vqualif.find('/');
          out_.AppendQualifier(vnr_, std::string_view(vqualif).substr(0, slash), nmh_);
          vqualif.erase(0, slash + 1);
        }
        p_.Line(243);
        out_.AppendQualifier(vnr_, SUBSTR(vqualif, 1, 80), nmh_);
      } else if (CompareText(TRIM(vqualif), " ", false) > 0) {
        p_.Line(246);
        out_.AppendQualifier(vnr_, SUBSTR(vqualif, 1, 80), nmh_);
      }
      p_.Line(248);
      db_.DBSELECTAREA(area::kData);
      ++nmh_;
      Down();
    }
    db_.DBSKIP(-1);
  }

  std::int64_t n_ = 0;
  std::string vnr_ = "n0";
  std::string vpmid_ = " ", vdp_ = " ", vti_ = " ", vad_ = " ", vta_ = " ", vjt_ = " ", vso_ = " ";
  std::string vab_;  // the record's abstract; empty when it has none
  std::int64_t nau_ = 1;
  std::int64_t nmh_ = 1;
};

}  // namespace

RecordsRead ReadPubMed(Program& p) {
  auto c = [](std::string_view name, int width) {
    return FieldRow{name, "c", Value::Integer(width), std::nullopt};
  };
  procedure::DefineTable(p, area::kData, "data", {c("line", kLineWidth), c("field", kTagWidth)},
                         false, 137);
  // The lines are written and read in one pass: they need no room in the page cache.
  p.db.PassOnce();

  // Each line of data.txt becomes a record of data with its tag (columns 1-4) in field
  // and its value (from column 7) in line. The pass below pulls the lines one at a time,
  // right behind the import; the PMID lines are noted for the run report as they come.
  RecordsRead read;
  const bool fresh_table = p.db.ALIAS() == "DATA";
  p.Line(144);
  textio::SdfImport import(p.db, "data.txt", {}, /*lf_ends_line=*/true,
                           SplitTagAndValue(kLineWidth, 4, 7));
  LineFeed feed(p, import, 144, [&read](std::string_view record) {
    const std::string_view tag = record.substr(kLineWidth);
    if (Contains("PMID", tag)) {
      read.pmids.emplace_back(TRIM(record.substr(0, kLineWidth)));
    }
    NotePubMedText(read, record);
  });
  feed.Pull();

  p.Line(149);
  p.db.DBGOTOP();
  PubMedPass(p, feed).Run();
  read.records = static_cast<std::int64_t>(read.pmids.size());
  read.complete = fresh_table;
  return read;
}

}  // namespace korvane::import
