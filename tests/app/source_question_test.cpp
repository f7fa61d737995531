// The source question on a screen: its default is what data.txt is, and an answer that
// contradicts the file gets an alert that names the file, with Again and Quit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/run.h"
#include "console/terminal.h"
#include "core/file_system.h"

namespace korvane {
namespace {

struct Text final : ErrorStream {
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

struct ScreenRun {
  MemoryFileSystem disk;
  FixedClock clock{{2026, 12, 18, 12, 0, 0}};
  console::MemoryTerminal term{25, 80};
  Text err;
  std::vector<std::string> screens;  // the screen at every key read
  std::string keys;                  // typed one at a time, each when a key is read

  explicit ScreenRun(const std::string& data) {
    disk.SetFile("data.txt", data);
    std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/examples/korvane.dbf", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    disk.SetFile("korvane.dbf", ss.str());
    term.SetReadHook([this] {
      screens.push_back(term.ScreenText());
      if (!keys.empty()) {
        term.Type(keys.substr(0, 1));
        keys.erase(0, 1);
      }
    });
  }
  app::RunResult Go(std::string_view typed) {
    keys = typed;
    return app::Run(disk, clock, term, err, "korvane");
  }
  bool Shown(std::string_view text) const {
    for (const std::string& s : screens) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

const std::string kPubMed = "PMID- 1\r\nTI  - A title\r\nMH  - Humans\r\nSO  - J. 2001.\r\n";
const std::string kMedline =
    "FN Thomson Reuters Web of Knowledge\r\nVR 1.0\r\nPT J\r\nTI A title\r\n"
    "MH Humans.\r\nUT MEDLINE:1\r\nER\r\n\r\nEF";

TEST(SourceQuestion, DefaultIsWhatTheFileIs) {
  ScreenRun run(kMedline);
  EXPECT_EQ(run.Go("\r\r").exit_code, 0) << run.err.text;
  EXPECT_TRUE(run.Shown("Do you use (1) PubMed -- default -- or  2"));
  EXPECT_TRUE(run.disk.Exists("data2.txt")) << "read as a Web of Knowledge download";
  EXPECT_NE(run.disk.Contents("report.txt").find("records read (PT lines): 1"), std::string::npos);
}

TEST(SourceQuestion, ContradictingAnswerAlertsAndMayBeAnsweredAgain) {
  struct Case {
    const char* name;
    const std::string& data;
    const char* keys;
    int exit_code;
    const char* alert;
  };
  const Case cases[] = {
      {"PubMed answered 2, then again with Enter", kPubMed, "2A\r\r", 0,
       "a PubMed download"},
      {"PubMed answered 2, then Quit", kPubMed, "2Q", 1, "a PubMed download"},
      {"Medline (TR) answered 1, again 1, then 2", kMedline, "1A1A2\r", 0,
       "Web of Science"},
      {"Medline (TR) answered 1, then Quit", kMedline, "1Q", 1, "Web of Science"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRun run(c.data);
    EXPECT_EQ(run.Go(c.keys).exit_code, c.exit_code) << run.err.text;
    // The box breaks the message into lines; each part names the file or the answer.
    EXPECT_TRUE(run.Shown(c.alert));
    EXPECT_TRUE(run.Shown(c.data == kPubMed ? "answer 1." : "answer 2."));
    EXPECT_TRUE(run.Shown(" Again ") && run.Shown(" Quit "));
    if (c.exit_code == 1) {
      // Nothing was written; the message goes to the error stream as well.
      EXPECT_FALSE(run.disk.Exists("temp.dbf"));
      EXPECT_FALSE(run.disk.Exists("ti.dbf"));
      EXPECT_EQ(run.err.text.substr(0, 16), "\r\ndata.txt is a ");
    } else {
      EXPECT_TRUE(run.disk.Exists("string.wos"));
      EXPECT_EQ(run.err.text, "");
    }
  }
}

TEST(SourceQuestion, UnreadableFileEndsBeforeTheQuestion) {
  ScreenRun run("<?xml version=\"1.0\"?>\n<PubmedArticleSet><PubmedArticle>\n");
  EXPECT_EQ(run.Go("Q").exit_code, 1);
  EXPECT_TRUE(run.Shown("data.txt is PubMed XML, which korvane-merge converts"));
  EXPECT_FALSE(run.Shown("(2) Medline (TR) downloads?"));
  EXPECT_FALSE(run.disk.Exists("temp.dbf"));
  EXPECT_NE(run.err.text.find("korvane-merge data.txt records.xml"), std::string::npos);
}

}  // namespace
}  // namespace korvane
