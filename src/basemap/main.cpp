// korvane-basemap: builds the MeSH base map korvane.dbf from NLM's yearly tree listing.
//
//   korvane-basemap [--clusters=C,D,E] [--mesh-year=YYYY] TREEFILE [OUTPUT.dbf]
//   korvane-basemap [OPTIONS] TREEFILE [OUTPUT.dbf] --records FILE...
//   korvane-basemap --help | --version
//
// The table is written beside its final name and renamed into place only when it is
// complete, so a failure leaves no output file (and an older map untouched).
// Exit codes: 0 done, 1 unusable input or a file that could not be read or written,
// 2 wrong arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "basemap/basemap.h"
#include "basemap/record_input.h"
#include "basemap/records_map.h"
#include "core/context.h"
#include "table/table_store.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

using namespace korvane;

constexpr const char* kProgram = "korvane-basemap";
// The 2017 listing is 2.8 MB in UTF-8 (twice that in UTF-16).
constexpr std::size_t kMaxTreeFileBytes = std::size_t{64} << 20;

constexpr const char* kUsage =
    "Usage: korvane-basemap [OPTIONS] TREEFILE [OUTPUT.dbf] [--records FILE...]\n"
    "\n"
    "Builds the MeSH base map for korvane's overlay from NLM's MeSH tree listing:\n"
    "lines \"Heading;TreeNumber\" (the yearly mtrees file) or the tab-separated listing\n"
    "with the header \"Tree Number<TAB>Desc Ui<TAB>Term\". OUTPUT.dbf defaults to\n"
    "korvane.dbf in the current folder.\n"
    "\n"
    "Without --records the map draws the tree: a sector per branch, a ring per level.\n"
    "With --records (every argument after it is a record file: PubMed MEDLINE or XML,\n"
    "gzip-compressed or not, or Web of Knowledge exports) headings indexed together in\n"
    "the records lie close, the clusters are groups of headings the records tie\n"
    "together, and the map is also written as a VOSviewer JSON map beside the table\n"
    "(OUTPUT.json). A PMID met twice counts once: the later record wins, and a\n"
    "<DeleteCitation> removes it.\n"
    "\n"
    "  --clusters=LIST   tree map: one to three branch letters or tree numbers,\n"
    "                    comma-separated, whose points form the overlay's three named\n"
    "                    clusters (default C,D,E: Diseases; Chemicals and Drugs;\n"
    "                    Analytical, Diagnostic and Therapeutic Techniques and Equipment)\n"
    "  --links=N         records map: strongest links kept per heading (default 8)\n"
    "  --resolution=R    records map: resolution of the clustering; higher gives more,\n"
    "                    smaller clusters (default 1)\n"
    "  --mesh-year=YYYY  the MeSH year of the tree (default: from the file name, as in\n"
    "                    mtrees2025.bin or MeshTree2017.txt; 0 when it has none)\n"
    "  -h, --help        this text\n"
    "  --version         the version\n";

class StandardError final : public ErrorStream {
 public:
  void Write(std::string_view bytes) override { std::cerr.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
};

// Any failure of the table store ends the program: the message is kept for main.
class StopOnError final : public ErrorHandler {
 public:
  HandlerAnswer Handle(ErrorSystem& /*errors*/, ErrorRecord& error) override {
    message = std::string(error.Description());
    const std::string os = OsText(error);
    if (!os.empty()) message += " " + os;
    throw RunEnd{1};
  }
  std::string message;
};

// Tells a failure; false, as the step that failed gives.
bool Fail(const std::string& message) {
  std::cerr << kProgram << ": " << message << "\n";
  return false;
}

int Usage(const std::string& problem) {
  std::cerr << kProgram << ": " << problem << "\n\n" << kUsage;
  return 2;
}

// The output name with ".dbf" added when its last path component has no extension.
std::string OutputName(const std::string& given) {
  const std::size_t slash = given.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return given.find('.', base) == std::string::npos ? given + ".dbf" : given;
}

// What the command line asks for.
struct Arguments {
  basemap::MapOptions options;
  basemap::RecordsMapOptions records_options;
  std::string tree_file;
  std::string output;
  int mesh_year = -1;  // -1: from the tree file's name
  bool records_map = false;
  std::vector<std::string> records;
};

// A whole number from `low` to `high` written in full, or nothing.
std::optional<long> WholeNumber(const std::string& text, long low, long high) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const long n = std::stol(text);
  if (n < low || n > high) return {};
  return n;
}

