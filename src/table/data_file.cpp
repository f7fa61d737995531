// Data and memo files on the FileSystem, with a window of consecutive records so that
// sequential passes cost a few large reads and writes instead of one call per record,
// and pages of records kept in the page cache so that a record is read from the file
// once however often the table is visited.
#include "table/data_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "core/retry.h"
#include "table/dbf_format.h"
#include "table/scope_exit.h"

namespace korvane::table {

using subsystem::kDbfntx;
namespace {

// Reads exactly n bytes at offset: 0 when all came, else the OS code, or -1 for a short
// read without an OS error.
int ReadExact(File& file, std::uint64_t offset, void* buffer, std::size_t n) {
  const IoResult<std::size_t> r = file.ReadAt(offset, buffer, n);
  if (!r.ok()) return r.oscode;
  return r.value == n ? 0 : -1;
}

// Names the descriptor check that failed: `decoded` descriptors came before the failing
// one (none for a header without fields).
std::string DescriptorCheck(DescriptorProblem problem, const std::vector<std::uint8_t>& descriptors,
                            std::size_t decoded) {
  const std::string failing = "descriptor " + std::to_string(decoded + 1) + " at offset " +
                              std::to_string(kDbfHeaderSize + kDescriptorSize * decoded);
  switch (problem) {
    case DescriptorProblem::kBadType:
      return failing + ": field type byte " +
             std::to_string(descriptors[kDescriptorSize * decoded + kDescriptorTypeOffset]) +
             " is not a field type";
    case DescriptorProblem::kRecordTooLong:
      return failing + ": the record length passes " + std::to_string(kMaxRecordLength);
    case DescriptorProblem::kNoFields:
    case DescriptorProblem::kNone:
      break;
  }
  return "no field descriptor between offset 32 and the header length " +
         std::to_string(kDbfHeaderSize + descriptors.size());
}

}  // namespace

DataFile::DataFile(Context& ctx, PageCache& cache, std::string file_name)
    : ctx_(ctx), cache_(cache), file_name_(std::move(file_name)) {}

DataFile::~DataFile() {
  if (pages_) cache_.Forget(*pages_);
}

void DataFile::Arrange() {
  offsets_.clear();
  offsets_.reserve(fields_.size());
  int offset = 1;
  for (const FieldDef& f : fields_) {
    offsets_.push_back(offset);
    offset += f.width;
  }
  blank_.assign(static_cast<std::size_t>(record_length_), ' ');
  slots_ = std::max<std::int64_t>(1, PageCache::kPageBytes / record_length_);
  win_cap_ = std::max<std::int64_t>(1, kWindowBytes / record_length_);
}

void DataFile::RaiseWrite(const std::string& file, int oscode) {
  write_failed_ = true;
  if (quiet_) return;
  Raise(ctx_, {.subsystem = kDbfntx,
               .gencode = gen::kWrite,
               .subcode = sub::kWrite,
               .filename = file,
               .oscode = oscode});
}

void DataFile::RaiseCorrupt(const std::string& file, std::string check) {
  if (quiet_) return;
  Raise(ctx_, {.subsystem = kDbfntx,
               .gencode = gen::kCorruption,
               .subcode = sub::kCorruption,
               .operation = std::move(check),
               .filename = file,
               .can_default = true});
}

std::unique_ptr<DataFile> DataFile::Create(Context& ctx, PageCache& cache, std::string_view name,
                                           const std::vector<FieldDef>& fields) {
  std::unique_ptr<DataFile> df(new DataFile(ctx, cache, WithExtension(name, ".dbf")));
  cache.Discard(df->file_name_);
  const bool memo =
      std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.type == 'M'; });
  df->version_ = memo ? kVersionMemo : kVersionPlain;
  df->fields_ = fields;
  df->header_length_ = static_cast<std::uint32_t>(HeaderLength(fields.size()));
  df->record_length_ = static_cast<int>(RecordLength(fields));

  ErrorRecord create_error = MakeError({.subsystem = kDbfntx,
                                        .gencode = gen::kCreate,
                                        .subcode = sub::kCreateData,
                                        .can_retry = true,
                                        .can_default = true});
  df->file_ = OpenWithRetry(ctx, df->file_name_, OpenMode::kCreateExclusive, create_error);
  if (!df->file_) return nullptr;

  // Until the table is complete, leaving this function (by failure or by an unwinding
  // Quit) removes what was written, so no partial table is left claiming to be one.
  bool settled = false;  // complete, or already removed
  ScopeExit remove_partial([&] {
    if (settled) return;
    df->file_->Close();
    ctx.fs.Remove(df->file_name_);
    if (df->memo_) {
      df->memo_->Close();
      ctx.fs.Remove(df->memo_name_);
    }
  });
  auto write_failed = [&](const std::string& file, int oscode) {
    df->file_->Close();
    ctx.fs.Remove(df->file_name_);
    if (df->memo_) {
      df->memo_->Close();
      ctx.fs.Remove(df->memo_name_);
      df->memo_.reset();
    }
    settled = true;
    Raise(ctx, {.subsystem = kDbfntx,
                .gencode = gen::kWrite,
                .subcode = sub::kWrite,
                .filename = file,
                .oscode = oscode});
    return nullptr;
  };

  // Descriptors first and the header last: a file cut short by a failed write has no
  // version byte and no header length, so it cannot pass for a table.
  std::string descriptors = EncodeDescriptors(fields);
  descriptors.push_back(kEndOfFile);
  const IoResult<std::size_t> w =
      df->file_->WriteAt(kDbfHeaderSize, descriptors.data(), descriptors.size());
  if (!w.ok()) return write_failed(df->file_name_, w.oscode);
  char header[kDbfHeaderSize];
  EncodeHeader(df->version_, ctx.clock.Now(), 0, static_cast<std::uint16_t>(df->header_length_),
               static_cast<std::uint16_t>(df->record_length_), header);
  const IoResult<std::size_t> h = df->file_->WriteAt(0, header, sizeof header);
  if (!h.ok()) return write_failed(df->file_name_, h.oscode);

  if (memo) {
    df->memo_name_ = ReplaceExtension(df->file_name_, ".dbt");
    ErrorRecord memo_error = MakeError({.subsystem = kDbfntx,
                                        .gencode = gen::kCreate,
                                        .subcode = sub::kCreateMemo,
                                        .can_retry = true});
    df->memo_ = OpenWithRetry(ctx, df->memo_name_, OpenMode::kCreateExclusive, memo_error);
    if (!df->memo_) return nullptr;
    const std::string header = EncodeMemoHeader(1);
    const IoResult<std::size_t> mw = df->memo_->WriteAt(0, header.data(), header.size());
    if (!mw.ok()) return write_failed(df->memo_name_, mw.oscode);
    df->memo_size_ = header.size();
    df->memo_next_block_ = 1;
  }

  df->Arrange();
  settled = true;
  return df;
}

