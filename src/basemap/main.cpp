// korvane-basemap: builds the MeSH base map korvane.dbf from NLM's yearly tree listing.
//
//   korvane-basemap [--clusters=C,D,E] TREEFILE [OUTPUT.dbf]
//   korvane-basemap --help | --version
//
// The table is written beside its final name and renamed into place only when it is
// complete, so a failure leaves no output file (and an older map untouched).
// Exit codes: 0 done, 1 unusable input or a file that could not be read or written,
// 2 wrong arguments.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "basemap/basemap.h"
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
    "Usage: korvane-basemap [--clusters=LIST] TREEFILE [OUTPUT.dbf]\n"
    "\n"
    "Builds the MeSH base map for korvane's overlay from NLM's MeSH tree listing:\n"
    "lines \"Heading;TreeNumber\" (the yearly mtrees file) or the tab-separated listing\n"
    "with the header \"Tree Number<TAB>Desc Ui<TAB>Term\". OUTPUT.dbf defaults to\n"
    "korvane.dbf in the current folder.\n"
    "\n"
    "  --clusters=LIST  one to three branch letters or tree numbers, comma-separated,\n"
    "                   whose points form the overlay's three named clusters\n"
    "                   (default C,D,E: Diseases; Chemicals and Drugs; Analytical,\n"
    "                   Diagnostic and Therapeutic Techniques and Equipment)\n"
    "  -h, --help       this text\n"
    "  --version        the version\n";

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
  std::string tree_file;
  std::string output;
};

// Reads the command line into `args`. Gives the exit code when the program ends here: the
// help or the version shown (0), or wrong arguments told (2).
std::optional<int> ParseArguments(int argc, char** argv, Arguments& args) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string clusters;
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
                  const char* program) {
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
    written = basemap::WriteMap(db, partial, points);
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

int Main(int argc, char** argv) {
  Arguments args;
  if (const std::optional<int> done = ParseArguments(argc, argv, args)) return *done;
  std::string bytes;
  if (!ReadTreeFile(args.tree_file, bytes)) return 1;
  std::vector<basemap::MapPoint> points;
  std::size_t tree_numbers = 0;
  if (!BuildPoints(args, bytes, points, tree_numbers)) return 1;
  if (!WriteMapFile(args.output, points, argv[0])) return 1;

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
