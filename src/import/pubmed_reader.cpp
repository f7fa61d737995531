// The PubMed MEDLINE reader: data.txt (tag in columns 1-4, "- " in 5-6, value from
// column 7, continuation lines with six blanks) becomes rows of ti, au, mh and qualif.
// Lines end at CR LF or at a lone LF (most downloads are saved with LF alone).
// Titles, affiliations, abstracts and headings that wrap are joined in full; authors and
// headings are numbered through the whole record; each affiliation goes to ad with the
// author it follows.
#include <memory>
#include <string>
#include <vector>

#include "import/decoded_download.h"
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
  PubMedPass(Program& p, LineFeed& feed, WholeValues& whole, RecordsRead& read)
      : DataPass(p, feed, whole), read_(read) {}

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
        whole_.Row(kWholeAd, {vnr_, Counter(nau_ - 1), vad_});
      } else if (Contains("TA  ", tag)) {
        p_.Line(185);
        vta_ = line();
      } else if (Contains("JT  ", tag)) {
        p_.Line(188);
        vjt_ = line();
        jt_whole_ = vjt_;
        JoinContinuations(jt_whole_);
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
      } else {
        OtherLine(std::string(TRIM(tag)));
      }
      p_.Line(253);
      db_.DBSELECTAREA(area::kData);
      Down();
    }
    EndRecord();
  }

 private:
  // The lines the tables have no field for, kept for the .csv files: the first DOI of
  // LID and AID, publication types, languages and keywords.
  void OtherLine(std::string tag) {
    if (tag == "LID" || tag == "AID") {
      constexpr std::string_view kDoi = " [doi]";
      const std::string value = line();
      if (vdoi_.empty() && value.size() > kDoi.size() &&
          value.compare(value.size() - kDoi.size(), kDoi.size(), kDoi) == 0) {
        vdoi_ = value.substr(0, value.size() - kDoi.size());
      }
    } else if (tag == "PT" || tag == "LA" || tag == "OT") {
      std::string value = line();
      JoinContinuations(value);
      (tag == "PT" ? vpt_ : tag == "LA" ? vla_ : vkw_).push_back(std::move(value));
    }
  }

  // The end of a record: its authors go to whole.dat, with their full names and ORCIDs.
  void EndRecord() {
    for (const Author& a : authors_) {
      whole_.Row(kWholeAu, {vnr_, a.au, Counter(a.aunr), a.fau, a.orcid});
    }
    authors_.clear();
    if (n_ > 0 && nmh_ == 1) ++read_.records_without_headings;
  }

  // PMID: a new record begins.
  void NewRecord() {
    EndRecord();
    p_.Line(154);
    ++n_;
    vnr_ = "n" + Counter(n_);
    vpmid_ = line();
    vdp_ = vti_ = vad_ = vta_ = vso_ = vjt_ = " ";
    vab_.clear();
    vdoi_.clear();
    vfau_.clear();
    jt_whole_.clear();
    vpt_.clear();
    vla_.clear();
    vkw_.clear();
    nau_ = 1;
    nmh_ = 1;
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
    // The .csv file has the source citation with its continuation lines.
    std::string so = vso_;
    JoinContinuations(so);
    whole_.Row(kWholeTi, {vnr_, vpmid_, vdp_, vti_, vab_, vad_, vta_, jt_whole_, so, "", "",
                          YearOf(vdp_), vdoi_, Joined(vpt_), Joined(vla_), Joined(vkw_)});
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
        authors_.push_back({nau_, name, std::move(vfau_), ""});
        vfau_.clear();
        ++nau_;
      } else if (Contains("FAU", f)) {
        vfau_ = line();
      } else if (TRIM(f) == "AUID" && !authors_.empty()) {
        // "ORCID: 0000-0002-1825-0097": the author's ORCID.
        constexpr std::string_view kOrcid = "ORCID:";
        const std::string value = line();
        if (value.compare(0, kOrcid.size(), kOrcid) == 0) {
          // The identifier, also where it is given as its web address.
          std::string_view id = LTRIM(std::string_view(value).substr(kOrcid.size()));
          if (const std::size_t at = id.rfind('/'); at != std::string_view::npos) {
            id.remove_prefix(at + 1);
          }
          authors_.back().orcid = std::string(id);
        }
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
      const bool major = vmh.find('*') != std::string::npos;
      std::string vqualif = " ";
      if (Contains("/", vmh)) {
        const std::size_t slash = vmh.find('/');
        vqualif = vmh.substr(slash + 1);
        vmh.resize(slash);
      }
      p_.Line(230);
      out_.AppendHeading(vnr_, vmh, nmh_);
      const std::string number = Counter(nmh_);
      std::string_view heading = TRIM(vmh);
      if (!heading.empty() && heading.front() == '*') heading.remove_prefix(1);
      whole_.Row(kWholeMh, {vnr_, vmh, number, heading, major ? "1" : "0"});
      p_.Line(235);
      if (Contains("/", vqualif)) {
        while (Contains("/", vqualif)) {
          p_.Line(238);
          const std::size_t slash = vqualif.find('/');
          out_.AppendQualifier(vnr_, std::string_view(vqualif).substr(0, slash), nmh_);
          whole_.Row(kWholeQualif, {vnr_, std::string_view(vqualif).substr(0, slash), number});
          vqualif.erase(0, slash + 1);
        }
        p_.Line(243);
        out_.AppendQualifier(vnr_, SUBSTR(vqualif, 1, 80), nmh_);
        whole_.Row(kWholeQualif, {vnr_, vqualif, number});
      } else if (CompareText(TRIM(vqualif), " ", false) > 0) {
        p_.Line(246);
        out_.AppendQualifier(vnr_, SUBSTR(vqualif, 1, 80), nmh_);
        whole_.Row(kWholeQualif, {vnr_, vqualif, number});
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
  // What only the .csv files have: the first DOI, the publication types, languages and
  // keywords, the full name of the author to come, the authors of the record.
  struct Author {
    std::int64_t aunr;
    std::string au, fau, orcid;
  };
  std::string vdoi_, vfau_, jt_whole_;
  std::vector<std::string> vpt_, vla_, vkw_;
  std::vector<Author> authors_;
  RecordsRead& read_;
  std::int64_t nau_ = 1;
  std::int64_t nmh_ = 1;
};

}  // namespace

RecordsRead ReadPubMed(Program& p, const Download& download) {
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
  // A download in UTF-16 or with lines ended by CR alone is decoded as it is imported.
  std::unique_ptr<DecodedDownload> decoded;
  if (NeedsDecoding(download)) {
    decoded = std::make_unique<DecodedDownload>(textio::OpenImportFile(p.ctx, "data.txt"), download);
  }
  textio::SdfImport import = decoded ? textio::SdfImport(p.db, *decoded, "data.txt", {}, true,
                                                         SplitTagAndValue(kLineWidth, 4, 7))
                                     : textio::SdfImport(p.db, "data.txt", {}, true,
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
  WholeValues whole(p.ctx);
  PubMedPass(p, feed, whole, read).Run();
  whole.Close();
  read.values_over_cell = whole.over_cell();
  read.first_value_over_cell = whole.first_over_cell();
  read.records = static_cast<std::int64_t>(read.pmids.size());
  read.complete = fresh_table;
  return read;
}

}  // namespace korvane::import