// Reads an option with a value ("--links=8" or "--links 8") into `args`. Gives the exit
// code 2 after telling a wrong value; nothing when it was taken or is no such option.
std::optional<int> ValueOption(const std::string& name, const std::string& value, Arguments& args) {
  if (name == "--links") {
    const std::optional<long> n = WholeNumber(value, 1, 1000);
    if (!n) return Usage("--links needs a whole number from 1 to 1000, for example --links=8");
    args.records_options.links_per_heading = static_cast<int>(*n);
  } else if (name == "--resolution") {
    char* end = nullptr;
    const double r = value.empty() ? 0 : std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(r > 0 && r <= 1000)) {
      return Usage("--resolution needs a number above 0 and at most 1000, for example --resolution=1.5");
    }
    args.records_options.resolution = r;
  } else if (name == "--mesh-year") {
    const std::optional<long> n = WholeNumber(value, 0, 9999);
    if (!n) return Usage("--mesh-year needs a year of four digits, for example --mesh-year=2025");
    args.mesh_year = static_cast<int>(*n);
  }
  return std::nullopt;
}

// Reads the command line into `args`. Gives the exit code when the program ends here: the
// help or the version shown (0), or wrong arguments told (2).
std::optional<int> ParseArguments(int argc, char** argv, Arguments& args) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string clusters;
    const std::string name = arg.substr(0, arg.find('='));
    if (name == "--links" || name == "--resolution" || name == "--mesh-year") {
      std::string value;
      if (name != arg) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      if (const std::optional<int> wrong = ValueOption(name, value, args)) return wrong;
      continue;
    }
    if (arg == "--records") {
      args.records_map = true;
      for (++i; i < argc; ++i) args.records.push_back(argv[i]);
      if (args.records.empty()) return Usage("--records needs one or more record files");
      break;
    }
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << kProgram << " " << KORVANE_VERSION << "\n";
      return 0;
    } else if (arg.rfind("--clusters=", 0) == 0) {
      clusters = arg.substr(11);
    } else if (arg == "--clusters") {
      if (i + 1 >= argc) return Usage("--clusters needs a list, for example --clusters=C,D,E");
      clusters = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else {
      positional.push_back(arg);
      continue;
    }
    try {
      args.options.cluster_prefixes = basemap::ParseClusterPrefixes(clusters);
    } catch (const std::invalid_argument& e) {
      return Usage(std::string("--clusters: ") + e.what());
    }
  }
  if (positional.empty()) return Usage("the tree file is missing");
  if (positional.size() > 2) return Usage("too many arguments");
  args.tree_file = positional[0];
  args.output = OutputName(positional.size() > 1 ? positional[1] : "korvane.dbf");
  if (args.mesh_year < 0) args.mesh_year = basemap::MeshYearOf(args.tree_file);
  return std::nullopt;
}

// The whole listing is held in memory (the layout needs the whole tree); a file far
// larger than any MeSH tree is refused before it is read in full. False after the
// failure was told.
bool ReadTreeFile(const std::string& tree_file, std::string& bytes) {
  std::ifstream in(tree_file, std::ios::binary);
  if (!in) return Fail("cannot read " + tree_file + ": " + std::strerror(errno));
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxTreeFileBytes) {
      return Fail(tree_file + ": more than " + std::to_string(kMaxTreeFileBytes >> 20) +
                  " MiB, far more than a MeSH tree listing holds");
    }
  }
  if (in.bad()) return Fail("cannot read " + tree_file + ": " + std::strerror(errno));
  return true;
}

// The map's points from the listing, and the count of its tree numbers. False after the
// failure was told.
bool BuildPoints(const Arguments& args, std::string_view bytes,
                 std::vector<basemap::MapPoint>& points, std::size_t& tree_numbers) {
  try {
    const std::vector<basemap::TreeEntry> entries = basemap::ParseMeshTree(bytes);
    tree_numbers = entries.size();
    points = basemap::BuildMap(entries, args.options);
  } catch (const basemap::TreeError& e) {
    return Fail(args.tree_file + ": " + e.what());
  } catch (const std::runtime_error& e) {
    return Fail(e.what());
  } catch (const std::bad_alloc&) {
    return Fail(args.tree_file + ": not enough memory to build the map");
  }
  return true;
}

