// Throughput of the table store on the real disk: appending a million 127-byte records,
// two DBEVAL passes that assign a field in every record, copying the table, and building
// an index over 150,000 keys of 80 bytes; each beside the floor of writing as many bytes
// with one write per MiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "table/table_store.h"

namespace korvane::table {
namespace {

class NullStream final : public ErrorStream {
 public:
  void Write(std::string_view) override {}
};

class QuitHandler final : public ErrorHandler {
 public:
  HandlerAnswer Handle(ErrorSystem&, ErrorRecord&) override { throw RunEnd{1}; }
};

// A scratch folder on the real disk for the whole benchmark run.
const std::string& Dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/korvane-table-bench-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    std::string d = made;
    std::atexit([] { std::filesystem::remove_all(Dir()); });
    return d;
  }();
  return dir;
}

std::string PathOf(std::string_view name) { return Dir() + "/" + std::string(name); }

struct Run {
  Run() : errors(err, fs, clock), ctx{fs, clock, errors, settings}, store(ctx) {
    errors.SetHandler(&handler);
  }
  PosixFileSystem fs;
  PosixClock clock;
  NullStream err;
  ErrorSystem errors;
  Settings settings;
  Context ctx;
  QuitHandler handler;
  TableStore store;
};

constexpr std::int64_t kRecords = 1000000;
constexpr std::int64_t kIndexKeys = 150000;
constexpr int kRecordLength = 127;

StructureRow Row(std::string_view name, std::string_view type, std::int64_t width) {
  return {Value::Text(name), Value::Text(type), Value::Integer(width), Value::Integer(0)};
}

// nr C 8, mh C 80, mhnr C 4, n N 6, pad C 28: 127 bytes with the deletion flag.
std::vector<StructureRow> Structure() {
  return {Row("nr", "c", 8), Row("mh", "c", 80), Row("mhnr", "c", 4), Row("n", "n", 6),
          Row("pad", "c", 28)};
}

// 80-byte heading texts that do not come in order, made once so that the timings are
// the store's.
const std::vector<std::string>& Headings() {
  static const std::vector<std::string> headings = [] {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < 65536; ++i) {
      std::string s = "Heading " + std::to_string((i * 7919) % 1000003) + " of the vocabulary";
      s.resize(80, '.');
      out.push_back(std::move(s));
    }
    return out;
  }();
  return headings;
}

void AppendTable(TableStore& store, std::string_view name, std::int64_t records) {
  store.DBCREATE(PathOf(name), Structure(), false);
  const int nr = store.FieldPos("nr");
  const int mh = store.FieldPos("mh");
  const int n = store.FieldPos("n");
  const std::vector<std::string>& headings = Headings();
  for (std::int64_t i = 1; i <= records; ++i) {
    store.DBAPPEND();
    store.PutText(nr, "n" + std::to_string(i));
    store.PutText(mh, headings[static_cast<std::size_t>(i) % headings.size()]);
    store.Put(n, Value::Integer(i % 100000));
  }
  store.DBCLOSEAREA();
}

// Keeps a table of `records` on disk for the benchmarks that read it.
void EnsureTable(std::string_view name, std::int64_t records) {
  if (std::filesystem::exists(PathOf(std::string(name) + ".dbf"))) return;
  Run run;
  AppendTable(run.store, name, records);
}

std::uint64_t FileBytes(std::string_view name) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(PathOf(name), ec);
  return ec ? 0 : size;
}

void BM_Append(benchmark::State& state) {
  Headings();
  for (auto _ : state) {
    Run run;
    AppendTable(run.store, "append", kRecords);
  }
  state.counters["bytes"] = static_cast<double>(FileBytes("append.dbf"));
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordLength);
}

