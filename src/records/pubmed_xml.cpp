// PubMed XML with expat, in a stream: the yearly baseline and the update files
// (<PubmedArticleSet> of <PubmedArticle>, <DeleteCitation>), E-utilities efetch output,
// and the older <MedlineCitationSet> of <MedlineCitation>. No DTD is ever fetched: expat
// loads no external entity unless told to.
#include <expat.h>

#include <cstring>
#include <exception>

#include "records/citation.h"
#include "records/internal.h"
#include "records/xml_names.h"

namespace korvane::records::internal {
namespace {

bool IsYes(const char** attributes, const char* name) {
  for (const char** a = attributes; *a != nullptr; a += 2) {
    if (std::strcmp(a[0], name) == 0) return a[1][0] == 'Y';
  }
  return false;
}

class XmlReader {
 public:
  XmlReader(Chunks& chunks, RecordSink& sink, const ReadOptions& options)
      : chunks_(chunks), sink_(sink), options_(options), parser_(XML_ParserCreate(nullptr)) {
    if (parser_ == nullptr) Fail("", "cannot be read (out of memory)");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, OnStart, OnEnd);
    if (options.lines) citation_ = std::make_unique<CitationLines>();
    stack_.reserve(64);
  }
  ~XmlReader() { XML_ParserFree(parser_); }
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  void Run() {
    const std::string_view head = chunks_.TakeHead();
    bool ok = XML_Parse(parser_, head.data(), static_cast<int>(head.size()), XML_FALSE) ==
              XML_STATUS_OK;
    while (ok) {
      void* buffer = XML_GetBuffer(parser_, static_cast<int>(kPiece));
      if (buffer == nullptr) Fail("", "cannot be read (out of memory)");
      const std::size_t n = chunks_.source().Read(static_cast<char*>(buffer), kPiece);
      ok = XML_ParseBuffer(parser_, static_cast<int>(n), n == 0) == XML_STATUS_OK;
      if (n == 0) break;
    }
    if (error_) std::rethrow_exception(error_);
    if (!ok) {
      Fail(Line(), std::string("not well-formed XML (") +
                       XML_ErrorString(XML_GetErrorCode(parser_)) + ")");
    }
  }

 private:
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlReader*>(self)->Guard([&](XmlReader& r) { r.Start(name, attributes); });
  }
  static void XMLCALL OnEnd(void* self, const XML_Char* /*name*/) {
    static_cast<XmlReader*>(self)->Guard([](XmlReader& r) { r.End(); });
  }
  static void XMLCALL OnText(void* self, const XML_Char* text, int size) {
    auto& r = *static_cast<XmlReader*>(self);
    r.text_.append(text, static_cast<std::size_t>(size));
    if (r.text_.size() > r.options_.max_line) {
      r.Guard([](XmlReader& x) {
        x.Fail(x.Line(), "an element text longer than " +
                             std::to_string(x.options_.max_line >> 20) + " MiB");
      });
    }
  }

