// The record files of a records map read and counted: on two threads, each file whole
// before the next, the files counted from the last to the first so that the later of
// two records with one PMID wins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "basemap/cooccurrence.h"

namespace korvane::basemap {

/// Streams the records of one file to `sink`. Throws records::RecordError for a file
/// that cannot be read or is broken.
void ReadRecordFile(const std::string& path, records::RecordSink& sink);

/// Told after each file: its name and its records.
using FileProgress = std::function<void(const std::string& file, std::uint64_t records)>;

/// Reads and counts `files`. The first broken file met ends the count with its
/// records::RecordError (the other threads stop after their current file).
Cooccurrence CountRecordFiles(const std::vector<std::string>& files, const Vocabulary& vocabulary,
                              const FileProgress& progress);

}  // namespace korvane::basemap
