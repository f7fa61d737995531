// Element names to their ids, looked up in a table sorted by name.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "records/xml_names.h"

namespace korvane::records::internal {
namespace {

struct Name {
  const char* text;
  El element;
};

// Sorted by strcmp.
constexpr Name kNames[] = {
    {"Abstract", El::kAbstract},
    {"AbstractText", El::kAbstractText},
    {"Affiliation", El::kAffiliation},
    {"AffiliationInfo", El::kAffiliationInfo},
    {"Article", El::kArticle},
    {"ArticleDate", El::kArticleDate},
    {"ArticleId", El::kArticleId},
    {"ArticleIdList", El::kArticleIdList},
    {"ArticleTitle", El::kArticleTitle},
    {"Author", El::kAuthor},
    {"AuthorList", El::kAuthorList},
    {"BookDocument", El::kBookDocument},
    {"CitationSubset", El::kCitationSubset},
    {"CoiStatement", El::kCoiStatement},
    {"CollectiveName", El::kCollectiveName},
    {"CopyrightInformation", El::kCopyrightInformation},
    {"Country", El::kCountry},
    {"DateCompleted", El::kDateCompleted},
    {"DateRevised", El::kDateRevised},
    {"Day", El::kDay},
    {"DeleteCitation", El::kDeleteCitation},
    {"DescriptorName", El::kDescriptorName},
    {"ELocationID", El::kELocationID},
    {"ForeName", El::kForeName},
    {"Hour", El::kHour},
    {"ISOAbbreviation", El::kISOAbbreviation},
    {"ISSN", El::kISSN},
    {"ISSNLinking", El::kISSNLinking},
    {"Identifier", El::kIdentifier},
    {"Initials", El::kInitials},
    {"Issue", El::kIssue},
    {"Journal", El::kJournal},
    {"JournalIssue", El::kJournalIssue},
    {"Keyword", El::kKeyword},
    {"KeywordList", El::kKeywordList},
    {"Language", El::kLanguage},
    {"LastName", El::kLastName},
    {"MedlineCitation", El::kMedlineCitation},
    {"MedlineCitationSet", El::kMedlineCitationSet},
    {"MedlineDate", El::kMedlineDate},
    {"MedlineJournalInfo", El::kMedlineJournalInfo},
    {"MedlinePgn", El::kMedlinePgn},
    {"MedlineTA", El::kMedlineTA},
    {"MeshHeading", El::kMeshHeading},
    {"Minute", El::kMinute},
    {"Month", El::kMonth},
    {"NlmUniqueID", El::kNlmUniqueID},
    {"PMID", El::kPMID},
    {"PubDate", El::kPubDate},
    {"PubMedPubDate", El::kPubMedPubDate},
    {"PublicationStatus", El::kPublicationStatus},
    {"PublicationType", El::kPublicationType},
    {"PubmedArticle", El::kPubmedArticle},
    {"PubmedArticleSet", El::kPubmedArticleSet},
    {"PubmedBookArticle", El::kPubmedBookArticle},
    {"PubmedData", El::kPubmedData},
    {"QualifierName", El::kQualifierName},
    {"Suffix", El::kSuffix},
    {"Title", El::kTitle},
    {"Volume", El::kVolume},
    {"Year", El::kYear},
};

}  // namespace

El ElementOf(const char* name) {
  const Name* end = std::end(kNames);
  const Name* it = std::lower_bound(std::begin(kNames), end, name, [](const Name& n, const char* s) {
    return std::strcmp(n.text, s) < 0;
  });
  return it != end && std::strcmp(it->text, name) == 0 ? it->element : El::kOther;
}

}  // namespace korvane::records::internal
