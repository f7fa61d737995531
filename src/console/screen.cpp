// Screen model and its rendering as VT/ANSI bytes.
#include "console/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/cp437.h"

namespace korvane::console {
namespace {

// PC palette order (black, blue, green, cyan, red, magenta, brown, white) to ANSI order
// (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// A run of equal blanks up to the end of a row at least this long is sent as "erase to
// end of line" (3 bytes) instead of blank by blank.
constexpr int kMinEraseRun = 4;
// Unchanged cells up to this many are sent again rather than jumped with a cursor move.
constexpr int kMaxRewriteGap = 4;

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// Sets n cells to one value, four cells to a store.
void FillCells(Cell* cells, int n, Cell value) {
  static_assert(sizeof(Cell) == 2);
  std::uint16_t one = 0;
  std::memcpy(&one, &value, sizeof one);
  const std::uint64_t four = one * 0x0001000100010001ULL;
  int i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(static_cast<void*>(cells + i), &four, sizeof four);
  for (; i < n; ++i) cells[i] = value;
}

}  // namespace

int AnsiForeground(int attr) {
  int f = attr & 15;
  return (f & 8 ? 90 : 30) + kPcToAnsi[f & 7];
}

int AnsiBackground(int attr) {
  int b = (attr >> 4) & 15;
  return (b & 8 ? 100 : 40) + kPcToAnsi[b & 7];
}

Screen::Screen(int rows, int cols)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      back_(static_cast<std::size_t>(rows_) * cols_),
      front_(back_.size(), kUnknown),
      dirty_(rows_, {0, 0}) {}

Cell Screen::At(int row, int col) const {
  return Contains(row, col) ? back_[BackIndex(row, col)] : Cell{};
}

void Screen::MarkDirty(int row, int lo, int hi) {
  auto& d = dirty_[BackRow(row)];
  if (d.first == d.second) {
    d = {lo, hi};
  } else {
    d.first = std::min(d.first, lo);
    d.second = std::max(d.second, hi);
  }
}

void Screen::Put(int row, int col, Cell cell) {
  if (!Contains(row, col)) return;
  Cell& c = back_[BackIndex(row, col)];
  if (c == cell) return;
  c = cell;
  MarkDirty(row, col, col + 1);
}

void Screen::PutRun(int row, int col, std::string_view bytes, std::uint8_t attr) {
  if (row < 0 || row >= rows_) return;
  // The part of the run that lies on the screen: bytes [first, last) at columns col + k.
  const long start = col;
  const long first = start < 0 ? -start : 0;
  const long last = std::min<long>(static_cast<long>(bytes.size()), cols_ - start);
  if (first >= last) return;
  Cell* cells = &back_[BackIndex(row, 0)] + start;
  const auto differs = [&](long k) {
    return cells[k].ch != static_cast<std::uint8_t>(bytes[k]) || cells[k].attr != attr;
  };
  // Only the cells from the first to the last that change are marked, as a mark per
  // changed cell would; those between that keep their content are written again as they
  // are.
  long lo = first;
  while (lo < last && !differs(lo)) ++lo;
  if (lo == last) return;
  long hi = last;
  while (!differs(hi - 1)) --hi;
  long k = lo;
  if constexpr (std::endian::native == std::endian::little) {
    // Four cells to a store: each byte with the attribute in the byte above it.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint64_t attrs = attr * 0x0100010001000100ULL;
    for (; k + 4 <= hi; k += 4) {
      const std::uint64_t four = std::uint64_t{in[k]} | std::uint64_t{in[k + 1]} << 16 |
                                 std::uint64_t{in[k + 2]} << 32 | std::uint64_t{in[k + 3]} << 48 |
                                 attrs;
      std::memcpy(static_cast<void*>(cells + k), &four, sizeof four);
    }
  }
  for (; k < hi; ++k) cells[k] = {static_cast<std::uint8_t>(bytes[k]), attr};
  MarkDirty(row, static_cast<int>(start + lo), static_cast<int>(start + hi));
}

void Screen::Fill(int top, int left, int bottom, int right, Cell cell) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) back_[BackIndex(r, c)] = cell;
    if (left <= right) MarkDirty(r, left, right + 1);
  }
}