DataFile::LoadProblem DataFile::LoadLayout(int& oscode, std::string& check) {
  oscode = 0;
  const IoResult<std::uint64_t> size = file_->Size();
  if (!size.ok()) {
    oscode = size.oscode;
    return LoadProblem::kRead;
  }
  // A failed check names itself and where it looked, for the error record's operation.
  auto corrupt = [&](std::string what) {
    check = std::move(what);
    return LoadProblem::kCorrupt;
  };
  std::uint8_t header[kDbfHeaderSize];
  const int got = ReadExact(*file_, 0, header, sizeof header);
  if (got > 0) {
    oscode = got;
    return LoadProblem::kRead;
  }
  if (got < 0) {
    return corrupt("header cut short: the file ends at offset " + std::to_string(size.value) +
                   ", within the 32-byte header");
  }
  if (!AcceptedVersion(header[0])) {
    return corrupt("version byte " + std::to_string(header[0]) +
                   " at offset 0 is not a table version");
  }
  version_ = header[0];

  // The header length decides where the records start; it must lie within the file and
  // leave room for at least one descriptor.
  const std::uint32_t header_length = GetU16(header + 8);
  if (header_length < kDbfHeaderSize + kDescriptorSize || header_length > size.value) {
    return corrupt("header length " + std::to_string(header_length) + " at offset 8 is outside " +
                   std::to_string(kDbfHeaderSize + kDescriptorSize) + " .. " +
                   std::to_string(size.value) + " (one descriptor .. the file size)");
  }
  std::vector<std::uint8_t> descriptors(header_length - kDbfHeaderSize);
  const int got_desc = ReadExact(*file_, kDbfHeaderSize, descriptors.data(), descriptors.size());
  if (got_desc > 0) {
    oscode = got_desc;
    return LoadProblem::kRead;
  }
  if (got_desc < 0) {
    return corrupt("descriptors cut short: the file ends before offset " +
                   std::to_string(header_length) + ", the header length");
  }
  const DescriptorProblem problem =
      DecodeDescriptors(descriptors.data(), descriptors.size(), fields_);
  if (problem != DescriptorProblem::kNone) {
    check = DescriptorCheck(problem, descriptors, fields_.size());
    return problem == DescriptorProblem::kBadType ? LoadProblem::kBadType : LoadProblem::kCorrupt;
  }
  header_length_ = header_length;
  record_length_ = static_cast<int>(RecordLength(fields_));
  // The record count comes from the file size; the header's count is not trusted. A tail
  // shorter than a record (the end-of-file byte) is no record.
  const std::uint64_t count =
      (size.value - header_length_) / static_cast<std::uint64_t>(record_length_);
  record_count_ = static_cast<std::int64_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
  return LoadProblem::kNone;
}

