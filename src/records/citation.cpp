// The MEDLINE (tagged) form of a PubMed XML citation: the fields in the order PubMed
// writes them, each value wrapped at blanks onto lines of at most 88 bytes.
#include "records/citation.h"

#include <cstdlib>
#include <cstring>

namespace korvane::records::internal {

namespace {

using Pair = std::pair<std::string, std::string>;

struct Author {
  std::string last, fore, initials, suffix, collective, orcid;
  std::vector<std::string> affiliations;
};

struct Date {
  std::string year, month, day, hour, minute, medline;
};

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Feb" for "2" or "02" or "Feb".
std::string MonthName(const std::string& month) {
  if (month.empty() || month[0] < '0' || month[0] > '9') return month;
  const int m = std::atoi(month.c_str());
  return m >= 1 && m <= 12 ? kMonths[m - 1] : month;
}

std::string TwoDigits(const std::string& s) {
  if (s.empty()) return "00";
  return s.size() == 1 ? "0" + s : s;
}

std::string MonthNumber(const std::string& month) {
  for (int m = 0; m < 12; ++m) {
    if (month == kMonths[m]) return TwoDigits(std::to_string(m + 1));
  }
  return TwoDigits(month);
}

const char* Attribute(const char** attributes, const char* name) {
  for (const char** a = attributes; *a != nullptr; a += 2) {
    if (std::strcmp(a[0], name) == 0) return a[1];
  }
  return "";
}

}  // namespace

struct CitationLines::Citation {
  std::string owner, status, completed, revised, volume, issue, journal, iso, title, pages;
  std::string copyright, article_date, country, ta, nlm_id, issn_linking, keyword_owner;
  std::string coi, pub_status;
  Date date;  // the date whose parts are being read
  std::string pub_date;
  std::vector<Pair> issns, locations, abstract, ids, history;
  std::vector<Author> authors;
  std::vector<std::string> languages, types, subsets, keywords;
  bool in_author = false;
};

CitationLines::CitationLines() : c_(std::make_unique<Citation>()) {}
CitationLines::~CitationLines() = default;

bool CitationLines::Start(El element, El parent, const char** attributes) {
  Citation& c = *c_;
  switch (element) {
    case El::kMedlineCitation:
      c.owner = Attribute(attributes, "Owner");
      c.status = Attribute(attributes, "Status");
      return false;
    case El::kAuthor:
      c.in_author = parent == El::kAuthorList;
      if (c.in_author) c.authors.emplace_back();
      return false;
    case El::kKeywordList:
      c.keyword_owner = Attribute(attributes, "Owner");
      return false;
    case El::kPubDate: case El::kDateCompleted: case El::kDateRevised:
    case El::kArticleDate:
      c.date = Date{};
      return false;
    case El::kPubMedPubDate:
      c.date = Date{};
      attribute_ = Attribute(attributes, "PubStatus");
      c.history.emplace_back(attribute_, "");
      return false;
    case El::kISSN: attribute_ = Attribute(attributes, "IssnType"); return true;
    case El::kELocationID: attribute_ = Attribute(attributes, "EIdType"); return true;
    case El::kAbstractText: attribute_ = Attribute(attributes, "Label"); return true;
    case El::kArticleId: attribute_ = Attribute(attributes, "IdType"); return true;
    case El::kIdentifier: attribute_ = Attribute(attributes, "Source"); return true;
    case El::kVolume: case El::kIssue: case El::kYear: case El::kMonth: case El::kDay:
    case El::kHour: case El::kMinute: case El::kMedlineDate: case El::kTitle:
    case El::kISOAbbreviation: case El::kArticleTitle: case El::kMedlinePgn:
    case El::kCopyrightInformation: case El::kLastName: case El::kForeName:
    case El::kInitials: case El::kSuffix: case El::kCollectiveName: case El::kAffiliation:
    case El::kLanguage: case El::kPublicationType: case El::kCountry: case El::kMedlineTA:
    case El::kNlmUniqueID: case El::kISSNLinking: case El::kCitationSubset: case El::kKeyword:
    case El::kPublicationStatus: case El::kCoiStatement:
      return true;
    default:
      return false;
  }
}

namespace {

void EndDate(CitationLines::Citation& c, El element) {
  const Date& d = c.date;
  switch (element) {
    case El::kPubDate:
      if (!d.medline.empty()) {
        c.pub_date = d.medline;
      } else {
        c.pub_date = d.year;
        if (!d.month.empty()) c.pub_date += " " + MonthName(d.month);
        if (!d.day.empty()) c.pub_date += " " + d.day;
      }
      break;
    case El::kDateCompleted:
      c.completed = d.year + MonthNumber(d.month) + TwoDigits(d.day);
      break;
    case El::kDateRevised:
      c.revised = d.year + MonthNumber(d.month) + TwoDigits(d.day);
      break;
    case El::kArticleDate:
      c.article_date = d.year + MonthNumber(d.month) + TwoDigits(d.day);
      break;
    case El::kPubMedPubDate:
      if (!c.history.empty()) {
        c.history.back().second = d.year + "/" + MonthNumber(d.month) + "/" + TwoDigits(d.day) +
                                  " " + TwoDigits(d.hour) + ":" + TwoDigits(d.minute);
      }
      break;
    default:
      break;
  }
}

// The text of an author's element.
void EndAuthor(CitationLines::Citation& c, El element, const std::string& attribute,
               std::string_view text) {
  Author& a = c.authors.back();
  switch (element) {
    case El::kLastName: a.last.assign(text); break;
    case El::kForeName: a.fore.assign(text); break;
    case El::kInitials: a.initials.assign(text); break;
    case El::kSuffix: a.suffix.assign(text); break;
    case El::kCollectiveName: a.collective.assign(text); break;
    case El::kAffiliation: a.affiliations.emplace_back(text); break;
    case El::kIdentifier:
      if (attribute == "ORCID") {
        a.orcid.assign(text);
        for (std::string_view web : {"https://orcid.org/", "http://orcid.org/"}) {
          if (a.orcid.compare(0, web.size(), web) == 0) a.orcid.erase(0, web.size());
        }
      }
      break;
    default: break;
  }
}

}  // namespace

void CitationLines::End(El element, El parent, El grandparent, std::string_view text) {
  Citation& c = *c_;
  Date& d = c.date;
  switch (element) {
    case El::kPubDate: case El::kDateCompleted: case El::kDateRevised: case El::kArticleDate:
    case El::kPubMedPubDate:
      EndDate(c, element);
      return;
    case El::kAuthor: c.in_author = false; return;
    case El::kYear: d.year.assign(text); return;
    case El::kMonth: d.month.assign(text); return;
    case El::kDay: d.day.assign(text); return;
    case El::kHour: d.hour.assign(text); return;
    case El::kMinute: d.minute.assign(text); return;
    case El::kMedlineDate: d.medline.assign(text); return;
    default: break;
  }
  if (c.in_author && !c.authors.empty()) {
    EndAuthor(c, element, attribute_, text);
    return;
  }
  const std::string t(text);
  switch (element) {
    case El::kISSN: if (parent == El::kJournal) c.issns.emplace_back(t, attribute_); break;
    case El::kVolume: if (parent == El::kJournalIssue) c.volume = t; break;
    case El::kIssue: if (parent == El::kJournalIssue) c.issue = t; break;
    case El::kTitle: if (parent == El::kJournal) c.journal = t; break;
    case El::kISOAbbreviation: if (parent == El::kJournal) c.iso = t; break;
    case El::kArticleTitle: if (parent == El::kArticle) c.title = t; break;
    case El::kMedlinePgn: c.pages = t; break;
    case El::kELocationID: c.locations.emplace_back(attribute_, t); break;
    case El::kAbstractText:
      if (parent == El::kAbstract && grandparent == El::kArticle) c.abstract.emplace_back(attribute_, t);
      break;
    case El::kCopyrightInformation: if (grandparent == El::kArticle) c.copyright = t; break;
    case El::kLanguage: c.languages.push_back(t); break;
    case El::kPublicationType: c.types.push_back(t); break;
    case El::kCountry: if (parent == El::kMedlineJournalInfo) c.country = t; break;
    case El::kMedlineTA: c.ta = t; break;
    case El::kNlmUniqueID: c.nlm_id = t; break;
    case El::kISSNLinking: c.issn_linking = t; break;
    case El::kCitationSubset: c.subsets.push_back(t); break;
    case El::kKeyword: c.keywords.push_back(t); break;
    case El::kCoiStatement: c.coi = t; break;
    case El::kPublicationStatus: c.pub_status = t; break;
    case El::kArticleId:
      if (parent == El::kArticleIdList && grandparent == El::kPubmedData) c.ids.emplace_back(attribute_, t);
      break;
    default: break;
  }
}

void AddField(std::vector<std::string>& lines, std::string_view tag, std::string_view value) {
  constexpr std::size_t kWidth = 82;  // bytes of value on one line, besides its last blank
  std::string text;
  text.reserve(value.size());
  for (const char ch : value) {
    const bool blank = ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
    if (!blank) {
      text += ch;
    } else if (!text.empty() && text.back() != ' ') {
      text += ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) return;
  std::string first(tag);
  first.resize(4, ' ');
  first += "- ";
  std::string_view rest = text;
  std::string prefix = first;
  while (!rest.empty()) {
    std::size_t take = rest.size();
    if (take > kWidth) {
      const std::size_t blank = rest.substr(0, kWidth + 1).rfind(' ');
      const std::size_t next = rest.find(' ');
      take = blank != std::string_view::npos ? blank + 1
             : next != std::string_view::npos ? next + 1 : rest.size();
    }
    lines.push_back(prefix + std::string(rest.substr(0, take)));
    rest.remove_prefix(take);
    prefix = "      ";
  }
}

namespace {

std::string HeadingText(const Heading& h) {
  std::string text = h.descriptor_major ? "*" + h.descriptor : h.descriptor;
  for (std::size_t i = 0; i < h.qualifiers.size(); ++i) {
    text += i < h.qualifier_major.size() && h.qualifier_major[i] ? "/*" : "/";
    text += h.qualifiers[i];
  }
  return text;
}

std::string Abstract(const std::vector<Pair>& parts) {
  std::string text;
  for (const auto& [label, part] : parts) {
    if (!text.empty()) text += ' ';
    if (!label.empty()) text += label + ": ";
    text += part;
  }
  return text;
}

std::string FindId(const std::vector<Pair>& ids, std::string_view type) {
  for (const auto& [t, value] : ids) {
    if (t == type) return value;
  }
  return "";
}

// "Neurol Clin. 2023 Feb;41(1):61-76. doi: 10.1016/j.ncl.2022.07.002. Epub 2022 Oct 29."
std::string Source(const CitationLines::Citation& c);

void AddAuthors(std::vector<std::string>& lines, const std::vector<Author>& authors) {
  for (const Author& a : authors) {
    if (!a.collective.empty()) {
      AddField(lines, "CN", a.collective);
    } else {
      AddField(lines, "FAU", a.fore.empty() ? a.last : a.last + ", " + a.fore);
      std::string au = a.initials.empty() ? a.last : a.last + " " + a.initials;
      if (!a.suffix.empty()) au += " " + a.suffix;
      AddField(lines, "AU", au);
      if (!a.orcid.empty()) AddField(lines, "AUID", "ORCID: " + a.orcid);
    }
    for (const std::string& ad : a.affiliations) AddField(lines, "AD", ad);
  }
}

void AddHead(std::vector<std::string>& lines, const CitationLines::Citation& c,
             const Record& record) {
  AddField(lines, "PMID", record.pmid);
  AddField(lines, "OWN", c.owner);
  AddField(lines, "STAT", c.status);
  AddField(lines, "DCOM", c.completed);
  AddField(lines, "LR", c.revised);
  for (const auto& [issn, type] : c.issns) AddField(lines, "IS", issn + " (" + type + ")");
  if (!c.issn_linking.empty()) AddField(lines, "IS", c.issn_linking + " (Linking)");
  AddField(lines, "VI", c.volume);
  AddField(lines, "IP", c.issue);
  AddField(lines, "DP", c.pub_date);
  AddField(lines, "TI", c.title);
  AddField(lines, "PG", c.pages);
  for (const auto& [type, value] : c.locations) AddField(lines, "LID", value + " [" + type + "]");
  AddField(lines, "AB", Abstract(c.abstract));
  AddField(lines, "CI", c.copyright);
}

void AddTail(std::vector<std::string>& lines, const CitationLines::Citation& c) {
  const std::pair<const char*, const char*> dates[] = {
      {"EDAT", "pubmed"}, {"MHDA", "medline"}, {"CRDT", "entrez"}};
  for (const auto& [tag, status] : dates) {
    for (const auto& [s, date] : c.history) {
      if (s == status) {
        AddField(lines, tag, date);
        break;
      }
    }
  }
  for (const auto& [status, date] : c.history) AddField(lines, "PHST", date + " [" + status + "]");
  for (const auto& [type, value] : c.ids) {
    if (type != "pubmed" && type != "pmc" && type != "mid") AddField(lines, "AID", value + " [" + type + "]");
  }
  AddField(lines, "PST", c.pub_status);
  AddField(lines, "SO", Source(c));
}

std::string Source(const CitationLines::Citation& c) {
  const std::string& journal = c.ta.empty() ? c.iso : c.ta;
  std::string so = journal.empty() ? c.pub_date : journal + ". " + c.pub_date;
  if (!c.volume.empty() || !c.issue.empty()) so += ";" + c.volume;
  if (!c.issue.empty()) so += "(" + c.issue + ")";
  if (!c.pages.empty()) so += ":" + c.pages;
  if (so.empty()) return so;
  so += ".";
  const std::string doi = FindId(c.ids, "doi");
  if (!doi.empty()) so += " doi: " + doi + ".";
  if (c.article_date.size() == 8 && (c.pub_status == "ppublish" || c.pub_status == "epublish")) {
    const int month = std::atoi(c.article_date.substr(4, 2).c_str());
    so += " Epub " + c.article_date.substr(0, 4) + " " +
          (month >= 1 && month <= 12 ? kMonths[month - 1] : "") + " " +
          std::to_string(std::atoi(c.article_date.substr(6, 2).c_str())) + ".";
  }
  return so;
}

}  // namespace

void CitationLines::Finish(const Record& record, std::vector<std::string>& lines) {
  const Citation& c = *c_;
  lines.clear();
  AddHead(lines, c, record);
  AddAuthors(lines, c.authors);
  for (const std::string& la : c.languages) AddField(lines, "LA", la);
  for (const std::string& pt : c.types) AddField(lines, "PT", pt);
  AddField(lines, "DEP", c.article_date);
  AddField(lines, "PL", c.country);
  AddField(lines, "TA", c.ta);
  AddField(lines, "JT", c.journal);
  AddField(lines, "JID", c.nlm_id);
  for (const std::string& sb : c.subsets) AddField(lines, "SB", sb);
  for (const Heading& h : record.headings) AddField(lines, "MH", HeadingText(h));
  AddField(lines, "PMC", FindId(c.ids, "pmc"));
  if (!c.keywords.empty()) AddField(lines, "OTO", c.keyword_owner);
  for (const std::string& ot : c.keywords) AddField(lines, "OT", ot);
  AddField(lines, "COIS", c.coi);
  AddTail(lines, c);
  *c_ = Citation{};
}

}  // namespace korvane::records::internal
