// Plain files beside the tables: the fixed-width text transfer (__DBSDF), the report
// channel that copies line output into a report file, and handle-based byte files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "table/table_store.h"
#include "textio/sdf_io.h"
#include "value/value.h"

namespace korvane::textio {

/// __DBSDF(export, file, fields): import (export false) appends one record per line of
/// `file` to the current table; export writes one line per record. `fields` names the
/// transfer columns (matched without regard to case, unknown names skipped; empty: all
/// fields). A name without an extension gets ".txt".
///
/// The import runs as "__DBAPP" inside "__DBSDF" on the routine stack, the export as
/// "__DBCOPY" inside "__DBSDF". Lines end at CR LF only; with `lf_ends_line` a lone LF
/// ends a line as well (for downloads saved with bare line feeds).
///
/// Raises DBCMD/2001 without a table, SDF/1001 when the file cannot be opened, SDF/1004
/// when it cannot be created (both with retry and default), SDF/1010 when an import read
/// fails and SDF/1011 when an export write fails. False when the file could not be
/// opened or created (after the handler let the run go on), on a read or write failure,
/// and without a table.
///
/// An import may give `shape`, which changes each record text (the line's first W bytes,
/// blank-padded) in place before it is stored: a table that the program would otherwise
/// rewrite field by field right after the import gets its final bytes at once.
using RecordShape = std::function<void(std::string& record)>;
bool DBSDF(table::TableStore& store, bool is_export, std::string_view file,
           const std::vector<std::string>& fields, bool lf_ends_line = false,
           const RecordShape& shape = {});

/// The import of DBSDF taken one record at a time, so that a pass over the table can run
/// right behind it, on records that are still in the table's window. The opening and each
/// Next run as "__DBAPP" inside "__DBSDF" and raise DBSDF's import errors.
class SdfImport {
 public:
  /// Opens `file` (".txt" added to a name without extension) for the table of the
  /// current area, which stays the import's table.
  SdfImport(table::TableStore& store, std::string_view file, const std::vector<std::string>& fields,
            bool lf_ends_line = false, RecordShape shape = {});
  /// Takes the bytes from `source` instead of a file; `file` names them in the errors.
  /// A read that fails with kSourceFailed ends the import without an error of its own.
  SdfImport(table::TableStore& store, SdfSource& source, std::string_view file,
            const std::vector<std::string>& fields, bool lf_ends_line = false,
            RecordShape shape = {});
  ~SdfImport();
  SdfImport(const SdfImport&) = delete;
  SdfImport& operator=(const SdfImport&) = delete;

  /// Appends the next line as a record of the import's table, which then stands on it;
  /// the current area stays as it was. False when the lines ran out (the file is then
  /// closed) or after a failure.
  bool Next();
  /// The bytes of the record Next appended last, its columns in order (shaped).
  std::string_view record() const;
  /// Keeps the bytes of each line from offset `from` on, at most `limit` of them, for
  /// kept(): the part of a long line that the record has no room for.
  void KeepFrom(std::size_t from, std::size_t limit);
  /// The bytes kept of the line Next appended last (empty for a shorter line).
  std::string_view kept() const;
  /// No record comes any more.
  bool done() const { return state_ != State::kReading; }
  /// The import ended on a failure: no table, the file not opened, a read failed.
  bool failed() const { return state_ == State::kFailed; }

 private:
  struct Columns;
  enum class State { kReading, kDone, kFailed };
  SdfImport(table::TableStore& store, SdfSource* source, std::string_view file,
            const std::vector<std::string>& fields, bool lf_ends_line, RecordShape shape);
  void ReadFailed(int oscode);
  /// The records imported so far reach the file: a failing write shows as the import's.
  void Commit();

