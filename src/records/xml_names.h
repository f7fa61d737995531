// The elements of PubMed XML that the reader acts on, by name.
#pragma once

#include <cstdint>

namespace korvane::records::internal {

enum class El : std::uint8_t {
  kOther,
  kPubmedArticleSet, kMedlineCitationSet, kPubmedArticle, kPubmedBookArticle,
  kMedlineCitation, kBookDocument, kDeleteCitation, kPMID, kMeshHeading,
  kDescriptorName, kQualifierName,
  // Only the MEDLINE lines of a record need these.
  kArticle, kJournal, kJournalIssue, kISSN, kVolume, kIssue, kPubDate, kYear, kMonth,
  kDay, kHour, kMinute, kMedlineDate, kTitle, kISOAbbreviation, kArticleTitle,
  kMedlinePgn, kELocationID, kAbstract, kAbstractText, kCopyrightInformation,
  kAuthorList, kAuthor, kLastName, kForeName, kInitials, kSuffix, kCollectiveName,
  kAffiliation, kIdentifier, kLanguage, kPublicationType, kArticleDate, kCountry,
  kMedlineTA, kNlmUniqueID, kISSNLinking, kCitationSubset, kKeywordList, kKeyword,
  kDateCompleted, kDateRevised, kPublicationStatus, kArticleIdList, kArticleId,
  kPubMedPubDate, kCoiStatement, kPubmedData, kMedlineJournalInfo, kAffiliationInfo,
};

/// The element of a name; kOther for the many the reader passes over.
El ElementOf(const char* name);

}  // namespace korvane::records::internal
