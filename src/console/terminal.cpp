// The break flag and the memory terminal with its small VT screen.
#include "console/terminal.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "core/cp437.h"
#include "console/vt.h"

namespace korvane::console {
namespace {

// A signal handler may interrupt normal code at any point, and volatile sig_atomic_t is the type
// it can store to there. Signals that come before the flag is taken merge into one break.
volatile std::sig_atomic_t g_break_flag = 0;

constexpr int kBatchRows = 25;
constexpr int kBatchCols = 80;
// Sizes beyond this from the environment are taken as mistakes.
constexpr int kMaxDimension = 10000;

// The whole value must be a number from 1 to kMaxDimension: "80x", "0" and "10001" all give the
// fallback. A number too large for long is clamped by strtol and then fails the range check.
int EnvDimension(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 1 || n > kMaxDimension) return fallback;
  return static_cast<int>(n);
}

}  // namespace

void SetBreakFlag() noexcept { g_break_flag = 1; }
int BatchRows() { return EnvDimension("LINES", kBatchRows); }
int BatchCols() { return EnvDimension("COLUMNS", kBatchCols); }

bool BreakFlagSet() noexcept { return g_break_flag != 0; }
bool TakeBreakFlag() noexcept {
  if (g_break_flag == 0) return false;
  g_break_flag = 0;
  return true;
}

// At least one row and one column keep the start position 0, 0 inside cells_.
MemoryTerminal::MemoryTerminal(int rows, int cols, bool batch, char fill)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      batch_(batch),
      cells_(static_cast<std::size_t>(rows_) * cols_, VtCell{static_cast<std::uint8_t>(fill), 7}) {}

// The decoder state lives in members, so an escape sequence or UTF-8 character may be split over
// two calls.
void MemoryTerminal::Write(std::string_view bytes) {
  ++write_count_;
  output_.append(bytes);
  if (batch_) return;
  for (char b : bytes) Feed(static_cast<unsigned char>(b));
}

// Never waits, whatever the timeout. The hook runs first, so input it adds with Type is seen by
// this same read. A Pause entry is used up by one kTimeout.
ReadStatus MemoryTerminal::Read(std::string& in, int /*timeout_ms*/) {
  if (read_hook_) read_hook_();
  if (script_.empty()) return ReadStatus::kEnd;
  std::optional<std::string> chunk = std::move(script_.front());
  script_.pop_front();
  if (!chunk) return ReadStatus::kTimeout;
  in += *chunk;
  return ReadStatus::kData;
}

void MemoryTerminal::SimulateResize() {
  std::fill(cells_.begin(), cells_.end(), VtCell{'#', 7});
  resized_ = true;
}

bool MemoryTerminal::TakeResized() { return std::exchange(resized_, false); }

// Goes through Write, so the bytes are recorded and the VT screen's own modes change with them.
void MemoryTerminal::Restore() {
  ++restores_;
  if (!batch_) Write(kRestoreModes);
}

std::vector<std::string> MemoryTerminal::ScreenRows() const {
  std::vector<std::string> out;
  for (int r = 0; r < rows_; ++r) {
    std::string row;
    for (int c = 0; c < cols_; ++c) row.push_back(static_cast<char>(cells_[Index(r, c)].ch));
    out.push_back(std::move(row));
  }
  return out;
}

std::string MemoryTerminal::ScreenText() const {
  std::vector<std::string> rows = ScreenRows();
  // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  for (auto& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += '\n';
    out += rows[i];
  }
  return out;
}

void MemoryTerminal::Print(std::uint8_t ch) {
  // The wrap is put off until the next character. With 80 columns the 80th character leaves col_
  // at 79, and the 81st goes to column 0 of the next row. Wrapping at once would scroll the screen
  // as soon as its bottom right cell is written.
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 0;
    LineFeed();
  }
  cells_[Index(row_, col_)] = {ch, static_cast<std::uint8_t>(attr_)};
  if (col_ == cols_ - 1) {
    // With autowrap off no wrap becomes pending, so further characters overwrite the last column.
    wrap_pending_ = autowrap_;
  } else {
    ++col_;
  }
}

// Keeps the column; going to column 0 takes a separate '\r'.
void MemoryTerminal::LineFeed() {
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  // Scroll up; the new row takes the background in force (background colour erase).
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), VtCell{' ', static_cast<std::uint8_t>(attr_)});
}