  table::TableStore& store_;
  int area_;
  std::string name_;
  RecordShape shape_;
  std::unique_ptr<Columns> columns_;
  std::unique_ptr<File> text_;
  std::unique_ptr<SdfLineReader> lines_;
  std::string shaped_;
  State state_ = State::kReading;
};

/// Opens a text file for an import, as SdfImport does: SDF/1001 with retry and default;
/// null when the handler let the run go on without it.
std::unique_ptr<File> OpenImportFile(Context& ctx, std::string_view name);

/// The report channel: while the report switch (setting 18) is on and a report file is
/// open, every byte of line output goes to the file as well, straight away.
class ReportChannel {
 public:
  explicit ReportChannel(Context& ctx);
  /// Closes an open report file (with its byte 26) without raising errors.
  ~ReportChannel();
  ReportChannel(const ReportChannel&) = delete;
  ReportChannel& operator=(const ReportChannel&) = delete;

  /// SET(19, name, additive): closes the open file (writing byte 26), opens the new one
  /// (none for ""; ".txt" added to a name without extension) and returns the previous
  /// name ("" when none). Keeps ctx.settings.alternate_file in step. When the file
  /// cannot be opened or created, raises TERM/2013 (retry and default); on default the
  /// channel has no file.
  std::string SetFile(std::string_view name, bool additive = false);
  /// The next file SetFile opens is text for other programs: it gets no byte 26 when it
  /// is closed and, with `no_first_break`, not the line break that line output puts
  /// before its first line.
  void NextFilePlain(bool no_first_break) {
    next_plain_ = true;
    next_no_first_break_ = no_first_break;
  }
  /// The current report file name ("" when none).
  const std::string& file_name() const { return name_; }
  bool is_open() const { return file_ != nullptr; }
  /// Line output tap, when the switch is on and a file is open: the bytes join the
  /// output gathered for the file, which is written whenever 64 KiB are gathered and when
  /// the file is closed. A write that fails raises TERM/2014 "Write error" (retry and
  /// default) at that point; on default the channel has no file.
  void Write(std::string_view bytes);

 private:
  /// Writes what is gathered, then byte 26, and releases the file. quiet: nothing is
  /// raised (the end of the channel).
  void Close(bool quiet);
  /// Writes what is gathered. False when a write failed and the channel let go of the
  /// file.
  bool WritePending();

  Context& ctx_;
  std::string name_;
  std::unique_ptr<File> file_;
  std::uint64_t pos_ = 0;  // where the gathered output goes in the file
  std::string pending_;
  bool next_plain_ = false;
  bool next_no_first_break_ = false;
  bool plain_ = false;            // the open file gets no byte 26
  std::size_t break_to_skip_ = 0;  // bytes of the first line break still to leave out
};

/// Byte files: FOPEN, FCREATE, FREAD, FWRITE, FSEEK, FCLOSE, FERASE, FERROR. Handles are
/// non-negative (-1 stands for none). Failures show in the results (-1, 0, false) and in
/// FERROR; FOPEN of a name that is not text raises BASE/2021. ByteFileChecks raises the
/// failures of the files a phase reads and writes.
class ByteFiles {
 public:
  explicit ByteFiles(Context& ctx);
  /// Closes every handle still open.
  ~ByteFiles();
  ByteFiles(const ByteFiles&) = delete;
  ByteFiles& operator=(const ByteFiles&) = delete;

