// Throughput of the fixed-width transfer (line splitting alone, import into a table,
// export from one) and of the report channel, on files held in memory.
#include <benchmark/benchmark.h>

#include <string>

#include "core/context.h"
#include "table/table_store.h"
#include "textio/sdf_io.h"
#include "textio/textio.h"

namespace korvane::textio {
namespace {

class NullStream final : public ErrorStream {
 public:
  void Write(std::string_view) override {}
};

class QuitHandler final : public ErrorHandler {
 public:
  HandlerAnswer Handle(ErrorSystem&, ErrorRecord&) override { throw RunEnd{1}; }
};

// A PubMed-shaped download: ~300,000 tagged lines of 20..100 bytes, CR LF or LF ended.
std::string PubMedLike(int lines, const char* line_end) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += i % 30 == 0 ? "PMID- " : "MH  - ";
    text.append(static_cast<std::size_t>(14 + (i * 37) % 80), static_cast<char>('a' + i % 26));
    text += line_end;
  }
  return text;
}

struct Bench {
  Bench() : errors(err, fs, clock), ctx{fs, clock, errors, settings} {
    errors.SetHandler(&handler);
  }
  MemoryFileSystem fs;
  FixedClock clock{LocalTime{}};
  NullStream err;
  ErrorSystem errors;
  Settings settings;
  Context ctx;
  QuitHandler handler;
};

void MakeData(table::TableStore& store) {
  store.DBCREATE("data",
                 {{Value::Text("LINE"), Value::Text("C"), Value::Integer(120), Value::Integer(0)},
                  {Value::Text("FIELD"), Value::Text("C"), Value::Integer(6), Value::Integer(0)}},
                 false);
}

constexpr int kLines = 300000;

void BM_SdfLineReader(benchmark::State& state) {
  const bool lf = state.range(0) != 0;
  MemoryFileSystem fs;
  const std::string text = PubMedLike(kLines, lf ? "\n" : "\r\n");
  fs.SetFile("data.txt", text);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    auto file = fs.Open("data.txt", OpenMode::kReadShared).value;
    SdfLineReader reader(*file, 126, lf);
    reader.Start();
    int lines = 0;
    while (reader.Next().value) ++lines;
    benchmark::DoNotOptimize(lines);
    bytes += static_cast<std::int64_t>(text.size());
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SdfLineReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DBSDFImport(benchmark::State& state) {
  const std::string text = PubMedLike(kLines, "\n");
  for (auto _ : state) {
    state.PauseTiming();
    Bench b;
    b.fs.SetFile("data.txt", text);
    table::TableStore store(b.ctx);
    MakeData(store);
    state.ResumeTiming();
    DBSDF(store, false, "data.txt", {}, true);
    store.DBCLOSEALL();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_DBSDFImport)->Unit(benchmark::kMillisecond);

void BM_DBSDFExport(benchmark::State& state) {
  Bench b;
  b.fs.SetFile("data.txt", PubMedLike(kLines, "\n"));
  table::TableStore store(b.ctx);
  MakeData(store);
  DBSDF(store, false, "data.txt", {}, true);
  for (auto _ : state) {
    DBSDF(store, true, "temp.txt", {"line"});
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_DBSDFExport)->Unit(benchmark::kMillisecond);

void BM_ReportChannelLines(benchmark::State& state) {
  Bench b;
  b.settings.alternate = true;
  ReportChannel channel(b.ctx);
  const std::string line(60, 'x');
  for (auto _ : state) {
    channel.SetFile("labels.sps");
    for (int i = 0; i < 10000; ++i) {
      channel.Write("\r\n");
      channel.Write(line);
    }
    channel.SetFile("");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReportChannelLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane::textio

BENCHMARK_MAIN();