void MemoryTerminal::Feed(unsigned char b) {
  if (!seq_.empty()) {
    seq_.push_back(static_cast<char>(b));
    // '[' itself lies in the final-byte range 0x40 to 0x7E, so the second byte must be handled
    // before that test or every sequence would end here.
    if (seq_.size() == 2) {
      if (b != '[') {
        unknown_.push_back(seq_);
        seq_.clear();
      }
      return;
    }
    if (b >= 0x40 && b <= 0x7E) {
      // For ESC [ 2 J, seq_ holds 4 bytes: the parameters are the 1 byte from position 2, the
      // final byte is 'J'. The view points into seq_, so seq_ is cleared only after the call.
      Csi(std::string_view(seq_).substr(2, seq_.size() - 3), static_cast<char>(b));
      seq_.clear();
    } else if (seq_.size() > 32) {
      unknown_.push_back(seq_);
      seq_.clear();
    }
    return;
  }
  if (utf8_need_ > 0) {
    utf8_.push_back(static_cast<char>(b));
    if (--utf8_need_ > 0) return;
    char32_t cp = 0;
    auto lead = static_cast<unsigned char>(utf8_[0]);
    // The lead byte gives 5 bits of a two-byte character or 4 of a three-byte one, each later byte
    // 6 more: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    cp = utf8_.size() == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t i = 1; i < utf8_.size(); ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8_[i]) & 0x3F);
    int ch = Cp437FromCodePoint(cp);
    if (ch < 0) {
      unknown_.push_back(utf8_);
      ch = '?';
    }
    utf8_.clear();
    Print(static_cast<std::uint8_t>(ch));
    return;
  }
  switch (b) {
    case 0x1b:
      seq_.push_back('\x1b');
      return;
    case '\r':
      col_ = 0;
      wrap_pending_ = false;
      return;
    case '\n':
      wrap_pending_ = false;
      LineFeed();
      return;
    case '\b':
      wrap_pending_ = false;
      if (col_ > 0) --col_;
      return;
    case '\a':
      ++bells_;
      return;
  }
  if (b >= 0xC0 && b < 0xF0) {
    utf8_.assign(1, static_cast<char>(b));
    utf8_need_ = b >= 0xE0 ? 2 : 1;
    return;
  }
  if (b < 0x20 || b >= 0x7F) {
    unknown_.push_back(std::string(1, static_cast<char>(b)));
    return;
  }
  Print(b);
}

void MemoryTerminal::Csi(std::string_view params, char final) {
  vt::Csi csi = vt::ParseCsi(params);
  if (csi.valid && csi.space && final == 'q' && !csi.private_mode && csi.args.size() <= 1 &&
      params.back() == ' ') {  // DECSCUSR
    cursor_shape_ = csi.Arg(0, 0);
    return;
  }
  if (!csi.valid || csi.space) {
    unknown_.push_back("\x1b[" + std::string(params) + final);
    return;
  }
  if (csi.private_mode) {
    if (final != 'h' && final != 'l') {
      unknown_.push_back("\x1b[" + std::string(params) + final);
      return;
    }
    for (int mode : csi.args) {
      if (mode == 25)
        cursor_shown_ = final == 'h';
      else if (mode == 1000)
        mouse_ = final == 'h';
      else if (mode == 7)
        autowrap_ = final == 'h';
      else if (mode != 1006)
        unknown_.push_back("\x1b[?" + std::to_string(mode) + final);
    }
    return;
  }
  if (vt::MoveCursor(csi, final, rows_, cols_, row_, col_, wrap_pending_)) return;
  switch (final) {
    case 'K':
      // Other erase modes leave the switch and are recorded as unknown at the end.
      if (csi.Arg(0, 0) != 0) break;
      // The cursor stays put, and the blanks take the attribute in force, which is why
      // Screen::Render sends the attribute before its erase.
      for (int c = col_; c < cols_; ++c)
        cells_[Index(row_, c)] = {' ', static_cast<std::uint8_t>(attr_)};
      return;
    case 'J':
      if (csi.Arg(0, 0) != 2) break;
      std::fill(cells_.begin(), cells_.end(), VtCell{' ', static_cast<std::uint8_t>(attr_)});
      return;
    case 'm':
      // A bare ESC [ m means the same as ESC [ 0 m, a reset.
      if (csi.args.empty()) csi.args.push_back(0);
      for (int code : csi.args)
        if (!vt::ApplySgr(code, attr_)) unknown_.push_back("SGR " + std::to_string(code));
      return;
  }
  unknown_.push_back("\x1b[" + std::string(params) + final);
}

}  // namespace korvane::console
