// The search string from small ti tables: every non-empty identifier, " OR " after each
// but the last one, starting with "PMID = (" and ending with " )" (no byte 26).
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
       "PMID = (\r\n11 OR \r\n22 OR \r\n33\r\n )"},
      {"empty and blank-led identifiers give no line and leave no OR before )",
       {"11", "", " 5", "22", ""},
       "PMID = (\r\n11 OR \r\n22\r\n )"},
      {"no identifier at all", {"", ""}, "PMID = (\r\n )"},
      {"an empty ti gives the opening and the closing line", {}, "PMID = (\r\n )"},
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
