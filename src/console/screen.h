// The screen model: a back grid that drawing changes, a front grid of what the terminal is
// known to show, and the rendering of the difference as VT/ANSI bytes for one write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::console {

/// One character cell: a code page 437 byte and a colour attribute (background × 16 +
/// foreground, each 0..15 of the PC palette).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  /// A blank screen (blanks in attribute 7). The terminal's present content is unknown, so
  /// nothing is sent for a cell until drawing changes it.
  Screen(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool Contains(int row, int col) const {
    return row >= 0 && row < rows_ && col >= 0 && col < cols_;
  }
  /// The cell at row, col; a blank for positions outside the screen.
  Cell At(int row, int col) const;
  /// Sets one cell; positions outside the screen are dropped.
  void Put(int row, int col, Cell cell);
  /// Puts the bytes as characters of attribute attr from row, col on, cut at the edges;
  /// the same as a Put for each of them.
  void PutRun(int row, int col, std::string_view bytes, std::uint8_t attr);
  /// Fills the rectangle (inclusive corners, clipped to the screen).
  void Fill(int top, int left, int bottom, int right, Cell cell);
  /// Moves the content of the rectangle (inclusive, inside the screen) up by `up` rows and
  /// left by `left_by` columns (down / right when negative); vacated cells become `blank`.
  void Shift(int top, int left, int bottom, int right, int up, int left_by, Cell blank);
  /// Scrolls the whole screen up by n rows; on the terminal this is done by its own
  /// scrolling (line feeds at the last row), not by redrawing.
  void ScrollUp(int n, Cell blank);

  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  /// 0 hidden, 1..4 shown.
  int cursor_style() const { return cursor_style_; }
  void SetCursor(int row, int col) {
    cursor_row_ = row;
    cursor_col_ = col;
  }
  void SetCursorStyle(int style) { cursor_style_ = style; }

  /// The bytes that bring the terminal from what it shows to the back grid and the cursor,
  /// moving the cursor only where it must; afterwards the front grid equals the back grid.
  /// Empty when nothing changed. With place_cursor the terminal's cursor is also moved to
  /// the cursor position while it is hidden (where text that others write will show).
  std::string Render(bool place_cursor = false);
  /// Forgets what the terminal shows, so that the next Render sends every cell.
  void Invalidate();

 private:
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  static std::uint32_t Pack(Cell c) { return static_cast<std::uint32_t>(c.ch) | (c.attr << 8); }
  /// Where a cell of the back grid is kept. Its rows form a ring that starts at back_top_,
  /// so that scrolling the whole screen moves no cells.
  int BackRow(int row) const {
    const int at = row + back_top_;
    return at >= rows_ ? at - rows_ : at;
  }
  std::size_t BackIndex(int row, int col) const {
    return static_cast<std::size_t>(BackRow(row)) * cols_ + col;
  }
  /// Where a cell of the front grid is kept (row by row from the top).
  std::size_t FrontIndex(int row, int col) const {
    return static_cast<std::size_t>(row) * cols_ + col;
  }
  void MarkDirty(int row, int lo, int hi);
  void SendAttr(std::string& out, int attr);
  void MoveTo(std::string& out, int row, int col);
  void SendCell(std::string& out, int row, int col);

  int rows_;
  int cols_;
  std::vector<Cell> back_;
  int back_top_ = 0;  // the ring position of row 0 of the back grid
  std::vector<std::uint32_t> front_;
  // Per row of the back grid, in its ring order: [lo, hi) of the columns changed.
  std::vector<std::pair<int, int>> dirty_;
  int pending_scroll_ = 0;
  Cell scroll_blank_;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  int cursor_style_ = 1;
  // What the terminal is known to have; -1 for unknown.
  int term_row_ = -1;
  int term_col_ = -1;
  int term_attr_ = -1;
  int term_cursor_shown_ = -1;
  int term_cursor_shape_ = -1;  // cursor style whose shape was last sent
};

/// The terminal's cursor-shape sequence for a shown cursor style (1 underline, 2 to 4
/// block).
std::string_view CursorShapeSequence(int style);

/// SGR parameters of an attribute: foreground 30..37 / 90..97, background 40..47 / 100..107.
int AnsiForeground(int attr);
int AnsiBackground(int attr);

}  // namespace korvane::console