std::unique_ptr<DataFile> DataFile::Open(Context& ctx, PageCache& cache, std::string_view name,
                                         bool read_only) {
  const OpenMode mode = read_only ? OpenMode::kReadDenyWrite : OpenMode::kReadWriteExclusive;
  std::unique_ptr<DataFile> df(new DataFile(ctx, cache, WithExtension(name, ".dbf")));
  ErrorRecord open_error = MakeError({.subsystem = kDbfntx,
                                      .gencode = gen::kOpen,
                                      .subcode = sub::kOpenData,
                                      .can_retry = true,
                                      .can_default = true});
  // Set by each failed load to what went wrong: a read error, or the check that failed.
  ErrorRecord load_error = MakeError({.subsystem = kDbfntx, .filename = df->file_name_});
  bool opened = false;
  const bool loaded = RetryUntilDone(ctx.errors, load_error, [&](int& oscode) {
    df->file_ = OpenWithRetry(ctx, df->file_name_, mode, open_error);
    if (!df->file_) return true;  // the handler let the run go on without the table
    std::string check;
    const LoadProblem problem = df->LoadLayout(oscode, check);
    opened = problem == LoadProblem::kNone;
    if (opened) return true;
    // The file is released while the handler runs, so it can be mended or replaced
    // before a retry, which opens it afresh.
    df->file_->Close();
    df->file_.reset();
    const bool read = problem == LoadProblem::kRead;
    load_error.gencode = read ? gen::kRead : gen::kCorruption;
    load_error.subcode = read ? sub::kRead : sub::kCorruption;
    load_error.operation = std::move(check);
    load_error.can_retry = problem != LoadProblem::kBadType;
    load_error.can_default = true;
    return false;
  });
  if (!loaded || !opened) return nullptr;
  // The pages kept from the file's last closing serve again while it is unchanged.
  const std::optional<FileStamp> stamp = df->file_->Stamp();
  std::unique_ptr<PageTable> kept =
      stamp ? cache.Adopt(df->file_name_, *stamp, df->record_length_, df->header_length_)
            : nullptr;
  if (!stamp) cache.Discard(df->file_name_);
  if (kept) df->pages_ = std::move(kept);
  const bool memo = std::any_of(df->fields_.begin(), df->fields_.end(),
                                [](const FieldDef& f) { return f.type == 'M'; });
  if (memo && !df->OpenMemo(mode)) return nullptr;
  df->Arrange();
  return df;
}

bool DataFile::OpenMemo(OpenMode mode) {
  memo_name_ = ReplaceExtension(file_name_, ".dbt");
  ErrorRecord open_error = MakeError({.subsystem = kDbfntx,
                                      .gencode = gen::kOpen,
                                      .subcode = sub::kOpenMemo,
                                      .can_retry = true,
                                      .can_default = true});
  memo_ = OpenWithRetry(ctx_, memo_name_, mode, open_error);
  if (!memo_) return false;
  std::uint64_t next = 0;
  ErrorRecord read_error = MakeError({.subsystem = kDbfntx,
                                      .gencode = gen::kRead,
                                      .subcode = sub::kRead,
                                      .filename = memo_name_,
                                      .can_retry = true,
                                      .can_default = true});
  const bool read = RetryUntilDone(ctx_.errors, read_error, [&](int& oscode) {
    const IoResult<std::uint64_t> size = memo_->Size();
    std::uint8_t head[4] = {0, 0, 0, 0};
    if (!size.ok()) {
      oscode = size.oscode;
    } else {
      memo_size_ = size.value;
      const int got = ReadExact(*memo_, 0, head, sizeof head);
      if (got > 0) oscode = got;
      next = got == 0 ? GetU32(head) : 0;
    }
    return oscode == 0;
  });
  if (!read) return false;
  // New texts go to the next free block; a header pointing before the first block or far
  // past the end of the file is not followed, so a bad header cannot make a huge file.
  const std::uint64_t blocks_in_file = (memo_size_ + kMemoBlockSize - 1) / kMemoBlockSize;
  if (next < 1 || next > blocks_in_file + 1) next = std::max<std::uint64_t>(1, blocks_in_file);
  memo_next_block_ = next;
  return true;
}