  // No exception may cross expat: it is kept, the parse stopped, and thrown after.
  template <typename F>
  void Guard(F&& f) {
    if (error_) return;
    try {
      f(*this);
    } catch (...) {
      error_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  std::string Line() const {
    return "line " + std::to_string(XML_GetCurrentLineNumber(parser_));
  }
  [[noreturn]] void Fail(const std::string& place, const std::string& message) const {
    throw RecordError(chunks_.source().path(), place, message);
  }

  El Parent(std::size_t up = 1) const {
    return stack_.size() > up ? stack_[stack_.size() - 1 - up] : El::kOther;
  }

  void Start(const char* name, const char** attributes);
  void End();
  void Capture() {
    text_.clear();
    capture_ = stack_.size();
    XML_SetCharacterDataHandler(parser_, OnText);
  }
  void BeginRecord() {
    in_record_ = true;
    pool_.Recycle(record_.headings);
    record_.pmid.clear();
    record_.id.clear();
    record_.lines.clear();
    record_.line = XML_GetCurrentLineNumber(parser_);
  }
  void EndRecord() {
    in_record_ = false;
    auto& h = record_.headings;
    while (!h.empty() && h.back().descriptor.empty()) h.pop_back();
    for (std::size_t i = 0; i < h.size(); ++i) {
      if (h[i].descriptor.empty()) h.erase(h.begin() + static_cast<std::ptrdiff_t>(i--));
    }
    record_.id = record_.pmid;
    if (citation_) citation_->Finish(record_, record_.lines);
    sink_.Take(record_);
  }
  void EndText(El element);

  Chunks& chunks_;
  RecordSink& sink_;
  const ReadOptions& options_;
  XML_Parser parser_;
  std::exception_ptr error_;
  std::vector<El> stack_;
  std::string text_;
  std::size_t capture_ = 0;  // the depth of the element whose text is collected; 0: none
  bool in_record_ = false;
  bool root_seen_ = false;
  bool major_ = false;  // the MajorTopicYN of the descriptor or qualifier being read
  Record record_;
  HeadingPool pool_;
  std::unique_ptr<CitationLines> citation_;
};

void XmlReader::Start(const char* name, const char** attributes) {
  const El element = ElementOf(name);
  const El parent = stack_.empty() ? El::kOther : stack_.back();
  if (!root_seen_) {
    root_seen_ = true;
    if (element != El::kPubmedArticleSet && element != El::kMedlineCitationSet &&
        element != El::kPubmedArticle) {
      Fail(Line(), std::string("not PubMed XML (its first element is <") + name + ">)");
    }
  }
  stack_.push_back(element);
  switch (element) {
    case El::kPubmedArticle:
    case El::kPubmedBookArticle:
      BeginRecord();
      break;
    case El::kMedlineCitation:
      if (!in_record_) BeginRecord();
      break;
    case El::kPMID:
      if (parent == El::kDeleteCitation ||
          (in_record_ && (parent == El::kMedlineCitation || parent == El::kBookDocument) &&
           record_.pmid.empty())) {
        Capture();
      }
      break;
    case El::kMeshHeading:
      if (in_record_) pool_.Add(record_.headings);
      break;
    case El::kDescriptorName:
    case El::kQualifierName:
      if (in_record_ && parent == El::kMeshHeading && !record_.headings.empty()) {
        major_ = IsYes(attributes, "MajorTopicYN");
        Capture();
      }
      break;
    default:
      break;
  }
  if (citation_ && in_record_ && capture_ == 0 && citation_->Start(element, parent, attributes)) {
    Capture();
  }
}

void XmlReader::End() {
  const El element = stack_.back();
  if (capture_ == stack_.size()) {
    capture_ = 0;
    XML_SetCharacterDataHandler(parser_, nullptr);
    EndText(element);
  } else if (citation_ && in_record_) {
    citation_->End(element, Parent(), Parent(2), {});
  }
  stack_.pop_back();
  const El parent = stack_.empty() ? El::kOther : stack_.back();
  if (element == El::kPubmedArticle || element == El::kPubmedBookArticle ||
      (element == El::kMedlineCitation && parent == El::kMedlineCitationSet)) {
    if (in_record_) EndRecord();
  }
}

std::string_view TrimmedText(const std::string& text) {
  std::string_view t = text;
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
  return t;
}

void XmlReader::EndText(El element) {
  const std::string_view text = TrimmedText(text_);
  const El parent = Parent();
  if (element == El::kPMID) {
    if (parent == El::kDeleteCitation) {
      sink_.Delete(text);
      return;
    }
    record_.pmid.assign(text);
  } else if (element == El::kDescriptorName && parent == El::kMeshHeading && in_record_) {
    Heading& h = record_.headings.back();
    h.descriptor.assign(text);
    h.descriptor_major = major_;
    h.major = h.major || major_;
  } else if (element == El::kQualifierName && parent == El::kMeshHeading && in_record_) {
    Heading& h = record_.headings.back();
    h.qualifiers.emplace_back(text);
    h.qualifier_major.push_back(major_);
    h.major = h.major || major_;
  }
  if (citation_ && in_record_) citation_->End(element, parent, Parent(2), text);
}

}  // namespace

void ReadPubMedXml(Chunks& chunks, RecordSink& sink, const ReadOptions& options) {
  XmlReader(chunks, sink, options).Run();
}

}  // namespace korvane::records::internal