  /// Opens an existing file for reading, shared. -1 when it cannot be opened.
  std::int64_t FOPEN(const Value& name);
  std::int64_t FOPEN(std::string_view name) { return FOPEN(Value::Text(name)); }
  /// Creates (or empties) a file for reading and writing, unshared. -1 on failure.
  std::int64_t FCREATE(std::string_view name);
  /// Reads up to n bytes into the start of buffer, in place: the buffer keeps its length
  /// and the bytes after those read. Needs LEN(buffer) + 1 >= n; at most LEN(buffer)
  /// bytes are read, so nothing is written outside the buffer. Returns the bytes read,
  /// 0 at the end of the file, on a failed read, a bad handle or a failed precondition.
  std::int64_t FREAD(std::int64_t handle, std::string& buffer, std::int64_t n);
  std::int64_t FWRITE(std::int64_t handle, std::string_view text);
  /// Writes the first n bytes of text (all when n is larger). A count of 0 writes nothing
  /// and cuts the file at the current position. Returns the bytes written (0 on a
  /// failure, a bad handle or a negative n).
  std::int64_t FWRITE(std::int64_t handle, std::string_view text, std::int64_t n);
  /// False for a bad handle or when closing fails; the handle is released either way.
  bool FCLOSE(std::int64_t handle);
  /// 0 when the file was deleted, -1 otherwise.
  int FERASE(std::string_view name);
  /// Moves the position of a handle: `origin` 0 from the start, 1 from the current
  /// position, 2 from the end. Returns the new position (0 for a bad handle; a position
  /// before the start stays where it was).
  std::int64_t FSEEK(std::int64_t handle, std::int64_t offset, int origin = 0);
  /// The OS code of the last operation: 0 when it succeeded. A read that delivered some
  /// bytes and then failed sets it too, so a short count is told from the end of a file.
  int FERROR() const { return error_; }
  /// The name a handle was opened under ("" for a bad handle).
  std::string_view FileName(std::int64_t handle);

 private:
  struct Open {
    std::unique_ptr<File> file;
    std::string name;
    std::uint64_t pos = 0;
    // Read-ahead: the file's bytes from ahead_at on, as last read. Small reads (the
    // callers read 100 or 512 bytes at a time) are served from here; any write drops it.
    // Its buffer is left unset: only the bytes a read put there are used.
    std::unique_ptr<char[]> ahead;
    std::size_t ahead_capacity = 0;
    std::size_t ahead_size = 0;
    std::uint64_t ahead_at = 0;
  };
  Open* Find(std::int64_t handle);
  std::int64_t Add(std::unique_ptr<File> file, std::string_view name);

  Context& ctx_;
  std::vector<Open> handles_;
  int error_ = 0;
};

/// The byte files that a phase reads and writes, with their failures raised through the
/// error system as the fixed-width transfer raises its own (subsystem "SDF", the file
/// named): the open error 1001 and the create error 1004 with retry and default, the
/// read error 1010 with default, the write error 1011 with retry and default. Each runs
/// as the byte-file operation of its name on the routine stack, so that the report
/// shows "Called from FWRITE(0)" above the program's line.
class ByteFileChecks {
 public:
  ByteFileChecks(ByteFiles& files, ErrorSystem& errors) : files_(files), errors_(errors) {}

  /// FOPEN. A missing file gives -1 without an error when `missing_quiet`; any other
  /// failure raises the open error. -1 when the run goes on without the file.
  std::int64_t Open(std::string_view name, bool missing_quiet);
  /// FCREATE; -1 when the run goes on without the file.
  std::int64_t Create(std::string_view name);
  /// FREAD. A read that fails raises the read error; -1 when the run goes on without
  /// the rest of the file (what came before the failure was delivered by earlier reads).
  std::int64_t Read(std::int64_t handle, std::string& buffer, std::int64_t n);
  /// Writes all of `text` (nothing for handle -1). A write that fails raises the write
  /// error; retry writes what did not land. False when the run goes on without it.
  bool Write(std::int64_t handle, std::string_view text);
  /// FCLOSE of a file that was written: a failure (the system may report a failed write
  /// only here) raises the write error with default. False then or for handle -1.
  bool Close(std::int64_t handle);

 private:
  ByteFiles& files_;
  ErrorSystem& errors_;
};

/// Collects the bytes meant for one byte file and hands them to FWRITE in large pieces:
/// the same bytes in the same order, with far fewer writes. Flushes when destroyed.
class PieceWriter {
 public:
  PieceWriter(ByteFiles& files, std::int64_t handle) : files_(files), handle_(handle) {}
  ~PieceWriter() { Flush(); }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  void Add(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= kPiece) Flush();
  }
  void Flush() {
    if (!pending_.empty()) files_.FWRITE(handle_, pending_);
    pending_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  ByteFiles& files_;
  std::int64_t handle_;
  std::string pending_;
};

}  // namespace korvane::textio