void DataFile::MarkDirty(std::int64_t k) {
  if (dirty_lo_ == dirty_hi_) {
    dirty_lo_ = k;
    dirty_hi_ = k + 1;
  } else {
    dirty_lo_ = std::min(dirty_lo_, k);
    dirty_hi_ = std::max(dirty_hi_, k + 1);
  }
}

bool DataFile::Flush() {
  const bool held_back = WriteHeldBack();
  return FlushWindow() && held_back;
}

bool DataFile::EndBatch(bool write) {
  if (batch_ > 0) --batch_;
  return batch_ > 0 || !write || WriteHeldBack();
}

void DataFile::HoldBackWindow() {
  if (dirty_lo_ == dirty_hi_) return;
  for (std::size_t p = PageOf(dirty_lo_); p <= PageOf(dirty_hi_ - 1); ++p) {
    cache_.Pin(pages_->pages[p]);
  }
  held_back_.emplace_back(dirty_lo_, dirty_hi_);
  held_back_bytes_ += static_cast<std::size_t>((dirty_hi_ - dirty_lo_) * record_length_);
  dirty_lo_ = dirty_hi_ = 0;
  if (held_back_bytes_ >= 8 * kWindowBytes) WriteHeldBack();
}

bool DataFile::WriteHeldBack() {
  if (held_back_.empty()) return true;
  std::vector<std::pair<std::int64_t, std::int64_t>> runs = held_back_;
  std::sort(runs.begin(), runs.end());
  // Neighbouring and overlapping ranges make one run; a run goes out in pieces of at
  // most a window.
  std::vector<std::pair<std::int64_t, std::int64_t>> merged;
  for (const auto& r : runs) {
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  for (const auto& [lo, hi] : merged) {
    for (std::int64_t k = lo; k < hi;) {
      const std::int64_t n = std::min(hi - k, win_cap_);
      if (!WriteRecords(k, k + n)) {
        held_back_.clear();  // the error is raised once; the pages stay pinned until closing
        held_back_bytes_ = 0;
        return false;
      }
      k += n;
    }
  }
  for (const auto& [lo, hi] : held_back_) {
    for (std::size_t p = PageOf(lo); p <= PageOf(hi - 1); ++p) cache_.Unpin(pages_->pages[p]);
  }
  held_back_.clear();
  held_back_bytes_ = 0;
  return true;
}

bool DataFile::FlushWindow() {
  if (dirty_lo_ == dirty_hi_) return true;
  const std::int64_t lo = dirty_lo_;
  const std::int64_t hi = dirty_hi_;
  dirty_lo_ = dirty_hi_ = 0;
  return WriteRecords(lo, hi);
}

bool DataFile::WriteRecords(std::int64_t lo, std::int64_t hi) {
  // Records over several pages are gathered into the staging buffer and go out in one
  // write, a slice of at most kGatherBytes at a time: the staging stays small whatever
  // the window, and a write still carries many records.
  const std::int64_t per_slice =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(kGatherBytes) / record_length_);
  while (lo < hi) {
    const std::int64_t end = PageOf(lo) == PageOf(hi - 1) ? hi : std::min(hi, lo + per_slice);
    const std::size_t bytes = static_cast<std::size_t>((end - lo) * record_length_);
    const char* data = Slot(lo);
    if (PageOf(lo) != PageOf(end - 1)) {
      char* gathered = cache_.Staging(bytes);
      for (std::int64_t k = lo; k < end;) {
        const std::int64_t run =
            std::min(end, static_cast<std::int64_t>(PageOf(k) + 1) * slots_ + 1) - k;
        std::memcpy(gathered + (k - lo) * record_length_, Slot(k),
                    static_cast<std::size_t>(run * record_length_));
        k += run;
      }
      data = gathered;
    }
    const IoResult<std::size_t> w = file_->WriteAt(RecordOffset(lo), data, bytes);
    if (!w.ok()) {
      RaiseWrite(file_name_, w.oscode);
      return false;
    }
    lo = end;
  }
  return true;
}

