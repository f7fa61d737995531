// Cost of echoing report lines on the console: bytes sent to the terminal per line and
// lines per second, for 10,000 lines written with QOUT on the last row (the way the report
// files scroll by on the screen), on a screen terminal and on a batch terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/file_system.h"
#include "console/terminal.h"

namespace korvane::console {
namespace {

// A terminal that counts what it is sent and hands it to /dev/null, so the cost of the
// write calls is included.
class NullTerminal final : public Terminal {
 public:
  NullTerminal(int rows, int cols, bool batch)
      : rows_(rows), cols_(cols), batch_(batch), fd_(open("/dev/null", O_WRONLY)) {}
  ~NullTerminal() override { close(fd_); }
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  bool batch() const override { return batch_; }
  void Write(std::string_view bytes) override {
    bytes_ += bytes.size();
    ++writes_;
    if (write(fd_, bytes.data(), bytes.size()) < 0) bytes_ += 0;
  }
  ReadStatus Read(std::string&, int) override { return ReadStatus::kTimeout; }
  void Restore() override {}
  std::size_t bytes_ = 0;
  std::size_t writes_ = 0;

 private:
  int rows_, cols_;
  bool batch_;
  int fd_;
};

struct NullStream final : ErrorStream {
  void Write(std::string_view) override {}
};

// Lines like those of labels.sps and the search string.
std::vector<std::string> ReportLines(int n) {
  const char* headings[] = {"Abnormalities, Drug-Induced", "Humans", "Bibliometrics",
                            "Medical Subject Headings", "Publications/statistics & numerical data"};
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      lines.push_back("v" + std::to_string(i + 1) + " \"" + headings[i % 5] + "\"");
    } else {
      lines.push_back(std::to_string(20000000 + i * 7) + " OR ");
    }
  }
  return lines;
}

void EchoLines(benchmark::State& state, bool batch) {
  constexpr int kLines = 10000;
  const std::vector<std::string> lines = ReportLines(kLines);
  std::size_t text = 0;
  for (const auto& l : lines) text += l.size();
  NullStream err;
  MemoryFileSystem fs;
  FixedClock clock{{2026, 1, 1, 0, 0, 0}};
  ErrorSystem errors(err, fs, clock);
  Settings settings;
  Context ctx{fs, clock, errors, settings};
  NullTerminal term(25, 80, batch);
  std::size_t bytes = 0;
  std::size_t writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Console con(ctx, term);
    con.SCROLL();
    con.SETPOS(24, 0);
    con.Flush();
    term.bytes_ = term.writes_ = 0;
    state.ResumeTiming();
    for (const std::string& l : lines) con.QOUT(l);
    bytes += term.bytes_;
    writes += term.writes_;
  }
  const double runs = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["bytes_per_line"] = static_cast<double>(bytes) / runs / kLines;
  state.counters["text_per_line"] = static_cast<double>(text) / kLines;
  state.counters["bytes_per_text_byte"] =
      static_cast<double>(bytes) / runs / static_cast<double>(text);
  state.counters["writes_per_line"] = static_cast<double>(writes) / runs / kLines;
  state.counters["lines_per_s"] = benchmark::Counter(runs * kLines, benchmark::Counter::kIsRate);
}

void BM_EchoReportLinesOnScreen(benchmark::State& state) { EchoLines(state, false); }
void BM_EchoReportLinesBatch(benchmark::State& state) { EchoLines(state, true); }

BENCHMARK(BM_EchoReportLinesOnScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoReportLinesBatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane::console

BENCHMARK_MAIN();
