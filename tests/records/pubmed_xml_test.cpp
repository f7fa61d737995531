// PubMed XML: baseline/update files with deletions, efetch output with its DOCTYPE, the
// older MedlineCitationSet; only a citation's own PMID; broken files with their place.
#include <gtest/gtest.h>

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