void DataFile::ReleaseWindow() {
  for (std::size_t p = win_page_lo_; p < win_page_hi_; ++p) cache_.Unpin(pages_->pages[p]);
  // A table passed once has no use for its pages behind the window. Pages holding
  // changes that a failed write kept from the file stay.
  if (pass_once_ && !write_failed_) cache_.DropUnpinned(*pages_, win_page_lo_, win_page_hi_);
  win_page_lo_ = win_page_hi_ = 0;
  win_count_ = 0;
}

void DataFile::DropWindow() {
  Flush();
  ReleaseWindow();
}

const char* DataFile::ReadPages(std::size_t lo, std::size_t hi) {
  const std::int64_t rec_lo = static_cast<std::int64_t>(lo) * slots_ + 1;
  const std::int64_t rec_hi = std::min(record_count_ + 1, static_cast<std::int64_t>(hi) * slots_ + 1);
  const std::size_t bytes = static_cast<std::size_t>((rec_hi - rec_lo) * record_length_);
  char* buffer = cache_.Staging(bytes);
  auto read = [&](int& oscode) {
    const IoResult<std::size_t> r = file_->ReadAt(RecordOffset(rec_lo), buffer, bytes);
    oscode = r.oscode;
    if (!r.ok()) return false;
    // A file cut short behind our back reads as blank records, which the file does not
    // hold: such pages are not kept after closing.
    if (r.value < bytes) {
      std::memset(buffer + r.value, ' ', bytes - r.value);
      cut_short_ = true;
    }
    return true;
  };
  if (int oscode = 0; !read(oscode)) {
    if (quiet_) return nullptr;
    ErrorRecord e = MakeError({.subsystem = kDbfntx,
                               .gencode = gen::kRead,
                               .subcode = sub::kRead,
                               .filename = file_name_,
                               .can_retry = true,
                               .can_default = true});
    if (!RetryAfterFailure(ctx_.errors, e, oscode, read)) return nullptr;
  }
  return buffer;
}

void DataFile::FillPages(std::size_t lo, std::size_t hi, const char* buffer) {
  const std::int64_t rec_lo = static_cast<std::int64_t>(lo) * slots_ + 1;
  const std::size_t page_bytes = static_cast<std::size_t>(slots_ * record_length_);
  for (std::size_t p = lo; p < hi; ++p) {
    Page* page = pages_->pages[p];
    if (page == nullptr) {
      page = cache_.Add(*pages_, p, page_bytes);
      cache_.Pin(page);
      page->window = win_serial_ + 1;
    }
    // Slots already held keep their bytes: they are what the file holds, or changes
    // that a failed write kept from it.
    const int in_file = SlotsInFile(p);
    const char* from = buffer + (static_cast<std::int64_t>(p) * slots_ + 1 - rec_lo) * record_length_;
    if (page->valid_lo == page->valid_hi) page->valid_lo = page->valid_hi = in_file;
    std::memcpy(page->bytes.get(), from, static_cast<std::size_t>(page->valid_lo * record_length_));
    if (in_file > page->valid_hi) {
      std::memcpy(page->bytes.get() + page->valid_hi * record_length_,
                  from + page->valid_hi * record_length_,
                  static_cast<std::size_t>((in_file - page->valid_hi) * record_length_));
    }
    page->valid_lo = 0;
    page->valid_hi = in_file;
  }
}

bool DataFile::HoldPages(std::int64_t first, std::int64_t n) {
  const std::size_t lo = PageOf(first);
  const std::size_t hi = PageOf(first + n - 1) + 1;
  if (pages_->pages.size() < hi) pages_->pages.resize(hi, nullptr);
  // The pages to read: from the first one that lacks records the file holds to the last
  // such one. The others of the window are pinned first so that making room for the new
  // ones cannot evict them.
  std::size_t read_lo = hi;
  std::size_t read_hi = lo;
  for (std::size_t p = lo; p < hi; ++p) {
    const Page* page = pages_->pages[p];
    if (page != nullptr && page->valid_lo == 0 && page->valid_hi >= SlotsInFile(p)) continue;
    read_lo = std::min(read_lo, p);
    read_hi = p + 1;
  }
  if (read_lo < read_hi) {
    const char* buffer = ReadPages(read_lo, read_hi);
    if (buffer == nullptr) return false;
    for (std::size_t p = lo; p < hi; ++p) {
      if (pages_->pages[p] != nullptr) cache_.Pin(pages_->pages[p]);
    }
    FillPages(read_lo, read_hi, buffer);
  } else {
    for (std::size_t p = lo; p < hi; ++p) cache_.Pin(pages_->pages[p]);
  }
  // A page that comes back after other windows held other pages is in use again; one that
  // the window before this one held as well is not (a pass that moves on).
  for (std::size_t p = lo; p < hi; ++p) {
    Page* page = pages_->pages[p];
    if (page->window != win_serial_ + 1 && page->window != win_serial_) cache_.Reuse(page);
    page->window = win_serial_ + 1;
  }
  ++win_serial_;
  win_page_lo_ = lo;
  win_page_hi_ = hi;
  return true;
}

