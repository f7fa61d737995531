// PubMed XML citations written as MEDLINE lines: wrapping, dates, structured abstracts,
// authors of every kind, headings with their stars.
#include "records/citation.h"

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace korvane::records {
namespace {

using Lines = std::vector<std::string>;

TEST(Citation, FieldsWrapAtBlanksAsPubMedDoes) {
  Lines lines;
  internal::AddField(lines, "TI", std::string(80, 'a') + " bb  cc\n\tdd");
  internal::AddField(lines, "AB", std::string(100, 'x') + " y");
  internal::AddField(lines, "PMID", "  ");
  internal::AddField(lines, "OT", std::string(82, 'z') + " w");
  EXPECT_EQ(lines, (Lines{"TI  - " + std::string(80, 'a') + " ", "      bb cc dd",
                          "AB  - " + std::string(100, 'x') + " ", "      y",
                          "OT  - " + std::string(82, 'z') + " ", "      w"}));
}

Lines Converted(const std::string& citation) {
  TempFolder dir;
  const std::string path = dir.Write(
      "c.xml", "<PubmedArticleSet><PubmedArticle>" + citation + "</PubmedArticle></PubmedArticleSet>");
  ReadOptions options;
  options.lines = true;
  Kept kept;
  ReadRecords(path, kept, options);
  EXPECT_EQ(kept.records.size(), 1u);
  return kept.records.empty() ? Lines{} : kept.records[0].lines;
}

TEST(Citation, DatesAbstractsAuthorsAndHeadings) {
  const Lines lines = Converted(
      "<MedlineCitation Status=\"MEDLINE\" Owner=\"NLM\"><PMID>9</PMID><Article>"
      "<Journal><JournalIssue><Volume>7</Volume><PubDate><Year>2001</Year><Season>Spring</Season>"
      "</PubDate></JournalIssue><Title>Journal of tests</Title><ISOAbbreviation>J Tests</ISOAbbreviation>"
      "</Journal><ArticleTitle>On <i>E. coli</i>.</ArticleTitle><Pagination><MedlinePgn>1-9</MedlinePgn>"
      "</Pagination><Abstract><AbstractText Label=\"BACKGROUND\">Why.</AbstractText>"
      "<AbstractText Label=\"RESULTS\">What <sup>2</sup>.</AbstractText></Abstract>"
      "<AuthorList><Author><LastName>Roe</LastName><ForeName>Ann B</ForeName><Initials>AB</Initials>"
      "<Suffix>Jr</Suffix><Identifier Source=\"ORCID\">https://orcid.org/0000-0001-2345-6789</Identifier>"
      "<AffiliationInfo><Affiliation>One.</Affiliation></AffiliationInfo><AffiliationInfo>"
      "<Affiliation>Two.</Affiliation></AffiliationInfo></Author><Author><CollectiveName>The Group"
      "</CollectiveName></Author></AuthorList><Language>eng</Language><Language>fre</Language>"
      "<GrantList><Grant><Country>United Kingdom</Country></Grant></GrantList></Article>"
      "<MedlineJournalInfo><Country>England</Country><MedlineTA>J Tests</MedlineTA></MedlineJournalInfo>"
      "<MeshHeadingList><MeshHeading><DescriptorName MajorTopicYN=\"Y\">Escherichia coli</DescriptorName>"
      "<QualifierName MajorTopicYN=\"Y\">genetics</QualifierName><QualifierName MajorTopicYN=\"N\">"
      "metabolism</QualifierName></MeshHeading></MeshHeadingList></MedlineCitation>"
      "<PubmedData><History><PubMedPubDate PubStatus=\"entrez\"><Year>2001</Year><Month>3</Month>"
      "<Day>4</Day><Hour>5</Hour><Minute>6</Minute></PubMedPubDate></History>"
      "<ArticleIdList><ArticleId IdType=\"pubmed\">9</ArticleId><ArticleId IdType=\"doi\">10.1/x"
      "</ArticleId></ArticleIdList><ReferenceList><Reference><ArticleIdList><ArticleId "
      "IdType=\"doi\">10.9/not-this</ArticleId></ArticleIdList></Reference></ReferenceList></PubmedData>");
  EXPECT_EQ(lines, (Lines{"PMID- 9", "OWN - NLM", "STAT- MEDLINE", "VI  - 7", "DP  - 2001 Spring",
                          "TI  - On E. coli.", "PG  - 1-9", "AB  - BACKGROUND: Why. RESULTS: What 2.",
                          "FAU - Roe, Ann B", "AU  - Roe AB Jr", "AUID- ORCID: 0000-0001-2345-6789",
                          "AD  - One.", "AD  - Two.", "CN  - The Group", "LA  - eng", "LA  - fre",
                          "PL  - England", "TA  - J Tests", "JT  - Journal of tests",
                          "MH  - *Escherichia coli/*genetics/metabolism", "CRDT- 2001/03/04 05:06",
                          "PHST- 2001/03/04 05:06 [entrez]", "AID - 10.1/x [doi]",
                          "SO  - J Tests. 2001 Spring;7:1-9. doi: 10.1/x."}));
}

TEST(Citation, MedlineDateAndNumericMonths) {
  const Lines lines = Converted(
      "<MedlineCitation><PMID>1</PMID><DateCompleted><Year>1999</Year><Month>1</Month><Day>2</Day>"
      "</DateCompleted><Article><Journal><JournalIssue><Issue>3</Issue><PubDate><MedlineDate>"
      "1998 Dec-1999 Jan</MedlineDate></PubDate></JournalIssue></Journal><ArticleDate><Year>1998"
      "</Year><Month>12</Month><Day>05</Day></ArticleDate></Article></MedlineCitation>");
  EXPECT_EQ(lines, (Lines{"PMID- 1", "DCOM- 19990102", "IP  - 3", "DP  - 1998 Dec-1999 Jan",
                          "DEP - 19981205", "SO  - 1998 Dec-1999 Jan;(3)."}));
}

}  // namespace
}  // namespace korvane::records
