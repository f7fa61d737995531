// A table written on the real disk is read back by an independent dBASE reader
// (Python's dbfread), memo texts included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "table_fixture.h"

namespace korvane::table {
namespace {

// The test writes a small table and its memo file into a temporary directory, closes them, and
// runs a Python script whose printed lines must equal a fixed text. The helpers probe for the
// Python module, capture the script's output and remove the directory afterwards. Where the module
// cannot be imported, the test is skipped before anything is written.
bool HaveDbfread() {
  return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
}

// Error output is merged into the result, so a Python traceback shows up in the failed comparison.
// The arguments reach the shell unquoted and must hold no blanks or shell characters.
std::string RunPython(const std::string& script_path, const std::string& arg) {
  const std::string command = "/usr/bin/python3 " + script_path + " " + arg + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

class ScopedTempDir {
 public:
  ScopedTempDir() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array. On
    // failure the path stays empty, which the test checks and the destructor skips.
    char tmpl[] = "/tmp/korvane-dbfread-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
  }
  ~ScopedTempDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Loading everything up front makes the records and the deleted records plain lists, and strict
// decoding turns a bad byte into an error instead of a replacement character.
constexpr std::string_view kScript = R"(import json, sys
from dbfread import DBF
table = DBF(sys.argv[1], load=True, char_decode_errors='strict')
print(json.dumps([(f.name, f.type, f.length, f.decimal_count) for f in table.fields]))
for record in table.records:
    print(json.dumps(list(record.values())))
print('deleted', json.dumps([list(r.values()) for r in table.deleted]))
)";

TEST(Dbfread, ReadsOurTableAndMemoFile) {
  if (!HaveDbfread()) GTEST_SKIP() << "/usr/bin/python3 cannot import dbfread";
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string table = dir.path() + "/ti";
  {
    PosixFileSystem fs;
    Services run(fs);
    TableStore store(run.ctx);
    ASSERT_TRUE(store.DBCREATE(table,
                               {Row("nr", "c", 8), Row("ti", "c", 254), Row("abs", "m", 10),
                                Row("tc", "n", 6), Row("x", "n", 8, 2)},
                               false));
    struct Rec {
      std::string nr, ti, abs;
      std::int64_t tc;
      double x;
      bool deleted;
    };
    // The values press on the limits: 254 characters, 123456 and 99999.99 fill their fields
    // exactly, and the 1500-character memo runs over three blocks.
    const Rec recs[] = {
        {"n1", "A title", "An abstract of some length.", 12, 3.25, false},
        {"n2", std::string(254, 'T'), "", 0, -0.5, false},
        {"n3", "gone", "deleted memo", 7, 1, true},
        {"n4", "Last", std::string(1500, 'm'), 123456, 99999.99, false},
    };
    for (const Rec& r : recs) {
      ASSERT_TRUE(store.DBAPPEND());
      store.Put("nr", Value::Text(r.nr));
      store.Put("ti", Value::Text(r.ti));
      store.Put("abs", Value::Text(r.abs));
      store.Put("tc", Value::Integer(r.tc));
      store.Put("x", Value::Real(r.x, 10, 2));
      if (r.deleted) store.DBDELETE();
    }
    store.DBCLOSEAREA();
    EXPECT_TRUE(run.handler.records.empty());
  }
  const std::string script = dir.path() + "/read.py";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script) << kScript;
  const std::string out = RunPython(script, table + ".dbf");
  const std::string expect =
      R"([["NR", "C", 8, 0], ["TI", "C", 254, 0], ["ABS", "M", 10, 0], ["TC", "N", 6, 0], ["X", "N", 8, 2]])"
      "\n"
      R"(["n1", "A title", "An abstract of some length.", 12, 3.25])"
      "\n"
      R"(["n2", ")" +
      std::string(254, 'T') +
      R"(", null, 0, -0.5])"  // a blank memo reference: no text
      "\n"
      R"(["n4", "Last", ")" +
      std::string(1500, 'm') +
      R"(", 123456, 99999.99])"
      "\n"
      R"(deleted [["n3", "gone", "deleted memo", 7, 1.0]])"
      "\n";
  EXPECT_EQ(out, expect);
}

}  // namespace
}  // namespace korvane::table
