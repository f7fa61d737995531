// Turns the bytes a terminal sends for keys and mouse reports into the console's key codes.
// The decoder is pure: it looks at a byte span and says what the first key in it is and how
// many bytes it used. Timing (telling a lone Esc from the start of a sequence) is the
// caller's business.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvane::console {

enum class DecodeStatus {
  kKey,       ///< `key` is set, `used` bytes belong to it
  kNeedMore,  ///< the bytes are the start of a sequence; nothing used
  kInvalid,   ///< `used` bytes make up a sequence that gives no key (drop them)
};

struct DecodedKey {
  DecodeStatus status = DecodeStatus::kNeedMore;
  int key = 0;
  std::size_t used = 0;
  /// For mouse codes: the cell the pointer was on (0-based).
  int mouse_row = 0;
  int mouse_col = 0;
};

/// Decodes the first key of `bytes`. Never uses more bytes than given; an empty span gives
/// kNeedMore. Character keys come as their code page 437 byte: ASCII as itself, UTF-8
/// sequences of characters that code page 437 has as their byte, other bytes of 128 and
/// above (not UTF-8) as themselves.
DecodedKey DecodeKey(std::string_view bytes);

/// Resolves bytes that stay incomplete after the caller's wait: the first byte alone as a
/// key (a lone Esc is the Esc key). `bytes` must not be empty.
DecodedKey DecodeLoneByte(std::string_view bytes);

}  // namespace korvane::console
