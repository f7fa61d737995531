// PubMed XML: baseline/update files with deletions, efetch output with its DOCTYPE, the
// older MedlineCitationSet; only a citation's own PMID; broken files with their place.
#include <gtest/gtest.h>

#include <thread>

#include "records_fixture.h"

namespace korvane::records {
namespace {

using Lines = std::vector<std::string>;

const char* const kUpdate = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE PubmedArticleSet PUBLIC "-//NLM//DTD PubMedArticle, 1st January 2024//EN" "https://dtd.nlm.nih.gov/ncbi/pubmed/out/pubmed_240101.dtd">
<PubmedArticleSet>
<PubmedArticle>
  <MedlineCitation Status="MEDLINE" Owner="NLM">
    <PMID Version="1">100</PMID>
    <Article><ArticleTitle>A <i>title</i> &amp; more</ArticleTitle></Article>
    <MeshHeadingList>
      <MeshHeading><DescriptorName UI="D1" MajorTopicYN="N">Humans</DescriptorName></MeshHeading>
      <MeshHeading><DescriptorName UI="D2" MajorTopicYN="Y">Low Back Pain</DescriptorName>
        <QualifierName UI="Q1" MajorTopicYN="N">diagnosis</QualifierName>
        <QualifierName UI="Q2" MajorTopicYN="Y">prevention &amp; control</QualifierName></MeshHeading>
    </MeshHeadingList>
    <CommentsCorrectionsList><CommentsCorrections RefType="Cites"><PMID Version="1">555</PMID></CommentsCorrections></CommentsCorrectionsList>
  </MedlineCitation>
  <PubmedData><ReferenceList><Reference><ArticleIdList><ArticleId IdType="pubmed">666</ArticleId></ArticleIdList></Reference></ReferenceList></PubmedData>
</PubmedArticle>
<PubmedArticle><MedlineCitation><PMID Version="1">101</PMID></MedlineCitation></PubmedArticle>
<DeleteCitation><PMID Version="1">7</PMID><PMID Version="1">8</PMID></DeleteCitation>
<PubmedArticle><MedlineCitation><PMID>102</PMID><MeshHeadingList><MeshHeading><DescriptorName MajorTopicYN="N">Qualifier&#x2010;free&#xa0;Name</DescriptorName><QualifierName MajorTopicYN="Y">metabolism</QualifierName></MeshHeading></MeshHeadingList></MedlineCitation></PubmedArticle>
</PubmedArticleSet>
)";

TEST(PubMedXml, RecordsDeletionsAndTheCitationsOwnPmid) {
  TempFolder dir;
  RecordFile file(dir.Write("update.xml", kUpdate));
  EXPECT_EQ(file.format(), Format::kPubMedXml);
  Kept kept;
  file.Read(kept);
  EXPECT_EQ(kept.Summary(),
            (Lines{"100: Humans; *Low Back Pain/diagnosis/*prevention & control", "101:", "-7:", "-8:",
                   "102: Qualifier\u2010free\u00a0Name/*metabolism"}));
  const Heading& h = kept.records[0].headings[1];
  EXPECT_TRUE(h.major && h.descriptor_major);
  const Heading& q = kept.records[4].headings[0];
  EXPECT_TRUE(q.major);
  EXPECT_FALSE(q.descriptor_major);
  EXPECT_EQ(kept.records[0].id, "100");
}

TEST(PubMedXml, OlderMedlineCitationSetAndGzip) {
  TempFolder dir;
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE MedlineCitationSet PUBLIC \"x\" \"http://example.invalid/x.dtd\">\n"
      "<MedlineCitationSet>\n"
      "<MedlineCitation Owner=\"NLM\"><PMID>1</PMID><MeshHeadingList><MeshHeading>"
      "<DescriptorName MajorTopicYN=\"Y\">Liver</DescriptorName></MeshHeading></MeshHeadingList>"
      "</MedlineCitation>\n<MedlineCitation><PMID>2</PMID></MedlineCitation>\n"
      "<DeleteCitation><PMID>3</PMID></DeleteCitation></MedlineCitationSet>\n";
  const Kept kept = ReadAll(dir.Write("old.xml.gz", Gzip(text)));
  EXPECT_EQ(kept.Summary(), (Lines{"1: *Liver", "2:", "-3:"}));
}

TEST(PubMedXml, BrokenFilesNameTheirPlace) {
  TempFolder dir;
  const std::string whole = kUpdate;
  std::string big = "<PubmedArticleSet>\n";
  for (int i = 0; i < 5000; ++i) {
    big += "<PubmedArticle><MedlineCitation><PMID>" + std::to_string(i) +
           "</PMID><Article><ArticleTitle>Some words to make the file longer than one piece"
           "</ArticleTitle></Article></MedlineCitation></PubmedArticle>\n";
  }
  big += "</PubmedArticleSet>\n";
  const std::string gz = Gzip(big);
  struct Case {
    std::string name, bytes, place, message;
  };
  const Case cases[] = {
      {"cut.xml.gz", gz.substr(0, gz.size() / 2), "byte ", "gzip data cut short"},
      {"cut.xml", whole.substr(0, whole.size() - 40), "line 20", "not well-formed XML"},
      {"bad.xml", "<PubmedArticleSet>\n<PubmedArticle>\n</PubmedArticleSet>\n", "line 3",
       "not well-formed XML (mismatched tag)"},
      {"html.xml", "<?xml version=\"1.0\"?>\n<html><body/></html>\n", "line 2", "not PubMed XML"},
      {"junk.gz", "\x1f\x8b" "garbage that is not deflate data", "byte 0", "gzip"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    Kept kept;
    try {
      ReadRecords(path, kept);
      ADD_FAILURE() << c.name << " was read";
    } catch (const RecordError& e) {
      EXPECT_EQ(e.file(), path);
      EXPECT_EQ(e.place().substr(0, c.place.size()), c.place) << c.name << ": " << e.place();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(PubMedXml, ATagOfNoEndIsRefusedPastTheLimit) {
  TempFolder dir;
  ReadOptions options;
  options.max_line = 1 << 20;
  const std::string path = dir.Write(
      "endless.xml", "<PubmedArticleSet>\n<PubmedArticle>\n<Abstract Label=\"" +
                         std::string(8 << 20, 'x') + "\">");
  Kept kept;
  try {
    ReadRecords(path, kept, options);
    ADD_FAILURE() << "read";
  } catch (const RecordError& e) {
    EXPECT_EQ(e.place(), "line 3");
    EXPECT_NE(std::string(e.what()).find("longer than 1 MiB"), std::string::npos) << e.what();
  }
}

TEST(PubMedXml, NoExternalEntityIsFetchedOrExpanded) {
  TempFolder dir;
  const std::string secret = dir.Write("secret.txt", "SECRET");
  const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE PubmedArticleSet [\n"
                           "<!ENTITY x SYSTEM \"file://" + secret + "\">]>\n"
                           "<PubmedArticleSet><PubmedArticle><MedlineCitation><PMID>1</PMID>"
                           "<MeshHeadingList><MeshHeading><DescriptorName>A&x;</DescriptorName>"
                           "</MeshHeading></MeshHeadingList></MedlineCitation></PubmedArticle>"
                           "</PubmedArticleSet>";
  const Kept kept = ReadAll(dir.Write("xxe.xml", text));
  EXPECT_EQ(kept.Summary(), (Lines{"1: A"}));
}

// Baseline-like records, many pieces long once inflated.
std::string ManyRecords(int count) {
  std::string text = "<?xml version=\"1.0\"?>\n<PubmedArticleSet>\n";
  for (int i = 1; i <= count; ++i) {
    text += "<PubmedArticle><MedlineCitation><PMID>" + std::to_string(i) +
            "</PMID><Article><Abstract><AbstractText>" + std::string(200 + i % 300, 'a') +
            "</AbstractText></Abstract></Article><MeshHeadingList><MeshHeading><DescriptorName "
            "MajorTopicYN=\"N\">D" + std::to_string(i % 101) + "</DescriptorName><QualifierName "
            "MajorTopicYN=\"Y\">q</QualifierName></MeshHeading></MeshHeadingList>"
            "</MedlineCitation></PubmedArticle>\n";
  }
  return text + "</PubmedArticleSet>\n";
}

TEST(PubMedXml, InflatedAheadTheSameRecordsAndTheSameFaults) {
  TempFolder dir;
  const std::string text = ManyRecords(8000);
  const std::string gz = Gzip(text);
  const Kept plain = ReadAll(dir.Write("many.xml", text));
  ASSERT_EQ(plain.records.size(), 8000u);
  ReadOptions ahead;
  ahead.inflate_ahead = true;
  EXPECT_EQ(ReadAll(dir.Write("many.xml.gz", gz), ahead).Summary(), plain.Summary());

  // Cut short: the records before the cut are handed on, then the same error either way.
  const std::string cut = dir.Write("cut.xml.gz", gz.substr(0, gz.size() * 2 / 3));
  std::string places[2];
  std::size_t taken[2];
  for (int i = 0; i < 2; ++i) {
    ReadOptions options;
    options.inflate_ahead = i == 1;
    Kept kept;
    try {
      ReadRecords(cut, kept, options);
      ADD_FAILURE() << "read";
    } catch (const RecordError& e) {
      places[i] = e.place();
      EXPECT_NE(std::string(e.what()).find("gzip data cut short"), std::string::npos);
    }
    taken[i] = kept.records.size();
  }
  EXPECT_EQ(places[0], places[1]);
  EXPECT_EQ(taken[0], taken[1]);
  EXPECT_GT(taken[0], 1000u);

  // A sink that stops the read early leaves the inflating thread to end with the file.
  struct Stop : RecordSink {
    void Take(const Record&) override { throw std::runtime_error("enough"); }
    void Delete(std::string_view) override {}
  } stop;
  EXPECT_THROW(ReadRecords(dir.path() + "/many.xml.gz", stop, ahead), std::runtime_error);
}

TEST(PubMedXml, TwoThreadsReadTwoFilesAtOnce) {
  TempFolder dir;
  const std::string a = dir.Write("a.xml.gz", Gzip(ManyRecords(3000)));
  const std::string b = dir.Write("b.xml", ManyRecords(2000));
  Kept alone_a = ReadAll(a), alone_b = ReadAll(b);
  Kept together_a, together_b;
  ReadOptions ahead;
  ahead.inflate_ahead = true;
  std::thread ta([&] { ReadRecords(a, together_a, ahead); });
  std::thread tb([&] { ReadRecords(b, together_b); });
  ta.join();
  tb.join();
  EXPECT_EQ(together_a.Summary(), alone_a.Summary());
  EXPECT_EQ(together_b.Summary(), alone_b.Summary());
}

struct Throwing : RecordSink {
  void Take(const Record&) override { throw std::runtime_error("disk full"); }
  void Delete(std::string_view) override {}
};

TEST(PubMedXml, ASinksExceptionPassesThrough) {
  TempFolder dir;
  Throwing sink;
  EXPECT_THROW(ReadRecords(dir.Write("u.xml", kUpdate), sink), std::runtime_error);
}

}  // namespace
}  // namespace korvane::records