bool DataFile::MoveWindow(std::int64_t k) {
  if (batch_ > 0) {
    HoldBackWindow();
  } else {
    FlushWindow();
  }
  std::int64_t first = k;
  std::int64_t n = win_cap_;
  if (record_count_ <= win_cap_) {
    // The whole table fits: hold all of it, whatever the order of access.
    first = 1;
  } else if (win_count_ > 0 && k + 1 == win_first_ && !pass_once_) {
    // Stepping backwards: keep the records before k.
    first = std::max<std::int64_t>(1, k - win_cap_ + 1);
  } else if (win_count_ > 0 && k + 1 == win_first_) {
    // A table passed once steps back only to look at the record it just left: a little
    // from k on, so that the pass goes on in the same window.
    n = std::max<std::int64_t>(2, static_cast<std::int64_t>(kSmallWindowBytes) / record_length_);
  } else if (win_count_ > 0 && k != win_first_ + win_count_) {
    // Out of sequence: only a little around the record.
    n = std::max<std::int64_t>(1, static_cast<std::int64_t>(kSmallWindowBytes) / record_length_);
  }
  n = std::min(n, record_count_ - first + 1);
  ReleaseWindow();
  if (!HoldPages(first, n)) return false;
  win_first_ = first;
  win_count_ = n;
  return true;
}

const char* DataFile::Read(std::int64_t k) {
  if (k < 1 || k > record_count_) return blank_.data();
  if (!InWindow(k) && !MoveWindow(k)) {
    scratch_ = blank_;
    return scratch_.data();
  }
  return Slot(k);
}

char* DataFile::Change(std::int64_t k) {
  if (k < 1 || k > record_count_ || (!InWindow(k) && !MoveWindow(k))) {
    scratch_ = blank_;
    return scratch_.data();
  }
  MarkDirty(k);
  return Slot(k);
}

char* DataFile::Append() {
  const std::int64_t k = record_count_ + 1;
  if (!(win_count_ > 0 && win_first_ + win_count_ == k && win_count_ < win_cap_)) {
    Flush();
    ReleaseWindow();
    win_first_ = k;
    win_page_lo_ = win_page_hi_ = PageOf(k);
  }
  const std::size_t p = PageOf(k);
  const int slot = static_cast<int>((k - 1) % slots_);
  if (p >= win_page_hi_) {
    // The window reaches a new page: the cached one (records before k already read),
    // or a new one that holds only what is appended.
    if (pages_->pages.size() <= p) pages_->pages.resize(p + 1, nullptr);
    Page* page = pages_->pages[p];
    if (page == nullptr) {
      page = cache_.Add(*pages_, p, static_cast<std::size_t>(slots_ * record_length_));
      page->valid_lo = page->valid_hi = slot;
    }
    cache_.Pin(page);
    page->window = win_serial_;
    win_page_hi_ = p + 1;
  }
  Page* page = pages_->pages[p];
  if (page->valid_hi != slot) page->valid_lo = slot;  // the slots before k are not held
  page->valid_hi = slot + 1;
  ++win_count_;
  ++record_count_;
  appended_ = true;
  char* record = Slot(k);
  std::memset(record, ' ', static_cast<std::size_t>(record_length_));
  MarkDirty(k);
  return record;
}

bool DataFile::WriteHeader() {
  if (!Flush() || write_failed_) return false;
  const std::uint64_t end = RecordOffset(record_count_ + 1);
  const char eof = kEndOfFile;
  const IoResult<std::size_t> w = file_->WriteAt(end, &eof, 1);
  if (!w.ok()) {
    RaiseWrite(file_name_, w.oscode);
    return false;
  }
  const IoStatus t = file_->Truncate(end + 1);
  if (!t.ok()) {
    RaiseWrite(file_name_, t.oscode);
    return false;
  }
  char header[kDbfHeaderSize];
  EncodeHeader(version_, ctx_.clock.Now(), static_cast<std::uint32_t>(record_count_),
               static_cast<std::uint16_t>(header_length_),
               static_cast<std::uint16_t>(record_length_), header);
  const IoResult<std::size_t> h = file_->WriteAt(0, header, sizeof header);
  if (!h.ok()) {
    RaiseWrite(file_name_, h.oscode);
    return false;
  }
  appended_ = false;
  return true;
}

