// The Web of Knowledge download made regular before it is read: data.txt is normalised
// into data2.txt while the import takes the normalised bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "import/decoded_download.h"
#include "procedure/procedure.h"
#include "textio/textio.h"

namespace korvane::import {

// data.txt into data2.txt in pieces of 100 bytes: line feeds alone become CR LF, a
// CR LF split between two pieces is rejoined, bytes 254 and 255 become blanks, and the
// blanks at the very end of the file are dropped.
//
// The import takes the normalised bytes as they are written, in runs of about 64 KiB,
// instead of reading data2.txt back: each run is handed on once it reached data2.txt, so
// the import always sees what data2.txt holds. A failure of either file is raised (the
// open, create, read and write errors naming the file, as the import raises its own);
// when the run goes on without the file, the normalisation ends there: data2.txt keeps
// the runs that were handed on, and the import ends with them.
class NormalisedDownload final : public textio::SdfSource {
 public:
  /// Closes every table, opens data.txt (a missing one quietly: data2.txt stays empty)
  /// and creates data2.txt anew.
  /// `download` says how data.txt is saved: UTF-16 and lines ended by CR alone are
  /// decoded before they are normalised.
  NormalisedDownload(procedure::Program& p, const Download& download);
  // A run that ends early (Quit or cancel) lets go of both files at once, however much of
  // the download is still unread.
  ~NormalisedDownload() override { Close(/*quiet=*/true); }
  NormalisedDownload(const NormalisedDownload&) = delete;
  NormalisedDownload& operator=(const NormalisedDownload&) = delete;

  /// The next normalised bytes, once they reached data2.txt.
  IoResult<std::size_t> Read(char* out, std::size_t n) override;
  /// A run, a byte 26 held back before it, and the pieces that doubled their line feeds.
  std::size_t MostPerRead() const override { return kRun + 2 * static_cast<std::size_t>(kPiece) + 1; }
  /// Normalises what is left into data2.txt and closes both files.
  void Finish();

 private:
  static constexpr std::size_t kRun = 64 * 1024;
  static constexpr std::int64_t kPiece = 100;  // data.txt is read this many bytes at a time

  void NextRun(std::string& run, bool tick);
  /// The next piece of data.txt into the start of `buffer`: the count of bytes, or -1
  /// when data.txt cannot be read further.
  std::int64_t ReadPiece(std::string& buffer);
  bool Put(std::string_view run);
  void Close(bool quiet = false);

  procedure::Program& p_;
  textio::ByteFiles& files_;
  textio::ByteFileChecks checks_;
  std::unique_ptr<DecodedDownload> decoded_;  // set for a download that is decoded first
  std::int64_t in_ = -1;
  std::int64_t out_ = -1;
  bool finished_ = false;  // data.txt is normalised as far as it goes
  bool closed_ = false;
  std::string ready_;  // bytes that reached data2.txt; those from at_ on not handed on
  std::size_t at_ = 0;
  std::uint64_t written_ = 0;  // bytes that reached data2.txt
};

}  // namespace korvane::import
