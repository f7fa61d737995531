// data.txt decoded for the readers: UTF-16 as UTF-8, a lone CR as CR LF.
#include "import/decoded_download.h"

#include <algorithm>
#include <cstring>

namespace korvane::import {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

bool NeedsDecoding(const Download& download) {
  return download.encoding != TextEncoding::kBytes || download.cr_only;
}

DecodedDownload::DecodedDownload(std::unique_ptr<File> file, const Download& download)
    : file_(std::move(file)), encoding_(download.encoding), cr_only_(download.cr_only) {
  // UTF-16 starts after its byte-order mark.
  if (file_) {
    source_ = std::make_unique<textio::SdfFileSource>(*file_,
                                                      encoding_ == TextEncoding::kBytes ? 0 : 2);
  }
}

IoResult<std::size_t> DecodedDownload::Read(char* out, std::size_t n) {
  while (at_ == ready_.size()) {
    if (ended_ || !source_) return {0};
    if (!started_) {
      started_ = true;
      if (const IoStatus s = source_->Start(); !s.ok()) return {0, s.oscode};
    }
    raw_.resize(kPiece);
    const IoResult<std::size_t> got = source_->Read(raw_.data(), raw_.size());
    if (!got.ok()) return {0, got.oscode};
    ended_ = got.value == 0;
    raw_.resize(got.value);
    ready_.clear();
    at_ = 0;
    std::string text;
    if (encoding_ == TextEncoding::kBytes) {
      text.swap(raw_);
    } else {
      AppendUtf16AsUtf8(text, raw_, encoding_ == TextEncoding::kUtf16Be, carry_);
    }
    if (!cr_only_) {
      ready_.swap(text);
      continue;
    }
    for (char c : text) {
      ready_ += c;
      if (c == '\r') ready_ += '\n';
    }
  }
  const std::size_t take = std::min(n, ready_.size() - at_);
  std::memcpy(out, ready_.data() + at_, take);
  at_ += take;
  return {take};
}

}  // namespace korvane::import