void DataFile::Close(bool quiet) {
  quiet_ = quiet;
  Flush();
  if (appended_ && !write_failed_) WriteHeader();
  ReleaseWindow();
  // The pages hold what the file holds once everything reached it: they stay in the cache
  // for the file's next opening, unless the table was passed once.
  std::optional<FileStamp> stamp;
  if (file_ && pages_ && !write_failed_ && !cut_short_ && !pass_once_) stamp = file_->Stamp();
  if (stamp) {
    cache_.Keep(file_name_, *stamp, record_length_, header_length_, std::move(pages_));
  } else if (pages_) {
    cache_.Forget(*pages_);
  }
  if (memo_) memo_->Close();
  if (file_) file_->Close();
}

std::string DataFile::ReadMemo(std::string_view ref) {
  std::uint64_t block = 0;
  const MemoRef kind = DecodeMemoRef(ref, block);
  if (kind == MemoRef::kEmpty || !memo_) return {};
  if (kind == MemoRef::kBad || block == 0 || block >= memo_size_ / kMemoBlockSize + 1 ||
      block * kMemoBlockSize >= memo_size_) {
    std::string check;
    if (kind == MemoRef::kBad) {
      check = "memo reference \"";
      for (char c : ref) check += c >= ' ' && c <= '~' ? c : '?';
      check += "\" is not blanks and digits";
    } else if (block == 0) {
      check = "memo reference to block 0, the memo file's header";
    } else {
      check = "memo reference to block " + std::to_string(block) +
              ", past the end of the memo file (" + std::to_string(memo_size_) + " bytes)";
    }
    RaiseCorrupt(memo_name_, std::move(check));
    return {};
  }
  // The text runs up to the first byte 26, or to the end of the file.
  std::string text;
  constexpr std::size_t kChunk = 4096;
  char chunk[kChunk];
  std::uint64_t offset = block * kMemoBlockSize;
  while (offset < memo_size_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, memo_size_ - offset));
    const IoResult<std::size_t> r = memo_->ReadAt(offset, chunk, want);
    if (!r.ok()) {
      if (!quiet_)
        Raise(ctx_, {.subsystem = kDbfntx,
                     .gencode = gen::kRead,
                     .subcode = sub::kRead,
                     .filename = memo_name_,
                     .oscode = r.oscode,
                     .can_default = true});
      return {};
    }
    const void* end = std::memchr(chunk, kEndOfFile, r.value);
    if (end != nullptr) {
      text.append(chunk, static_cast<const char*>(end) - chunk);
      break;
    }
    text.append(chunk, r.value);
    if (r.value < want) break;
    offset += r.value;
  }
  return text;
}

bool DataFile::WriteMemo(std::string_view text, char* ref, int width) {
  if (!memo_ || text.empty()) return false;
  const std::uint64_t block = memo_next_block_;
  std::string bytes(text);
  bytes.push_back(kEndOfFile);
  bytes.push_back(kEndOfFile);
  const IoResult<std::size_t> w =
      memo_->WriteAt(block * kMemoBlockSize, bytes.data(), bytes.size());
  if (!w.ok()) {
    RaiseWrite(memo_name_, w.oscode);
    return false;
  }
  memo_size_ = std::max<std::uint64_t>(memo_size_, block * kMemoBlockSize + bytes.size());
  const std::uint64_t next = block + MemoBlocks(text.size());
  const std::string header = EncodeMemoHeader(static_cast<std::uint32_t>(next));
  const IoResult<std::size_t> h = memo_->WriteAt(0, header.data(), header.size());
  if (!h.ok()) {
    RaiseWrite(memo_name_, h.oscode);
    return false;
  }
  memo_next_block_ = next;
  EncodeMemoRef(block, ref, width);
  return true;
}

