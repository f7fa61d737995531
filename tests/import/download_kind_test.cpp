// Knowing the download from its first lines: each form named, records found even far
// into the file, UTF-16 and CR-only line ends seen, and the messages that name the file.
#include "import/download_kind.h"

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "support/program_fixture.h"

namespace korvane {
namespace {

using import::Download;
using import::DownloadKind;

TEST(DownloadKind, FormsNamedFromTheirFirstLines) {
  struct Case {
    const char* name;
    std::string text;
    DownloadKind kind;
    bool records;
  };
  const Case cases[] = {
      {"pubmed", "\r\nPMID- 123\r\nTI  - A title\r\n      goes on\r\nAU  - Roe J\r\n",
       DownloadKind::kPubMed, true},
      {"pubmed without PMID", "TI  - Fragment\nFAU - Rossi, Anna\nMH  - Humans\n",
       DownloadKind::kPubMed, false},
      {"wos medline", "\xEF\xBB\xBF" "FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nAN 1\n"
       "TI Title\nUT MEDLINE:8758885\nER\n\nEF",
       DownloadKind::kWokMedline, true},
      {"wos core", "FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nAU Roe, J\n"
       "UT WOS:000502888400013\nER\nPT J\nUT WOS:000502888400014\nER\n",
       DownloadKind::kWokCore, true},
      {"wos all databases", "FN Clarivate\nVR 1.0\nPT J\nUT WOS:0005\nER\nPT J\n"
       "UT MEDLINE:31719262\nER\n",
       DownloadKind::kWokAllDatabases, true},
      {"wos header only", "FN Thomson Reuters Web of Knowledge\nVR 1.0\nEF\n",
       DownloadKind::kWokMedline, false},
      {"pubmed xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE PubmedArticleSet>\n<PubmedArticleSet>\n"
       "<PubmedArticle>\n", DownloadKind::kPubMedXml, false},
      {"other xml", "<?xml version=\"1.0\"?>\n<records><record/></records>\n",
       DownloadKind::kXml, false},
      {"ris", "TY  - JOUR\nTI  - A title\nAU  - Roe, J\nER  - \n", DownloadKind::kRis, false},
      {"pubmed csv", "PMID,Title,Authors,Citation,First Author\n1,\"A\",\"B\",\"C\",\"D\"\n",
       DownloadKind::kCsv, false},
      {"wos tab-delimited", "PT\tAU\tBA\tTI\nJ\tRoe, J\t\tA title\n",
       DownloadKind::kTabDelimited, false},
      {"bibtex", "@article{roe2020,\n  title={A title},\n}\n", DownloadKind::kBibTex, false},
      {"empty", "", DownloadKind::kEmpty, false},
      {"blank lines", "\r\n  \r\n\x1A", DownloadKind::kEmpty, false},
      {"gzip", std::string("\x1F\x8B\x08\x00", 4), DownloadKind::kGzip, false},
      {"prose", "Dear colleague,\nhere are the records.\n", DownloadKind::kUnknown, false},
  };
  for (const Case& c : cases) {
    const Download d = import::KindOfText(c.text);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    EXPECT_EQ(d.has_records, c.records) << c.name;
  }
}

Download Look(const std::string& bytes) {
  test::ProgramFixture f;
  f.disk.SetFile("data.txt", bytes);
  return import::LookAtDownload(f.disk);
}

std::string Utf16(std::string_view ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

TEST(DownloadKind, FileLookedAtAsAWhole) {
  // The first record far beyond the first part of the file (a long header) is found,
  // also when its line begins right at the border of two parts.
  for (std::size_t pad : {70000u, 65536u - 6u, 65536u - 5u}) {
    std::string text = "TI  - " + std::string(pad - 8, 'x') + "\r\n";
    text += "PMID- 1\r\nSO  - J\r\n";
    const Download d = Look(text);
    EXPECT_EQ(d.kind, DownloadKind::kPubMed) << pad;
    EXPECT_TRUE(d.has_records) << pad;
    EXPECT_FALSE(d.cr_only) << pad;
  }
  // The databases of a Web of Science export are known from all its records: a MEDLINE
  // record far behind Core Collection ones makes it an All Databases export.
  std::string core = "FN Clarivate\nVR 1.0\n";
  for (int k = 0; k < 3000; ++k) core += "PT J\nTI T " + std::to_string(k) + "\nUT WOS:0001\nER\n\n";
  EXPECT_EQ(Look(core).kind, DownloadKind::kWokCore);
  EXPECT_EQ(Look(core + "PT J\nUT MEDLINE:1\nER\n").kind, DownloadKind::kWokAllDatabases);
  const Download cr = Look("PMID- 1\rTI  - A\rSO  - J\r");
  EXPECT_EQ(cr.kind, DownloadKind::kPubMed);
  EXPECT_TRUE(cr.cr_only);
  for (bool big : {false, true}) {
    const Download u = Look(Utf16("PMID- 1\r\nTI  - A\r\n", big));
    EXPECT_EQ(u.kind, DownloadKind::kPubMed) << big;
    EXPECT_EQ(u.encoding, big ? import::TextEncoding::kUtf16Be : import::TextEncoding::kUtf16Le);
  }
  // Bytes FF FE before single-byte text are no UTF-16 mark.
  const Download marked = Look("\xFF\xFEPT J\nUT X:1\nPT J\n");
  EXPECT_EQ(marked.encoding, import::TextEncoding::kBytes);
  EXPECT_TRUE(import::IsWebOfKnowledge(marked.kind));
  test::ProgramFixture empty;
  EXPECT_EQ(import::LookAtDownload(empty.disk).kind, DownloadKind::kMissing);
}

TEST(DownloadKind, Utf16PiecesJoined) {
  // "é" (U+00E9) and "𝄞" (U+1D11E, a surrogate pair) split over pieces at every byte.
  const std::string le = std::string("\xE9\x00\x34\xD8\x1E\xDD", 6);
  for (std::size_t cut = 0; cut <= le.size(); ++cut) {
    std::string out;
    std::string carry;
    import::AppendUtf16AsUtf8(out, std::string_view(le).substr(0, cut), false, carry);
    import::AppendUtf16AsUtf8(out, std::string_view(le).substr(cut), false, carry);
    EXPECT_EQ(out, "\xC3\xA9\xF0\x9D\x84\x9E") << cut;
  }
  std::string out;
  std::string carry;
  import::AppendUtf16AsUtf8(out, std::string("\x00\xDC\x41\x00", 4), false, carry);
  EXPECT_EQ(out, "\xEF\xBF\xBD" "A");  // a lone low surrogate
}

TEST(DownloadKind, MessagesNameTheFile) {
  Download pubmed{DownloadKind::kPubMed, true};
  Download core{DownloadKind::kWokCore, true};
  EXPECT_EQ(import::ContradictionMessage(pubmed, false),
            "data.txt is a PubMed download (MEDLINE format), not a Medline (TR) download: "
            "answer 1.");
  EXPECT_EQ(import::ContradictionMessage(core, true),
            "data.txt is a Web of Science Core Collection export, not a PubMed download: "
            "answer 2.");
  EXPECT_EQ(import::ContradictionMessage(pubmed, true), "");
  EXPECT_EQ(import::ContradictionMessage(core, false), "");
  EXPECT_EQ(import::RefusalMessage(pubmed), "");
  EXPECT_EQ(import::RefusalMessage(Download{DownloadKind::kMissing}), "");
  EXPECT_NE(import::RefusalMessage(Download{DownloadKind::kPubMedXml}).find("korvane-merge"),
            std::string::npos);
  EXPECT_EQ(import::RefusalMessage(Download{DownloadKind::kPubMed, false}),
            "data.txt is a PubMed download (MEDLINE format) without records: no line begins "
            "with PMID.");
  // The alert box breaks its lines at ";": no message has one.
  for (auto kind : {DownloadKind::kEmpty, DownloadKind::kRis, DownloadKind::kCsv,
                    DownloadKind::kUnknown, DownloadKind::kGzip, DownloadKind::kPubMedXml}) {
    const std::string m = import::RefusalMessage(Download{kind});
    EXPECT_NE(m, "");
    EXPECT_EQ(m.find(';'), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace korvane