// The table written under a name of its own first, then renamed into place. False after
// the failure was told; no partial table is left.
bool WriteMapFile(const std::string& output, const std::vector<basemap::MapPoint>& points,
                  const char* program, int mesh_year) {
  const std::string partial = output + ".part";
  PosixFileSystem fs;
  PosixClock clock;
  StandardError err;
  ErrorSystem errors(err, fs, clock, program != nullptr ? program : kProgram);
  StopOnError handler;
  errors.SetHandler(&handler);
  Settings settings;
  Context ctx{fs, clock, errors, settings};
  // Whatever stands under the partial name (one left by a run that was stopped, a link)
  // goes first: the table is created there as a new file of its own, never written
  // through a link.
  fs.Remove(partial);
  bool written = false;
  try {
    table::TableStore db(ctx);
    written = basemap::WriteMap(db, partial, points, mesh_year);
    db.DBCLOSEALL();
  } catch (const RunEnd&) {
    written = false;
  } catch (const FatalEnd&) {
    written = false;
  } catch (const std::bad_alloc&) {
    written = false;
    handler.message = "not enough memory";
  }
  if (!written) {
    fs.Remove(partial);
    return Fail("cannot write " + output + (handler.message.empty() ? "" : ": " + handler.message));
  }
  std::error_code ec;
  std::filesystem::rename(partial, output, ec);
  if (ec) {
    fs.Remove(partial);
    return Fail("cannot write " + output + ": " + ec.message());
  }
  return true;
}

