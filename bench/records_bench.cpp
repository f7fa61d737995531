// Throughput of the record readers against inflating alone: baseline-like PubMed XML,
// plain, gzip-compressed and inflated ahead by a second thread, and a MEDLINE download.
// Bytes are those of the text (inflated), so that the rates compare directly with
// BM_InflateOnly, the cost of zcat on the same file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "records/records.h"

namespace korvane::records {
namespace {

// Words of 3 to 10 letters from a fixed seed, so that the text compresses about as
// well as real abstracts do (five to eight times), not as a repeated phrase would.
struct Words {
  explicit Words(std::uint32_t seed) : state(seed) {}
  std::uint32_t Next() { return state = state * 1664525u + 1013904223u; }
  std::string Word() {
    std::string w(3 + (Next() >> 24) % 8, 'a');
    for (char& c : w) c = static_cast<char>('a' + (Next() >> 20) % 26);
    return w;
  }
  std::uint32_t state;
};

// About 5 kB a record, as in the baseline: journal, abstract, authors, headings,
// references whose ids are PMIDs as well.
std::string BaselineLike(int records) {
  Words words(1);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 3000; ++i) vocabulary.push_back(words.Word());
  std::string text = "<?xml version=\"1.0\"?>\n<PubmedArticleSet>\n";
  for (int i = 0; i < records; ++i) {
    const std::string pmid = std::to_string(20000000 + i * 7);
    text += "<PubmedArticle><MedlineCitation Status=\"MEDLINE\" Owner=\"NLM\"><PMID Version=\"1\">" +
            pmid + "</PMID><Article><Journal><ISSN IssnType=\"Print\">0000-0000</ISSN><Title>"
            "Journal of benchmarks</Title></Journal><ArticleTitle>Title " + pmid +
            "</ArticleTitle><Abstract><AbstractText>";
    for (int w = 0; w < 160; ++w) text += vocabulary[words.Next() % 3000] + " ";
    text += "</AbstractText></Abstract><AuthorList>";
    for (int a = 0; a < 6; ++a) {
      text += "<Author ValidYN=\"Y\"><LastName>" + vocabulary[words.Next() % 3000] + "</LastName><ForeName>"
              "Given</ForeName><Initials>G</Initials><AffiliationInfo><Affiliation>Department, "
              "University, City, Country.</Affiliation></AffiliationInfo></Author>";
    }
    text += "</AuthorList></Article><MeshHeadingList>";
    for (int h = 0; h < 11; ++h) {
      text += "<MeshHeading><DescriptorName UI=\"D0000" + std::to_string(h) + "\" MajorTopicYN=\"" +
              (h % 4 == 0 ? "Y" : "N") + "\">Heading " + std::to_string((i * 13 + h * 101) % 5000) +
              "</DescriptorName>" + (h % 2 ? "<QualifierName UI=\"Q1\" MajorTopicYN=\"N\">"
                                             "metabolism</QualifierName>" : "") + "</MeshHeading>";
    }
    text += "</MeshHeadingList></MedlineCitation><PubmedData><ArticleIdList><ArticleId "
            "IdType=\"pubmed\">" + pmid + "</ArticleId></ArticleIdList><ReferenceList>";
    for (int r = 0; r < 15; ++r) {
      text += "<Reference><Citation>Author A, et al. Cited work. J Cit. 2001;1:1-9.</Citation>"
              "<ArticleIdList><ArticleId IdType=\"pubmed\">" + std::to_string(words.Next() % 30000000) +
              "</ArticleId></ArticleIdList></Reference>";
    }
    text += "</ReferenceList></PubmedData></PubmedArticle>\n";
  }
  return text + "</PubmedArticleSet>\n";
}

std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The benchmark files, written once to the temporary folder and removed at exit.
struct Files {
  Files() {
    const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const std::string stem = dir + "/korvane-records-bench-" + std::to_string(::getpid());
    text = BaselineLike(4000);
    xml = stem + ".xml";
    gz = stem + ".xml.gz";
    std::ofstream(xml, std::ios::binary) << text;
    std::ofstream(gz, std::ios::binary) << Gzip(text);
  }
  ~Files() {
    std::remove(xml.c_str());
    std::remove(gz.c_str());
  }
  std::string text, xml, gz;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

struct Count : RecordSink {
  std::size_t headings = 0;
  void Take(const Record& r) override { headings += r.headings.size(); }
  void Delete(std::string_view) override {}
};

void Read(benchmark::State& state, const std::string& path, bool ahead) {
  const Files& f = TheFiles();
  ReadOptions options;
  options.inflate_ahead = ahead;
  for (auto _ : state) {
    Count count;
    ReadRecords(path, count, options);
    benchmark::DoNotOptimize(count.headings);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
  state.SetItemsProcessed(state.iterations() * 4000);
}

void BM_ReadXml(benchmark::State& state) { Read(state, TheFiles().xml, false); }
void BM_ReadXmlGz(benchmark::State& state) { Read(state, TheFiles().gz, false); }
void BM_ReadXmlGzAhead(benchmark::State& state) { Read(state, TheFiles().gz, true); }

// zcat's share: the same file inflated and nothing else.
void BM_InflateOnly(benchmark::State& state) {
  const Files& f = TheFiles();
  std::vector<char> buffer(1 << 18);
  for (auto _ : state) {
    gzFile in = gzopen(f.gz.c_str(), "rb");
    while (gzread(in, buffer.data(), static_cast<unsigned>(buffer.size())) > 0) {
    }
    gzclose(in);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
  state.SetItemsProcessed(state.iterations() * 4000);
}

BENCHMARK(BM_ReadXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXmlGz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXmlGzAhead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane::records

BENCHMARK_MAIN();