void Screen::Shift(int top, int left, int bottom, int right, int up, int left_by, Cell blank) {
  if (top > bottom || left > right) return;
  std::vector<Cell> copy;
  copy.reserve(static_cast<std::size_t>(bottom - top + 1) * (right - left + 1));
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) copy.push_back(back_[BackIndex(r, c)]);
  const int width = right - left + 1;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      int sr = r + up;
      int sc = c + left_by;
      Cell v = blank;
      if (sr >= top && sr <= bottom && sc >= left && sc <= right)
        v = copy[static_cast<std::size_t>(sr - top) * width + (sc - left)];
      back_[BackIndex(r, c)] = v;
    }
    MarkDirty(r, left, right + 1);
  }
}

void Screen::ScrollUp(int n, Cell blank) {
  if (n <= 0) return;
  n = std::min(n, rows_);
  // The rows move by turning the ring: the top rows become the bottom rows, blanked.
  // Rows changed but not yet sent move up with their content, marks and all; the vacated
  // rows are compared against the blank rows the terminal's own scrolling brings in.
  back_top_ = (back_top_ + n) % rows_;
  for (int r = rows_ - n; r < rows_; ++r) {
    FillCells(&back_[BackIndex(r, 0)], cols_, blank);
    dirty_[BackRow(r)] = {0, cols_};
  }
  pending_scroll_ = std::min(pending_scroll_ + n, rows_);
  scroll_blank_ = blank;
}

void Screen::Invalidate() {
  std::fill(front_.begin(), front_.end(), kUnknown);
  for (auto& d : dirty_) d = {0, cols_};
  term_row_ = term_col_ = term_attr_ = term_cursor_shown_ = term_cursor_shape_ = -1;
}

void Screen::SendAttr(std::string& out, int attr) {
  if (attr == term_attr_) return;
  out += "\x1b[";
  if (term_attr_ < 0) {
    out += "0;";
    AppendNumber(out, AnsiForeground(attr));
    out += ';';
    AppendNumber(out, AnsiBackground(attr));
  } else {
    bool fg = AnsiForeground(attr) != AnsiForeground(term_attr_);
    bool bg = AnsiBackground(attr) != AnsiBackground(term_attr_);
    if (fg) AppendNumber(out, AnsiForeground(attr));
    if (fg && bg) out += ';';
    if (bg) AppendNumber(out, AnsiBackground(attr));
  }
  out += 'm';
  term_attr_ = attr;
}

void Screen::MoveTo(std::string& out, int row, int col) {
  if (term_row_ == row && term_col_ == col) return;
  std::string cup = "\x1b[";
  if (row != 0 || col != 0) AppendNumber(cup, row + 1);
  if (col != 0) {
    cup += ';';
    AppendNumber(cup, col + 1);
  }
  cup += 'H';
  std::string best = cup;
  if (term_row_ == row && term_col_ >= 0) {
    if (col == 0) {
      best = "\r";
    } else if (col > term_col_) {
      int gap = col - term_col_;
      std::string fwd = "\x1b[";
      if (gap > 1) AppendNumber(fwd, gap);
      fwd += 'C';
      if (fwd.size() < best.size()) best = fwd;
      // Sending the unchanged cells again is often shorter than a cursor move.
      if (gap <= kMaxRewriteGap) {
        std::string same;
        bool ok = true;
        for (int c = term_col_; c < col && ok; ++c) {
          const Cell cell = back_[BackIndex(row, c)];
          ok = front_[FrontIndex(row, c)] == Pack(cell) && cell.attr == term_attr_;
          if (ok) AppendCp437Utf8(cell.ch, same);
        }
        if (ok && same.size() <= best.size()) best = same;
      }
    } else {
      int back = term_col_ - col;
      std::string bs(static_cast<std::size_t>(back), '\b');
      std::string left = "\x1b[";
      if (back > 1) AppendNumber(left, back);
      left += 'D';
      best = std::min({best, bs, left}, [](const std::string& a, const std::string& b) {
        return a.size() < b.size();
      });
    }
  } else if (term_row_ >= 0 && term_col_ >= 0 && row == term_row_ + 1 && col == 0) {
    best = "\r\n";  // not the last row, so this never scrolls
  }
  out += best;
  term_row_ = row;
  term_col_ = col;
}

