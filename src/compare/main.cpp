// korvane-compare: two sets of records on one base map.
//
//   korvane-compare [--major] [--no-check-tags] A B [OUTFOLDER]
//   korvane-compare --help | --version
//
// A and B are folders of finished korvane runs (ti.csv, mh.csv, korvane.dbf), or
// FOLDER:YYYY-YYYY for the records of a run published in those years. The four files
// are made whole in memory, written to OUTFOLDER (default compare) as NAME.part, created
// anew (never through a link), and renamed when all four are complete; a failure leaves
// none of them.
// Exit codes: 0 done, 1 bad input or an output that cannot be written, 2 wrong arguments.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "compare/compare.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

using namespace korvane::compare;
namespace fs = std::filesystem;

constexpr const char* kProgram = "korvane-compare";

constexpr const char* kUsage =
    "Usage: korvane-compare [--major] [--no-check-tags] A B [OUTFOLDER]\n"
    "\n"
    "Compares two sets of records on one base map: A and B are folders of finished\n"
    "korvane runs, or FOLDER:YYYY-YYYY for the records of a run published in those\n"
    "years. Writes compare.csv, compare.json, compare.svg and compare.txt into\n"
    "OUTFOLDER (default compare), which must not lie inside A or B.\n"
    "\n"
    "  --major          count only the major topics (starred headings)\n"
    "  --no-check-tags  leave out NLM's check tags (Humans, Animals, Male, Female,\n"
    "                   the age groups, Pregnancy, the periods of history)\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

int CloseFile(int fd) {
#ifdef _WIN32
  return _close(fd);
#else
  return close(fd);
#endif
}

struct Arguments {
  HeadingFilter filter;
  std::vector<std::string> rest;
};

// The file written as NAME.part, an old one (or a link of that name) removed first.
void WritePart(const fs::path& path, const std::string& bytes) {
  const std::string part = path.string() + ".part";
  std::error_code ec;
  fs::remove(part, ec);
#ifdef _WIN32
  const int fd = _open(part.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
  if (fd < 0) throw CompareError{part + ": cannot be created (" + std::strerror(errno) + ")"};
  std::size_t done = 0;
  while (done < bytes.size()) {
#ifdef _WIN32
    const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      CloseFile(fd);
      throw CompareError{part + ": cannot be written (" + why + ")"};
    }
    done += static_cast<std::size_t>(n);
  }
  if (CloseFile(fd) != 0) throw CompareError{part + ": cannot be written (" + std::strerror(errno) + ")"};
}

// True when `inner` is `outer` or lies below it.
bool Inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path i = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  const fs::path o = fs::weakly_canonical(fs::absolute(outer, ec), ec);
  auto oi = o.begin(), ii = i.begin();
  for (; oi != o.end(); ++oi, ++ii) {
    if (oi->empty()) continue;  // a trailing separator
    if (ii == i.end() || *ii != *oi) return false;
  }
  return true;
}

// Writes the files into the folder (made when missing): all as parts, then renamed; on a
// failure the parts and a folder made here are removed.
void WriteAll(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files) {
  std::error_code ec;
  const bool made = !fs::exists(folder, ec);
  if (made && !fs::create_directories(folder, ec))
    throw CompareError{folder.string() + ": cannot be made (" + ec.message() + ")"};
  if (!fs::is_directory(folder, ec)) throw CompareError{folder.string() + ": not a folder"};
  for (const auto& [name, bytes] : files) {
    if (fs::is_directory(folder / name, ec))
      throw CompareError{(folder / name).string() + ": a folder is in the way of the output"};
  }
  try {
    for (const auto& [name, bytes] : files) WritePart(folder / name, bytes);
    for (const auto& [name, bytes] : files) {
      fs::rename(folder / (name + ".part"), folder / name, ec);
      if (ec) throw CompareError{(folder / name).string() + ": cannot be put in place (" + ec.message() + ")"};
    }
  } catch (const CompareError&) {
    for (const auto& [name, bytes] : files) fs::remove(folder / (name + ".part"), ec);
    if (made) fs::remove(folder, ec);
    throw;
  }
}

int Run(const Arguments& args) {
  std::optional<SetSource> sources[2] = {ParseSetSource(args.rest[0]), ParseSetSource(args.rest[1])};
  for (int i = 0; i < 2; ++i) {
    if (!sources[i])
      throw CompareError{args.rest[static_cast<std::size_t>(i)] + ": not a folder or FOLDER:YYYY-YYYY"};
  }
  const fs::path out = args.rest.size() > 2 ? fs::path(args.rest[2]) : fs::path("compare");
  for (const auto& source : sources) {
    if (Inside(out, source->folder))
      throw CompareError{out.string() + ": the output folder lies inside " + source->folder};
  }
  const LoadedSet a = LoadSet(*sources[0], args.filter);
  const LoadedSet b = LoadSet(*sources[1], args.filter);
  if (!a.map.SamePoints(b.map))
    throw CompareError{"the two runs were made on base maps with different points (MESH, ID, X, Y): " +
                       a.source.folder + "/korvane.dbf and " + b.source.folder + "/korvane.dbf"};
  const std::vector<HeadingFigures> figures = CompareSets(a, b);
  korvane::report::LinkCounter counter;
  counter.Add(a.records, a.map);
  counter.Add(b.records, a.map);
  const std::vector<korvane::report::StudyLink> links = counter.Strongest(a.map);
  const Comparison c{a, b, figures, links, args.filter};
  WriteAll(out, {{"compare.csv", CompareCsv(c)},
                 {"compare.json", CompareJson(c)},
                 {"compare.svg", CompareSvg(c)},
                 {"compare.txt", CompareText(c)}});
  std::cout << kProgram << ": " << figures.size() << " headings compared, written to " << out.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << kProgram << " " << KORVANE_VERSION << "\n";
      return 0;
    }
    if (arg == "--major") {
      args.filter.major_only = true;
    } else if (arg == "--no-check-tags") {
      args.filter.no_check_tags = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg.rfind("--", 0) == 0) {
      std::cerr << kProgram << ": unknown option " << arg << "\n" << kUsage;
      return 2;
    } else {
      args.rest.push_back(arg);
    }
  }
  if (args.rest.size() < 2 || args.rest.size() > 3) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    return Run(args);
  } catch (const CompareError& e) {
    std::cerr << kProgram << ": " << e.message << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return 1;
  }
}
