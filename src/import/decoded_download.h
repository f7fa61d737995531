// data.txt in the form the readers take, for a download saved otherwise: UTF-16 text
// made UTF-8, lines that end in a carriage return alone given CR LF.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/file_system.h"
#include "import/download_kind.h"
#include "textio/sdf_io.h"

namespace korvane::import {

/// Whether `download` needs a DecodedDownload to be read.
bool NeedsDecoding(const Download& download);

/// The bytes of an open data.txt as the readers take them, decoded in pieces of 64 KiB.
/// A null file gives no bytes. A final byte 26 of single-byte text is dropped as the
/// import drops it.
class DecodedDownload final : public textio::SdfSource {
 public:
  DecodedDownload(std::unique_ptr<File> file, const Download& download);
  IoResult<std::size_t> Read(char* out, std::size_t n) override;

 private:
  std::unique_ptr<File> file_;
  std::unique_ptr<textio::SdfFileSource> source_;
  TextEncoding encoding_;
  bool cr_only_;
  bool started_ = false;
  bool ended_ = false;
  std::string raw_;
  std::string ready_;
  std::size_t at_ = 0;
  std::string carry_;  // a byte or a high surrogate of UTF-16 that the next piece completes
};

}  // namespace korvane::import