void Screen::SendCell(std::string& out, int row, int col) {
  const Cell cell = back_[BackIndex(row, col)];
  MoveTo(out, row, col);
  SendAttr(out, cell.attr);
  AppendCp437Utf8(cell.ch, out);
  front_[FrontIndex(row, col)] = Pack(cell);
  // After the last column the terminal waits to wrap; its cursor position is then not
  // one we rely on.
  if (col + 1 < cols_) {
    term_col_ = col + 1;
  } else {
    term_row_ = term_col_ = -1;
  }
}

std::string_view CursorShapeSequence(int style) {
  // DECSCUSR: 3 is a blinking underline, 1 a blinking block. Terminals have no half or
  // two-thirds cell, so the larger styles all show as the block.
  return style == 1 ? "\x1b[3 q" : "\x1b[1 q";
}

std::string Screen::Render(bool place_cursor) {
  std::string out;
  if (pending_scroll_ > 0) {
    // Line feeds at the last row scroll the terminal itself; the new rows take the
    // background of the attribute in force.
    SendAttr(out, scroll_blank_.attr);
    if (term_row_ != rows_ - 1 || term_col_ < 0) {
      out += "\x1b[";
      AppendNumber(out, rows_);
      out += 'H';
    }
    for (int i = 0; i < pending_scroll_; ++i) out += "\r\n";
    const std::size_t shift = static_cast<std::size_t>(pending_scroll_) * cols_;
    std::move(front_.begin() + shift, front_.end(), front_.begin());
    std::fill(front_.end() - shift, front_.end(), Pack(scroll_blank_));
    term_row_ = rows_ - 1;
    term_col_ = 0;
    pending_scroll_ = 0;
  }
  for (int r = 0; r < rows_; ++r) {
    auto [lo, hi] = dirty_[BackRow(r)];
    dirty_[BackRow(r)] = {0, 0};
    for (int c = lo; c < hi; ++c) {
      const std::size_t i = FrontIndex(r, c);
      const Cell cell = back_[BackIndex(r, c)];
      if (front_[i] == Pack(cell)) continue;
      // A run of one blank up to the end of the row: erase the rest of the line.
      if (cell.ch == ' ' && cols_ - c >= kMinEraseRun) {
        int e = c;
        while (e < cols_ && back_[BackIndex(r, e)] == cell) ++e;
        if (e == cols_) {
          MoveTo(out, r, c);
          SendAttr(out, cell.attr);
          out += "\x1b[K";
          std::fill(front_.begin() + i, front_.begin() + FrontIndex(r, cols_ - 1) + 1, Pack(cell));
          break;
        }
      }
      SendCell(out, r, c);
    }
  }
  const bool shown = cursor_style_ != 0 && Contains(cursor_row_, cursor_col_);
  if (shown) {
    MoveTo(out, cursor_row_, cursor_col_);
    if (term_cursor_shape_ != cursor_style_) {
      out += CursorShapeSequence(cursor_style_);
      term_cursor_shape_ = cursor_style_;
    }
    if (term_cursor_shown_ != 1) out += "\x1b[?25h";
  } else {
    if (term_cursor_shown_ != 0) out += "\x1b[?25l";
    if (place_cursor && Contains(cursor_row_, cursor_col_)) MoveTo(out, cursor_row_, cursor_col_);
  }
  term_cursor_shown_ = shown ? 1 : 0;
  return out;
}

}  // namespace korvane::console