void BM_EvalPasses(benchmark::State& state) {
  EnsureTable("eval", kRecords);
  for (auto _ : state) {
    Run run;
    TableStore& store = run.store;
    store.DBUSEAREA(PathOf("eval"));
    const int mhnr = store.FieldPos("mhnr");
    const int n = store.FieldPos("n");
    store.DBEVAL([&] { store.PutText(mhnr, "1"); });
    store.DBEVAL([&] { store.Put(n, Value::Integer(7)); });
    store.DBCLOSEAREA();
  }
  state.SetBytesProcessed(state.iterations() * 2 * kRecords * kRecordLength);
}

void BM_Copy(benchmark::State& state) {
  EnsureTable("source", kRecords);
  for (auto _ : state) {
    Run run;
    run.store.DBUSEAREA(PathOf("source"));
    run.store.DBCOPY(PathOf("copy"));
    run.store.DBCLOSEAREA();
  }
  state.counters["bytes"] = static_cast<double>(FileBytes("copy.dbf"));
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordLength);
}

void BM_Index(benchmark::State& state) {
  EnsureTable("keys", kIndexKeys);
  for (auto _ : state) {
    Run run;
    TableStore& store = run.store;
    store.DBUSEAREA(PathOf("keys"));
    const int mh = store.FieldPos("mh");
    store.DBCREATEINDEX(PathOf("mh"), "mh", [&] { return store.Get(mh); });
    store.DBCLOSEAREA();
  }
  state.counters["bytes"] = static_cast<double>(FileBytes("mh.ntx"));
  state.SetBytesProcessed(state.iterations() * kIndexKeys * 80);
}

// The whole sequence in one run: the table appended, two passes, the copy, and a table of
// 150,000 records appended and indexed. Its bytes written are the floor's argument below.
void BM_Workload(benchmark::State& state) {
  Headings();
  std::uint64_t written = 0;
  for (auto _ : state) {
    Run run;
    TableStore& store = run.store;
    AppendTable(store, "work", kRecords);
    store.DBUSEAREA(PathOf("work"));
    const int mhnr = store.FieldPos("mhnr");
    const int n = store.FieldPos("n");
    store.DBEVAL([&] { store.PutText(mhnr, "1"); });
    store.DBEVAL([&] { store.Put(n, Value::Integer(7)); });
    store.DBCOPY(PathOf("work2"));
    store.DBCLOSEAREA();
    AppendTable(store, "work3", kIndexKeys);
    store.DBUSEAREA(PathOf("work3"));
    const int mh = store.FieldPos("mh");
    store.DBCREATEINDEX(PathOf("work3"), "mh", [&] { return store.Get(mh); });
    store.DBCLOSEAREA();
    written = 3 * FileBytes("work.dbf") + FileBytes("work2.dbf") + FileBytes("work3.dbf") +
              FileBytes("work3.ntx");
  }
  state.counters["bytes"] = static_cast<double>(written);
}

// The floor: the same number of bytes written with one write per MiB.
void BM_FloorWritePerMiB(benchmark::State& state) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(state.range(0));
  const std::string chunk(std::size_t{1} << 20, 'x');
  PosixFileSystem fs;
  for (auto _ : state) {
    auto file = fs.Open(PathOf("floor.bin"), OpenMode::kCreateExclusive);
    if (!file.ok()) std::abort();
    for (std::uint64_t done = 0; done < bytes; done += chunk.size()) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - done));
      file.value->WriteAt(done, chunk.data(), n);
    }
    file.value->Close();
  }
  fs.Remove(PathOf("floor.bin"));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EvalPasses)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Index)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Workload)->Unit(benchmark::kMillisecond)->Iterations(3);
// 127,000,000 bytes (one table, one copy) and twice that (two passes written back);
// 150,000 keys of 80 bytes in index pages of ten keys: about 16 MB; the workload's bytes:
// four times the big table, the keys table and its index.
BENCHMARK(BM_FloorWritePerMiB)
    ->Arg(kRecords* kRecordLength)
    ->Arg(2 * kRecords * kRecordLength)
    ->Arg(kIndexKeys / 10 * 1024)
    ->Arg(4 * kRecords * kRecordLength + kIndexKeys * kRecordLength + 17069056)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace korvane::table

BENCHMARK_MAIN();