bool DataFile::Pack(WorkTicker& ticker, std::int64_t& dropped) {
  dropped = 0;
  if (!Flush()) return false;
  // Scan first (this is where a cancel may come), so that records are only moved by a
  // pass that runs to its end.
  std::vector<bool> keep(static_cast<std::size_t>(record_count_));
  std::int64_t first_gap = 0;
  for (std::int64_t k = 1; k <= record_count_; ++k) {
    ticker.Step();
    const bool live = Read(k)[0] != kDeletedFlag;
    keep[static_cast<std::size_t>(k - 1)] = live;
    if (!live) {
      ++dropped;
      if (first_gap == 0) first_gap = k;
    }
  }
  if (dropped == 0) return true;
  DropWindow();
  cache_.Forget(*pages_);  // the records move on the file, beside the cache

  // Records before the first deleted one stay where they are; the rest move down, a
  // window's worth at a time (no more than there are to move, which is often a few).
  const std::int64_t piece = std::min(win_cap_, record_count_ - first_gap + 1);
  const std::size_t piece_bytes = static_cast<std::size_t>(piece * record_length_);
  const auto in_bytes = std::make_unique_for_overwrite<char[]>(piece_bytes);
  const auto out_bytes = std::make_unique_for_overwrite<char[]>(piece_bytes);
  char* const in = in_bytes.get();
  char* const out = out_bytes.get();
  std::int64_t dest = first_gap;  // where the next kept record goes
  std::int64_t out_count = 0;
  auto flush_out = [&]() {
    if (out_count == 0) return true;
    const IoResult<std::size_t> w = file_->WriteAt(
        RecordOffset(dest), out, static_cast<std::size_t>(out_count * record_length_));
    if (!w.ok()) {
      RaiseWrite(file_name_, w.oscode);
      return false;
    }
    dest += out_count;
    out_count = 0;
    return true;
  };
  for (std::int64_t src = first_gap; src <= record_count_;) {
    const std::int64_t n = std::min(piece, record_count_ - src + 1);
    const IoResult<std::size_t> r =
        file_->ReadAt(RecordOffset(src), in, static_cast<std::size_t>(n * record_length_));
    if (!r.ok()) {
      Raise(ctx_, {.subsystem = kDbfntx,
                   .gencode = gen::kRead,
                   .subcode = sub::kRead,
                   .filename = file_name_,
                   .oscode = r.oscode});
      return false;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      if (!keep[static_cast<std::size_t>(src + i - 1)]) continue;
      std::memcpy(out + out_count * record_length_, in + i * record_length_,
                  static_cast<std::size_t>(record_length_));
      if (++out_count == piece && !flush_out()) return false;
    }
    src += n;
  }
  if (!flush_out()) return false;
  record_count_ -= dropped;
  if (!WriteHeader()) return false;
  if (memo_) return RewriteMemo();
  return true;
}

bool DataFile::RewriteMemo() {
  // Collect the texts of the remaining records, then lay them out anew from block 1.
  struct Text {
    std::int64_t record;
    std::size_t field;
    std::string text;
  };
  std::vector<Text> texts;
  for (std::int64_t k = 1; k <= record_count_; ++k) {
    for (std::size_t field_idx = 0; field_idx < fields_.size(); ++field_idx) {
      if (fields_[field_idx].type != 'M') continue;
      const char* rec = Read(k);
      std::string text =
          ReadMemo(std::string_view(rec + offsets_[field_idx], fields_[field_idx].width));
      texts.push_back({k, field_idx, std::move(text)});
    }
  }
  std::string image = EncodeMemoHeader(1);
  std::uint64_t next = 1;
  std::vector<std::uint64_t> blocks;
  for (const Text& t : texts) {
    if (t.text.empty()) {
      blocks.push_back(0);
      continue;
    }
    image.resize(next * kMemoBlockSize, '\0');
    image += t.text;
    image.push_back(kEndOfFile);
    image.push_back(kEndOfFile);
    blocks.push_back(next);
    next += MemoBlocks(t.text.size());
  }
  PutU32(image.data(), static_cast<std::uint32_t>(next));
  const IoResult<std::size_t> w = memo_->WriteAt(0, image.data(), image.size());
  if (!w.ok()) {
    RaiseWrite(memo_name_, w.oscode);
    return false;
  }
  // The references change once the texts are in place, and the file is cut only after
  // the records are written, so no reference ever points past its end.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    char* rec = Change(texts[i].record);
    const FieldDef& f = fields_[texts[i].field];
    char* ref = rec + offsets_[texts[i].field];
    if (blocks[i] == 0) {
      std::memset(ref, ' ', static_cast<std::size_t>(f.width));
    } else {
      EncodeMemoRef(blocks[i], ref, f.width);
    }
  }
  if (!Flush()) return false;
  const IoStatus t = memo_->Truncate(image.size());
  if (!t.ok()) {
    RaiseWrite(memo_name_, t.oscode);
    return false;
  }
  memo_size_ = image.size();
  memo_next_block_ = next;
  return true;
}

}  // namespace korvane::table