// Inputs that would block (a FIFO, a device) or are no files are refused before
// anything is read, and no input may be the output. False after the failure was told.
bool CheckInputs(const Arguments& args, const std::string& json) {
  std::vector<std::string> inputs = {args.tree_file};
  inputs.insert(inputs.end(), args.records.begin(), args.records.end());
  for (const std::string& input : inputs) {
    struct stat st {};
    if (stat(input.c_str(), &st) != 0) return Fail("cannot read " + input + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return Fail(input + ": is a folder, not a file");
    if (!S_ISREG(st.st_mode)) return Fail(input + ": is not a regular file (a FIFO or a device); give a file");
    for (const std::string& out : {args.output, args.output + ".part", json, json + ".part"}) {
      std::error_code ec;
      if (std::filesystem::equivalent(input, out, ec) && !ec) {
        return Fail(out + ": is one of the inputs; name another output file");
      }
    }
  }
  return true;
}

// The JSON map's name: the table's with .json for its extension.
std::string JsonName(const std::string& output) {
  const std::size_t slash = output.find_last_of('/');
  const std::size_t dot = output.rfind('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (extension ? output.substr(0, dot) : output) + ".json";
}

// Writes `name` + ".part" as a new file of its own through `fill`. False after the
// failure was told; no part file is left.
bool WritePart(const std::string& name, const std::function<void(const std::function<void(std::string_view)>&)>& fill) {
  const std::string part = name + ".part";
  ::unlink(part.c_str());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("cannot write " + name + ": " + std::strerror(errno));
  int error = 0;
  fill([&](std::string_view piece) {
    while (!piece.empty() && error == 0) {
      const ssize_t n = ::write(fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error = n < 0 ? errno : ENOSPC;
      else piece.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(part.c_str());
    return Fail("cannot write " + name + ": " + std::strerror(error));
  }
  return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What the records map is made of, from the records.
struct RecordsMap {
  basemap::Cooccurrence counts;
  std::vector<basemap::Link> links;
  std::vector<basemap::MapPoint> points;
  std::size_t clusters = 0;
  double quality = 0;
};

// Counts the records and lays out the map. Throws records::RecordError for a broken
// file and std::runtime_error when no map can be made.
RecordsMap MakeRecordsMap(const Arguments& args, const std::vector<basemap::TreeEntry>& entries,
                          const basemap::Vocabulary& vocabulary, std::chrono::steady_clock::time_point start) {
  RecordsMap map;
  // Long runs tell each file as it is counted (once 10 seconds have passed); short ones
  // stay quiet.
  std::uint64_t read = 0;
  map.counts = basemap::CountRecordFiles(args.records, vocabulary, [&](const std::string& file, std::uint64_t n) {
    read += n;
    if (Seconds(start) > 10) std::cerr << kProgram << ": " << file << ": " << n << " records (" << read << " read)\n";
  });
  const basemap::RecordsMapOptions& options = args.records_options;
  const std::vector<bool> hub = basemap::FindHubs(map.counts, options.hub_share);
  map.links = basemap::StrongestLinks(map.counts, hub, options);
  const basemap::NetworkLayout layout = basemap::LayOutNetwork(
      vocabulary.size(), map.links, basemap::HubLinks(map.counts, hub, options), options);
  map.points = basemap::BuildRecordsMap(entries, vocabulary, map.counts, layout, hub);
  map.quality = basemap::NeighbourShare(map.links, layout);
  std::unordered_set<int> clusters;
  for (const basemap::MapPoint& p : map.points) {
    if (p.cluster != 0) clusters.insert(p.cluster);
  }
  map.clusters = clusters.size();
  return map;
}

// The map from the records: the table and the JSON map beside it. The exit code.
int RunRecordsMap(const Arguments& args, const std::vector<basemap::TreeEntry>& entries, const char* program,
                  std::chrono::steady_clock::time_point start) {
  const std::string json = JsonName(args.output);
  RecordsMap map;
  try {
    const basemap::Vocabulary vocabulary(entries);
    map = MakeRecordsMap(args, entries, vocabulary, start);
    if (!WritePart(json, [&](const auto& out) {
          basemap::WriteVosJson(map.points, vocabulary, map.counts, map.links, out);
        })) {
      return 1;
    }
  } catch (const records::RecordError& e) {
    return Fail(e.file() + ": " + (e.place().empty() ? "" : e.place() + ": ") + e.what()), 1;
  } catch (const std::length_error& e) {
    return Fail(args.tree_file + ": " + e.what()), 1;
  } catch (const std::runtime_error& e) {
    return Fail(e.what()), 1;
  }
  if (!WriteMapFile(args.output, map.points, program, args.mesh_year)) {
    ::unlink((json + ".part").c_str());
    return 1;
  }
  if (std::rename((json + ".part").c_str(), json.c_str()) != 0) {
    ::unlink((json + ".part").c_str());
    ::unlink(args.output.c_str());
    return Fail("cannot write " + json + ": " + std::strerror(errno)), 1;
  }
  std::size_t descriptors = 0;
  for (std::uint32_t n : map.counts.records_of) descriptors += n > 0 ? 1 : 0;
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.3f", map.quality);
  char took[32];
  std::snprintf(took, sizeof took, "%.1f", Seconds(start));
  std::cout << kProgram << ": wrote " << args.output << " and " << json << ": " << map.counts.records_read
            << " records read, " << map.counts.records_kept << " kept, " << descriptors << " descriptors, "
            << map.links.size() << " links kept, " << map.clusters << " clusters, neighbour share " << figure
            << ", " << took << " s\n";
  return 0;
}

int Main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  Arguments args;
  if (const std::optional<int> done = ParseArguments(argc, argv, args)) return *done;
  if (!CheckInputs(args, JsonName(args.output))) return 1;
  std::string bytes;
  if (!ReadTreeFile(args.tree_file, bytes)) return 1;
  std::vector<basemap::MapPoint> points;
  std::size_t tree_numbers = 0;
  if (args.records_map) {
    std::vector<basemap::TreeEntry> entries;
    try {
      entries = basemap::ParseMeshTree(bytes);
    } catch (const basemap::TreeError& e) {
      return Fail(args.tree_file + ": " + e.what()), 1;
    }
    return RunRecordsMap(args, entries, argv[0], start);
  }
  if (!BuildPoints(args, bytes, points, tree_numbers)) return 1;
  if (!WriteMapFile(args.output, points, argv[0], args.mesh_year)) return 1;

  std::unordered_set<std::string_view> headings;
  for (const basemap::MapPoint& p : points) headings.insert(p.mesh);
  std::cout << kProgram << ": wrote " << args.output << ": " << points.size() << " points for "
            << headings.size() << " headings and " << tree_numbers << " tree numbers\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the steps that report it themselves.
    std::fputs("korvane-basemap: not enough memory\n", stderr);
    return 1;
  }
}
