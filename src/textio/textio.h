// Plain files beside the tables: the fixed-width text transfer (__DBSDF), the report
// channel that copies line output into a report file, and handle-based byte files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/context.h"
#include "table/table_store.h"
#include "value/value.h"

namespace korvane::textio {

/// __DBSDF(export, file, fields): import (export false) appends one record per line of
/// `file` to the current table; export writes one line per record. The import runs as
/// "__DBAPP" inside "__DBSDF" on the routine stack (export as "__DBCOPY"). False when the
/// file could not be opened or created (after the handler let the run go on) or a write
/// failed.
bool DBSDF(table::TableStore& store, bool is_export, std::string_view file,
           const std::vector<std::string>& fields, bool lf_ends_line = false);

/// The report channel: while the report switch (setting 18) is on and a report file is
/// open, every byte of line output goes to the file as well, straight away.
class ReportChannel {
 public:
  explicit ReportChannel(Context& ctx);
  /// Closes an open report file (with its byte 26).
  ~ReportChannel();

  /// SET(19, name, additive): closes the open file (writing byte 26), opens the new one
  /// (none for ""), and returns the previous name ("" when none). Raises TERM/2013.
  std::string SetFile(std::string_view name, bool additive = false);
  /// The current report file name ("" when none).
  const std::string& file_name() const { return name_; }
  /// Line output tap: writes when the switch is on and a file is open.
  void Write(std::string_view bytes);

 private:
  Context& ctx_;
  std::string name_;
  std::unique_ptr<File> file_;
  std::uint64_t pos_ = 0;
};

/// Byte files: FOPEN, FCREATE, FREAD, FWRITE, FCLOSE, FERASE. Failures show only in the
/// results (-1, 0, false); FOPEN of a name that is not text raises BASE/2021.
class ByteFiles {
 public:
  explicit ByteFiles(Context& ctx);
  ~ByteFiles();

  std::int64_t FOPEN(const Value& name);
  std::int64_t FOPEN(std::string_view name) { return FOPEN(Value::Text(name)); }
  std::int64_t FCREATE(std::string_view name);
  /// Reads up to n bytes into the start of buffer (in place; its length is kept).
  std::int64_t FREAD(std::int64_t handle, std::string& buffer, std::int64_t n);
  std::int64_t FWRITE(std::int64_t handle, std::string_view text);
  std::int64_t FWRITE(std::int64_t handle, std::string_view text, std::int64_t n);
  bool FCLOSE(std::int64_t handle);
  int FERASE(std::string_view name);

 private:
  struct Open {
    std::unique_ptr<File> file;
    std::uint64_t pos = 0;
  };
  Context& ctx_;
  std::vector<Open> handles_;
};

}  // namespace korvane::textio
