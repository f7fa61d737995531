// Element names to their ids: the candidates of the name's length, compared whole.
#include <cstring>

#include "records/xml_names.h"

namespace korvane::records::internal {
namespace {

struct Name {
  const char* text;
  El element;
};

constexpr std::size_t kLongest = 20;
constexpr std::size_t kMostOfOneLength = 9;

// The names by their length: kNames[length - 1] lists those of that length.
constexpr Name kNames[kLongest][kMostOfOneLength] = {
    {},
    {},
    {{"Day", El::kDay}},
    {{"Hour", El::kHour}, {"ISSN", El::kISSN}, {"PMID", El::kPMID}, {"Year", El::kYear}},
    {{"Issue", El::kIssue}, {"Month", El::kMonth}, {"Title", El::kTitle}},
    {{"Author", El::kAuthor}, {"Minute", El::kMinute}, {"Season", El::kSeason}, {"Suffix", El::kSuffix}, {"Volume", El::kVolume}},
    {{"Article", El::kArticle}, {"Country", El::kCountry}, {"Journal", El::kJournal}, {"Keyword", El::kKeyword}, {"PubDate", El::kPubDate}},
    {{"Abstract", El::kAbstract}, {"ForeName", El::kForeName}, {"Initials", El::kInitials}, {"Language", El::kLanguage}, {"LastName", El::kLastName}},
    {{"ArticleId", El::kArticleId}, {"MedlineTA", El::kMedlineTA}},
    {{"AuthorList", El::kAuthorList}, {"Identifier", El::kIdentifier}, {"MedlinePgn", El::kMedlinePgn}, {"PubmedData", El::kPubmedData}},
    {{"Affiliation", El::kAffiliation}, {"ArticleDate", El::kArticleDate}, {"DateRevised", El::kDateRevised}, {"ELocationID", El::kELocationID}, {"ISSNLinking", El::kISSNLinking}, {"KeywordList", El::kKeywordList}, {"MedlineDate", El::kMedlineDate}, {"MeshHeading", El::kMeshHeading}, {"NlmUniqueID", El::kNlmUniqueID}},
    {{"AbstractText", El::kAbstractText}, {"ArticleTitle", El::kArticleTitle}, {"BookDocument", El::kBookDocument}, {"CoiStatement", El::kCoiStatement}, {"JournalIssue", El::kJournalIssue}},
    {{"ArticleIdList", El::kArticleIdList}, {"DateCompleted", El::kDateCompleted}, {"PubMedPubDate", El::kPubMedPubDate}, {"PubmedArticle", El::kPubmedArticle}, {"QualifierName", El::kQualifierName}},
    {{"CitationSubset", El::kCitationSubset}, {"CollectiveName", El::kCollectiveName}, {"DeleteCitation", El::kDeleteCitation}, {"DescriptorName", El::kDescriptorName}},
    {{"AffiliationInfo", El::kAffiliationInfo}, {"ISOAbbreviation", El::kISOAbbreviation}, {"MedlineCitation", El::kMedlineCitation}, {"PublicationType", El::kPublicationType}},
    {{"PubmedArticleSet", El::kPubmedArticleSet}},
    {{"PublicationStatus", El::kPublicationStatus}, {"PubmedBookArticle", El::kPubmedBookArticle}},
    {{"MedlineCitationSet", El::kMedlineCitationSet}, {"MedlineJournalInfo", El::kMedlineJournalInfo}},
    {},
    {{"CopyrightInformation", El::kCopyrightInformation}},
};

}  // namespace

El ElementOf(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > kLongest) return El::kOther;
  for (const Name& n : kNames[length - 1]) {
    if (n.text == nullptr) break;
    if (std::memcmp(n.text, name, length) == 0) return n.element;
  }
  return El::kOther;
}

}  // namespace korvane::records::internal
