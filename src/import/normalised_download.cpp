#include "import/normalised_download.h"

#include <algorithm>
#include <cstring>

#include "core/file_names.h"
#include "table/table_store.h"
#include "value/text.h"

namespace korvane::import {

NormalisedDownload::NormalisedDownload(procedure::Program& p, const Download& download)
    : p_(p), files_(p.files), checks_(p.files, p.ctx.errors) {
  p.Line(262);
  p.db.DBCLOSEALL();
  p.Line(263);
  // A download that is not there leaves data2.txt empty, and the reader ends with its
  // message; one that is there and cannot be opened is reported.
  in_ = checks_.Open("data.txt", /*missing_quiet=*/true);
  p.Line(264);
  files_.FERASE("data2.txt");
  p.Line(265);
  out_ = checks_.Create("data2.txt");
  finished_ = out_ < 0;
  if (in_ >= 0 && NeedsDecoding(download)) {
    IoResult<std::unique_ptr<File>> again = p.ctx.fs.Open("data.txt", OpenMode::kReadShared);
    decoded_ = std::make_unique<DecodedDownload>(std::move(again.value), download);
  }
}

std::int64_t NormalisedDownload::ReadPiece(std::string& buffer) {
  if (!decoded_) return checks_.Read(in_, buffer, kPiece);
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(kPiece)) {
    const IoResult<std::size_t> r = decoded_->Read(buffer.data() + got, kPiece - got);
    if (!r.ok()) return -1;
    if (r.value == 0) break;
    got += r.value;
  }
  return static_cast<std::int64_t>(got);
}

IoResult<std::size_t> NormalisedDownload::Read(char* out, std::size_t n) {
  for (;;) {
    // The last byte at hand waits while it is a byte 26: the import drops one that
    // ends the text.
    std::size_t end = ready_.size();
    if (end > at_ && ready_.back() == kEndOfFile) --end;
    if (end > at_) {
      const std::size_t take = std::min(n, end - at_);
      std::memcpy(out, ready_.data() + at_, take);
      at_ += take;
      return {take};
    }
    if (finished_) {
      Close();
      return {0};
    }
    ready_.erase(0, at_);
    at_ = 0;
    std::string run;
    NextRun(run, /*tick=*/true);
    if (!Put(run)) continue;
    ready_ += run;
  }
}

void NormalisedDownload::Finish() {
  std::string run;
  while (!finished_) {
    run.clear();
    NextRun(run, /*tick=*/true);
    Put(run);
  }
  Close();
}

// Normalises pieces of data.txt into `run` until it holds kRun bytes or data.txt ends
// (or cannot be read further).
void NormalisedDownload::NextRun(std::string& run, bool tick) {
  // One buffer for the pieces, filled with blanks before each read.
  std::string buffer;
  while (!finished_ && run.size() < kRun) {
    buffer.assign(static_cast<std::size_t>(kPiece), ' ');
    const std::int64_t got = ReadPiece(buffer);
    if (got < 0) {
      // The run goes on without the rest of data.txt: what was read is all there is.
      finished_ = true;
      break;
    }
    // Bytes FF and FE become blanks; a download seldom holds them, so memchr finds them.
    for (const char odd : {'\xFF', '\xFE'}) {
      char* const end = buffer.data() + buffer.size();
      for (char* at = buffer.data(); at != end; ++at) {
        at = static_cast<char*>(std::memchr(at, odd, static_cast<std::size_t>(end - at)));
        if (at == nullptr) break;
        *at = ' ';
      }
    }
    if (buffer[kPiece - 1] == '\r') buffer.resize(kPiece - 1);
    buffer = STRTRAN(std::move(buffer), "\n", "\r\n");
    buffer = STRTRAN(std::move(buffer), "\r\r", "\r");
    if (got < kPiece) {
      run.append(TRIM(buffer));
      finished_ = true;
      break;
    }
    run.append(buffer);
    if (tick) p_.ctx.errors.ticker().Step();
  }
}

// Writes a run to data2.txt. False when the run goes on without it: data2.txt is cut
// back to the runs handed on before, and the normalisation ends.
bool NormalisedDownload::Put(std::string_view run) {
  if (out_ < 0) return false;
  if (checks_.Write(out_, run)) {
    written_ += run.size();
    return true;
  }
  files_.FSEEK(out_, static_cast<std::int64_t>(written_));
  files_.FWRITE(out_, "", 0);
  finished_ = true;
  return false;
}

// quiet: nothing is raised (the run is unwinding).
void NormalisedDownload::Close(bool quiet) {
  if (closed_) return;
  closed_ = true;
  files_.FCLOSE(in_);
  if (quiet) {
    files_.FCLOSE(out_);
  } else {
    checks_.Close(out_);
  }
}

}  // namespace korvane::import
