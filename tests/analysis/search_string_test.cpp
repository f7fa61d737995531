// The search string from small ti tables: every non-empty identifier, " OR " after each
// but the last record's, the report file's line breaks and its closing byte 26.
#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "support/program_fixture.h"

namespace korvane {
namespace {

using test::ProgramFixture;

TEST(SearchString, JoinsTheIdentifiersOfTi) {
  struct Case {
    const char* name;
    std::vector<std::string> pmids;
    std::string expected;
  };
  const Case cases[] = {
      {"every identifier, the last without OR",
       {"11", "22", "33"},
       "\r\nPMID = (\r\n11 OR \r\n22 OR \r\n33\r\n )\x1A"},
      {"empty and blank-led identifiers give no line; an empty last one leaves OR before )",
       {"11", "", " 5", "22", ""},
       "\r\nPMID = (\r\n11 OR \r\n22 OR \r\n )\x1A"},
      {"an empty ti gives the opening and the closing line", {}, "\r\nPMID = (\r\n )\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFixture f;
    auto row = [](std::string_view name, int width) {
      return procedure::FieldRow{name, "c", Value::Integer(width), std::nullopt};
    };
    procedure::DefineTable(f.program, 1, "ti", {row("nr", 8), row("pmid", 10)}, true, 1);
    for (const std::string& pmid : c.pmids) {
      f.db.DBAPPEND();
      f.db.Put("PMID", Value::Text(pmid));
    }
    f.db.DBCLOSEALL();
    analysis::WriteSearchString(f.program);
    EXPECT_EQ(f.disk.Contents("string.wos"), c.expected);
  }
}

}  // namespace
}  // namespace korvane
