// The Win32 console behind the terminal interface, the batch terminal over the standard
// handles, and the guard that puts the console back on every way out.
//
// The console takes the same bytes as a VT terminal. Where the console interprets VT
// sequences itself they go straight to it; elsewhere a small interpreter turns the
// sequences the screen sends (cursor moves, colours, erasing, line feeds that scroll) into
// cell writes. Keys, Alt-letters and mouse presses come from console input records and are
// handed on as the bytes an xterm would send for them, so one key decoder serves both
// platforms; a window size record ends a key wait and has the screen drawn anew.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/cp437.h"
#include "console/input_records.h"
#include "console/terminal.h"
#include "console/vt.h"

namespace korvane::console {
namespace {

// Console input records taken in one read.
constexpr DWORD kRecordBatch = 64;
// How often a pipe without data is looked at again while a read waits.
constexpr DWORD kPipePollMs = 10;
// How long the handler of a closing console window lets the run end in order before the
// system ends the process.
constexpr DWORD kCloseGraceMs = 4000;
// The cursor size of cursor style 1 (a thin underline), in percent of the cell.
constexpr DWORD kThinCursor = 13;

// What is needed to put the console back, reachable from the control handler's thread,
// the crash filter and atexit without the terminal object.
struct RestoreState {
  volatile LONG active = 0;
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  bool in_console = false;
  bool vt = false;
  DWORD in_mode = 0;
  DWORD out_mode = 0;
  CONSOLE_CURSOR_INFO cursor{};
  WORD attributes = 7;
};
RestoreState g_restore;

// Set by the control handler together with the break flag, so that a waiting read ends.
HANDLE g_break_event = nullptr;

HANDLE BreakEvent() {
  if (g_break_event == nullptr) g_break_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return g_break_event;
}

void RestoreFromAnywhere() {
  if (InterlockedExchange(&g_restore.active, 0) == 0) return;
  if (g_restore.vt) {
    DWORD put = 0;
    const std::wstring reset(kRestoreModes.begin(), kRestoreModes.end());
    WriteConsoleW(g_restore.out, reset.data(), static_cast<DWORD>(reset.size()), &put, nullptr);
  }
  SetConsoleMode(g_restore.out, g_restore.out_mode);
  // With the extended flags, so that quick edit and insert mode come back as they were.
  if (g_restore.in_console) SetConsoleMode(g_restore.in, g_restore.in_mode | ENABLE_EXTENDED_FLAGS);
  SetConsoleCursorInfo(g_restore.out, &g_restore.cursor);
  SetConsoleTextAttribute(g_restore.out, g_restore.attributes);
}

BOOL WINAPI OnControl(DWORD event) {
  SetBreakFlag();
  if (HANDLE e = g_break_event) SetEvent(e);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process once this returns: give the run the time to cancel and
    // close its tables (its end ends this thread too).
    Sleep(kCloseGraceMs);
  }
  return TRUE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  RestoreFromAnywhere();
  return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void RestoreAtExit() { RestoreFromAnywhere(); }

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

std::wstring Widen(std::string_view utf8) {
  std::wstring out;
  if (utf8.empty()) return out;
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// False when a write failed (the system's error code in *error).
bool WriteAll(HANDLE h, std::string_view bytes, DWORD* error = nullptr) {
  while (!bytes.empty()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(h, bytes.data(), want, &put, nullptr)) {
      if (error != nullptr) *error = GetLastError();
      return false;
    }
    if (put == 0) {
      if (error != nullptr) *error = ERROR_DISK_FULL;
      return false;
    }
    bytes.remove_prefix(put);
  }
  return true;
}

void WriteConsoleAll(HANDLE h, std::wstring_view text) {
  while (!text.empty()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 14));
    if (!WriteConsoleW(h, text.data(), want, &put, nullptr) || put == 0) return;
    text.remove_prefix(put);
  }
}

// ---- output through cell writes ---------------------------------------------------------

// Runs the VT bytes of the screen against the console buffer: characters become cell
// writes (one per run of a row), line feeds at the last row scroll the buffer, SGR sets
// the attribute of the following cells. Deferred wrap as on a VT terminal: a character in
// the last column leaves the cursor there until the next character.
class CellWriter {
 public:
  CellWriter(HANDLE out, int rows, int cols, COORD cursor)
      : out_(out), rows_(rows), cols_(cols), row_(cursor.Y), col_(cursor.X) {}

  void Write(std::string_view bytes) {
    TakeBackCursor();
    for (char b : bytes) Feed(static_cast<unsigned char>(b));
    FlushRun();
    SyncCursor();
  }

 private:
  // Text written to the console by others (the error stream) moves its cursor: where it
  // no longer stands where it was put, the writing goes on from there.
  void TakeBackCursor() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (synced_row_ < 0 || !GetConsoleScreenBufferInfo(out_, &info)) return;
    if (info.dwCursorPosition.Y == synced_row_ && info.dwCursorPosition.X == synced_col_) return;
    row_ = synced_row_ = info.dwCursorPosition.Y;
    col_ = synced_col_ = info.dwCursorPosition.X;
    wrap_pending_ = false;
  }

  void Feed(unsigned char b) {
    if (!seq_.empty()) {
      seq_.push_back(static_cast<char>(b));
      if (seq_.size() == 2) {
        if (b != '[') seq_.clear();  // ESC with anything else: nothing the screen sends
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        Csi(std::string_view(seq_).substr(2, seq_.size() - 3), static_cast<char>(b));
        seq_.clear();
      } else if (seq_.size() > 32) {
        seq_.clear();
      }
      return;
    }
    if (utf8_need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        cp_ = (cp_ << 6) | (b & 0x3F);
        if (--utf8_need_ == 0) Print(static_cast<wchar_t>(cp_));
        return;
      }
      utf8_need_ = 0;  // a broken sequence: start over with this byte
    }
    switch (b) {
      case 0x1b:
        FlushRun();
        seq_.assign(1, '\x1b');
        return;
      case '\r':
        FlushRun();
        col_ = 0;
        wrap_pending_ = false;
        return;
      case '\n':
        FlushRun();
        wrap_pending_ = false;
        LineFeed();
        return;
      case '\b':
        FlushRun();
        wrap_pending_ = false;
        if (col_ > 0) --col_;
        return;
      case '\a':
        FlushRun();
        Bell();
        return;
    }
    if (b >= 0xC0 && b < 0xF0) {
      cp_ = b >= 0xE0 ? (b & 0x0F) : (b & 0x1F);
      utf8_need_ = b >= 0xE0 ? 2 : 1;
      return;
    }
    if (b < 0x20 || b == 0x7F) return;
    // ASCII, or a stray byte beyond it shown as its code page 437 character.
    Print(static_cast<wchar_t>(b < 0x80 ? b : Cp437CodePoint(b)));
  }

  void Print(wchar_t ch) {
    if (wrap_pending_) {
      // Without autowrap the character takes the last column again.
      wrap_pending_ = false;
      FlushRun();
      if (autowrap_) {
        col_ = 0;
        LineFeed();
      }
    }
    if (row_ < 0 || row_ >= rows_ || col_ < 0 || col_ >= cols_) return;
    if (run_.empty()) {
      run_row_ = row_;
      run_col_ = col_;
    }
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = ch;
    cell.Attributes = attr_;
    run_.push_back(cell);
    if (col_ == cols_ - 1) {
      wrap_pending_ = true;
    } else {
      ++col_;
    }
  }

  void FlushRun() {
    if (run_.empty()) return;
    COORD size{static_cast<SHORT>(run_.size()), 1};
    SMALL_RECT rect{static_cast<SHORT>(run_col_), static_cast<SHORT>(run_row_),
                    static_cast<SHORT>(run_col_ + static_cast<int>(run_.size()) - 1),
                    static_cast<SHORT>(run_row_)};
    WriteConsoleOutputW(out_, run_.data(), size, COORD{0, 0}, &rect);
    run_.clear();
  }

  void LineFeed() {
    if (row_ < rows_ - 1) {
      ++row_;
      return;
    }
    // Scroll the buffer up one row; the new row takes the attribute in force.
    SMALL_RECT area{0, 1, static_cast<SHORT>(cols_ - 1), static_cast<SHORT>(rows_ - 1)};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = attr_;
    ScrollConsoleScreenBufferW(out_, &area, nullptr, COORD{0, 0}, &fill);
    if (rows_ == 1) EraseRow(0, 0);
  }

  void EraseRow(int row, int from) {
    if (row < 0 || row >= rows_ || from >= cols_) return;
    from = std::max(from, 0);
    DWORD done = 0;
    COORD at{static_cast<SHORT>(from), static_cast<SHORT>(row)};
    auto n = static_cast<DWORD>(cols_ - from);
    FillConsoleOutputCharacterW(out_, L' ', n, at, &done);
    FillConsoleOutputAttribute(out_, attr_, n, at, &done);
  }

  // The whole buffer at the size it has now: after a resize it may be larger than the
  // screen, and what the console moved out there is stale as well. The cursor stays.
  void EraseAll() {
    DWORD cells = static_cast<DWORD>(rows_) * static_cast<DWORD>(cols_);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_, &info)) {
      const DWORD buffer = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
      cells = std::max(cells, buffer);
    }
    DWORD done = 0;
    FillConsoleOutputCharacterW(out_, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(out_, attr_, cells, COORD{0, 0}, &done);
  }

  void Bell() {
    DWORD put = 0;
    WriteConsoleW(out_, L"\a", 1, &put, nullptr);
    cursor_synced_ = false;
  }

  void Csi(std::string_view params, char final) {
    vt::Csi csi = vt::ParseCsi(params);
    if (!csi.valid) return;
    if (csi.private_mode) {
      if (final != 'h' && final != 'l') return;
      for (int mode : csi.args) {
        if (mode == 25) cursor_shown_ = final == 'h';
        if (mode == 7) autowrap_ = final == 'h';
      }
      return;  // mouse reporting: console input always carries mouse presses
    }
    if (csi.space) {
      if (final == 'q') CursorShape(csi.Arg(0, 0));
      return;
    }
    if (vt::MoveCursor(csi, final, rows_, cols_, row_, col_, wrap_pending_)) return;
    if (final == 'K' && csi.Arg(0, 0) == 0) {
      EraseRow(row_, col_);
    } else if (final == 'J' && csi.Arg(0, 0) == 2) {
      EraseAll();
    } else if (final == 'm') {
      if (csi.args.empty()) csi.args.push_back(0);
      int attr = attr_;
      for (int code : csi.args) vt::ApplySgr(code, attr);
      attr_ = static_cast<WORD>(attr);
    }
  }

  // Cursor-shape numbers: 0 the console's own, 1 and 2 a block, 3 and 4 an underline,
  // 5 and 6 a bar (shown as a half cell, the console having no bar).
  void CursorShape(int shape) {
    DWORD size = g_restore.cursor.dwSize;
    if (shape == 1 || shape == 2)
      size = 100;
    else if (shape == 3 || shape == 4)
      size = kThinCursor;
    else if (shape == 5 || shape == 6)
      size = 50;
    if (size != cursor_size_) {
      cursor_size_ = size;
      cursor_synced_ = false;
    }
  }

  void SyncCursor() {
    bool inside = row_ >= 0 && row_ < rows_ && col_ >= 0 && col_ < cols_;
    if (inside && (row_ != synced_row_ || col_ != synced_col_ || !cursor_synced_)) {
      SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(col_), static_cast<SHORT>(row_)});
      synced_row_ = row_;
      synced_col_ = col_;
    }
    if (!cursor_synced_ || cursor_shown_ != synced_shown_) {
      CONSOLE_CURSOR_INFO info{};
      info.dwSize = std::clamp<DWORD>(cursor_size_ ? cursor_size_ : g_restore.cursor.dwSize, 1, 100);
      info.bVisible = cursor_shown_ ? TRUE : FALSE;
      SetConsoleCursorInfo(out_, &info);
      synced_shown_ = cursor_shown_;
    }
    cursor_synced_ = true;
  }

  HANDLE out_;
  int rows_;
  int cols_;
  int row_;
  int col_;
  bool wrap_pending_ = false;
  bool autowrap_ = true;
  WORD attr_ = 7;
  bool cursor_shown_ = true;
  DWORD cursor_size_ = 0;  // 0: the console's own
  bool cursor_synced_ = false;
  bool synced_shown_ = true;
  int synced_row_ = -1;
  int synced_col_ = -1;
  std::string seq_;
  char32_t cp_ = 0;
  int utf8_need_ = 0;
  std::vector<CHAR_INFO> run_;
  int run_row_ = 0;
  int run_col_ = 0;
};

// ---- input ------------------------------------------------------------------------------

// The console's codes, as the portable record translation knows them.
static_assert(vk::kBack == VK_BACK && vk::kTab == VK_TAB && vk::kReturn == VK_RETURN &&
              vk::kEscape == VK_ESCAPE && vk::kPrior == VK_PRIOR && vk::kNext == VK_NEXT &&
              vk::kEnd == VK_END && vk::kHome == VK_HOME && vk::kLeft == VK_LEFT &&
              vk::kUp == VK_UP && vk::kRight == VK_RIGHT && vk::kDown == VK_DOWN &&
              vk::kInsert == VK_INSERT && vk::kDelete == VK_DELETE && vk::kF1 == VK_F1 &&
              vk::kF4 == VK_F4 && vk::kF5 == VK_F5 && vk::kF12 == VK_F12);
static_assert(vk::kRightAlt == RIGHT_ALT_PRESSED && vk::kLeftAlt == LEFT_ALT_PRESSED &&
              vk::kRightCtrl == RIGHT_CTRL_PRESSED && vk::kLeftCtrl == LEFT_CTRL_PRESSED &&
              vk::kShift == SHIFT_PRESSED && vk::kLeftButton == FROM_LEFT_1ST_BUTTON_PRESSED &&
              vk::kDoubleClick == DOUBLE_CLICK);

InputRecord Mirror(const INPUT_RECORD& rec) {
  InputRecord r;
  if (rec.EventType == KEY_EVENT) {
    const KEY_EVENT_RECORD& k = rec.Event.KeyEvent;
    r.kind = InputRecord::Kind::kKey;
    r.key_down = k.bKeyDown;
    r.repeat = k.wRepeatCount;
    r.key_code = k.wVirtualKeyCode;
    r.ch = static_cast<char16_t>(k.uChar.UnicodeChar);
    r.state = k.dwControlKeyState;
  } else if (rec.EventType == MOUSE_EVENT) {
    const MOUSE_EVENT_RECORD& m = rec.Event.MouseEvent;
    r.kind = InputRecord::Kind::kMouse;
    r.buttons = m.dwButtonState;
    r.mouse_flags = m.dwEventFlags;
    r.state = m.dwControlKeyState;
    r.x = m.dwMousePosition.X;
    r.y = m.dwMousePosition.Y;
  } else if (rec.EventType == WINDOW_BUFFER_SIZE_EVENT) {
    r.kind = InputRecord::Kind::kResize;
  }
  return r;
}

}  // namespace

/// The console of the process (input records, VT output or cell writes) or, when standard
/// output is no console, the batch terminal over the standard handles.
class WindowsTerminal final : public Terminal {
 public:
  static std::unique_ptr<WindowsTerminal> Open(std::string* error);
  ~WindowsTerminal() override {
    Restore();
    if (owns_out_) CloseHandle(out_);
    if (owns_in_) CloseHandle(in_);
  }

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  bool batch() const override { return batch_; }
  void Write(std::string_view bytes) override;
  ReadStatus Read(std::string& in, int timeout_ms) override;
  void Restore() override;
  bool TakeResized() override { return std::exchange(resized_, false) && !batch_; }
  std::string TakeOutputFailure() override {
    if (output_error_ == 0 || failure_taken_) return {};
    failure_taken_ = true;
    return "Windows error " + std::to_string(output_error_);
  }

 private:
  WindowsTerminal() = default;
  bool TakeOverConsole(std::string* error);
  bool UseVirtualTerminal();
  ReadStatus ReadConsoleKeys(std::string& in, int timeout_ms);
  ReadStatus ReadBytes(std::string& in, int timeout_ms);

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  bool batch_ = true;
  bool in_console_ = false;
  bool in_pipe_ = false;
  bool vt_ = false;
  int rows_ = 0;
  int cols_ = 0;
  std::unique_ptr<CellWriter> cells_;
  bool esc_held_ = false;  // a lone Esc was handed on: the next read brings nothing
  DWORD output_error_ = 0;  // the first failed write of the batch output
  bool failure_taken_ = false;
  bool left_down_ = false;
  bool resized_ = false;  // a window size record came in since the last TakeResized
  bool ended_ = false;
  bool restored_ = false;
  bool owns_out_ = false;  // CONOUT$ and CONIN$ are ours to close
  bool owns_in_ = false;
};

std::unique_ptr<WindowsTerminal> WindowsTerminal::Open(std::string* error) {
  std::unique_ptr<WindowsTerminal> t(new WindowsTerminal());
  t->in_ = GetStdHandle(STD_INPUT_HANDLE);
  t->out_ = GetStdHandle(STD_OUTPUT_HANDLE);
  t->batch_ = !IsConsole(t->out_);
  t->in_console_ = IsConsole(t->in_);
  t->in_pipe_ = !t->in_console_ && t->in_ != nullptr && t->in_ != INVALID_HANDLE_VALUE &&
                GetFileType(t->in_) == FILE_TYPE_PIPE;
  BreakEvent();
  if (t->batch_) {
    t->rows_ = BatchRows();
    t->cols_ = BatchCols();
    return t;
  }
  if (!t->TakeOverConsole(error)) return nullptr;
  return t;
}

bool WindowsTerminal::TakeOverConsole(std::string* error) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    if (error) *error = "Can't allocate console (output)";
    return false;
  }
  out_ = out;
  owns_out_ = true;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  DWORD out_mode = 0;
  if (!GetConsoleScreenBufferInfo(out_, &info) || !GetConsoleMode(out_, &out_mode) ||
      info.dwSize.X < 1 || info.dwSize.Y < 1) {
    if (error) *error = "Can't allocate console (output)";
    return false;
  }
  if (in_console_) {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
      if (error) *error = "Can't allocate console (input)";
      return false;
    }
    in_ = in;
    owns_in_ = true;
  }
  DWORD in_mode = 0;
  if (in_console_ && !GetConsoleMode(in_, &in_mode)) {
    if (error) *error = "Can't allocate console (input)";
    return false;
  }
  g_restore.in = in_;
  g_restore.out = out_;
  g_restore.in_console = in_console_;
  g_restore.in_mode = in_mode;
  g_restore.out_mode = out_mode;
  g_restore.attributes = info.wAttributes;
  if (!GetConsoleCursorInfo(out_, &g_restore.cursor)) g_restore.cursor = {25, TRUE};
  g_restore.vt = false;
  InterlockedExchange(&g_restore.active, 1);

  // Raw input: control keys as keys (Ctrl-C too), mouse presses, window size changes, no
  // line editing or echo; Ctrl-Break and closing the window stay signals.
  if (in_console_ &&
      !SetConsoleMode(in_, ENABLE_EXTENDED_FLAGS | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT)) {
    if (error) *error = "Can't allocate console (input)";
    return false;
  }
  // The window moves to the top left corner of the buffer, keeping its size; the screen is
  // the whole buffer.
  SMALL_RECT window = info.srWindow;
  SHORT width = static_cast<SHORT>(window.Right - window.Left);
  SHORT height = static_cast<SHORT>(window.Bottom - window.Top);
  SMALL_RECT top_left{0, 0, width, height};
  SetConsoleWindowInfo(out_, TRUE, &top_left);
  rows_ = info.dwSize.Y;
  cols_ = info.dwSize.X;
  // VT coordinates count from the window, cell writes from the buffer: the console's own
  // VT interpreter serves only when the window shows the whole buffer.
  if (width + 1 == cols_ && height + 1 == rows_) vt_ = UseVirtualTerminal();
  if (!vt_) {
    SetConsoleMode(out_, out_mode | ENABLE_PROCESSED_OUTPUT);
    cells_ = std::make_unique<CellWriter>(out_, rows_, cols_, info.dwCursorPosition);
  }
  g_restore.vt = vt_;
  return true;
}

// Switches the console to VT processing and checks that it really interprets the
// sequences: some consoles accept the mode and then print them as text. The check writes
// one harmless sequence and looks whether the cursor moved; the cells it may have
// overwritten are put back.
bool WindowsTerminal::UseVirtualTerminal() {
  DWORD mode = g_restore.out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
               ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
  if (!SetConsoleMode(out_, mode)) return false;
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!GetConsoleScreenBufferInfo(out_, &before)) return false;
  const COORD at = before.dwCursorPosition;
  CHAR_INFO saved[8] = {};
  SMALL_RECT area{at.X, at.Y, static_cast<SHORT>(std::min<int>(at.X + 7, before.dwSize.X - 1)),
                  at.Y};
  const COORD size{static_cast<SHORT>(area.Right - area.Left + 1), 1};
  bool have_saved = ReadConsoleOutputW(out_, saved, size, COORD{0, 0}, &area);
  DWORD put = 0;
  WriteConsoleW(out_, L"\x1b[0m", 4, &put, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  GetConsoleScreenBufferInfo(out_, &after);
  if (after.dwCursorPosition.X == at.X && after.dwCursorPosition.Y == at.Y) return true;
  if (have_saved) WriteConsoleOutputW(out_, saved, size, COORD{0, 0}, &area);
  SetConsoleCursorPosition(out_, at);
  SetConsoleMode(out_, g_restore.out_mode);
  return false;
}

void WindowsTerminal::Write(std::string_view bytes) {
  if (batch_) {
    // After a failed write nothing more goes out; the failure is reported once.
    if (output_error_ == 0) WriteAll(out_, bytes, &output_error_);
  } else if (vt_) {
    WriteConsoleAll(out_, Widen(bytes));
  } else {
    cells_->Write(bytes);
  }
}

ReadStatus WindowsTerminal::Read(std::string& in, int timeout_ms) {
  if (esc_held_) {
    esc_held_ = false;
    return ReadStatus::kTimeout;
  }
  if (ended_) return ReadStatus::kEnd;
  if (BreakFlagSet()) return ReadStatus::kTimeout;
  return in_console_ ? ReadConsoleKeys(in, timeout_ms) : ReadBytes(in, timeout_ms);
}

ReadStatus WindowsTerminal::ReadConsoleKeys(std::string& in, int timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeout_ms, 0));
  HANDLE waits[2] = {in_, BreakEvent()};
  for (;;) {
    DWORD wait = INFINITE;
    if (timeout_ms >= 0) {
      ULONGLONG now = GetTickCount64();
      wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, wait);
    if (r != WAIT_OBJECT_0) return ReadStatus::kTimeout;  // time up, break, or a failure
    INPUT_RECORD records[kRecordBatch];
    DWORD count = 0;
    // Only as many as are waiting, so that the read never blocks.
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &waiting)) return ReadStatus::kTimeout;
    // Looked at first and taken after: records after a lone Esc stay in the console for
    // the next read.
    DWORD take = std::min(waiting, kRecordBatch);
    if (waiting == 0 || !PeekConsoleInputW(in_, records, take, &count) || count == 0) {
      // Signalled with nothing to read: wait a moment rather than spin.
      if (timeout_ms == 0) return ReadStatus::kTimeout;
      Sleep(1);
      continue;
    }
    InputRecord mirrored[kRecordBatch];
    std::transform(records, records + count, mirrored, Mirror);
    std::size_t before = in.size();
    RecordsTaken done = TakeRecords(std::span(mirrored, count), left_down_, in);
    esc_held_ = done.esc_held;
    resized_ = resized_ || done.resized;
    DWORD taken = 0;
    ReadConsoleInputW(in_, records, static_cast<DWORD>(done.used), &taken);
    if (in.size() > before) return ReadStatus::kData;
    // A new window size ends the wait too, so that the screen is drawn anew at once.
    if (done.resized || timeout_ms == 0) return ReadStatus::kTimeout;
  }
}

ReadStatus WindowsTerminal::ReadBytes(std::string& in, int timeout_ms) {
  if (in_ == nullptr || in_ == INVALID_HANDLE_VALUE) {
    ended_ = true;
    return ReadStatus::kEnd;
  }
  char buf[512];
  DWORD want = sizeof buf;
  if (in_pipe_) {
    // A pipe cannot be waited on: look at it until data comes, the writer is gone, the
    // time is up or the break signal comes.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeout_ms, 0));
    for (;;) {
      DWORD avail = 0;
      if (!PeekNamedPipe(in_, nullptr, 0, nullptr, &avail, nullptr)) break;  // ended
      if (avail > 0) {
        want = std::min<DWORD>(avail, want);
        break;
      }
      DWORD wait = kPipePollMs;
      if (timeout_ms >= 0) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return ReadStatus::kTimeout;
        wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kPipePollMs));
      }
      if (WaitForSingleObject(BreakEvent(), wait) == WAIT_OBJECT_0) return ReadStatus::kTimeout;
    }
  }
  DWORD got = 0;
  if (ReadFile(in_, buf, want, &got, nullptr) && got > 0) {
    in.append(buf, got);
    return ReadStatus::kData;
  }
  ended_ = true;
  return ReadStatus::kEnd;
}

void WindowsTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  if (batch_) return;
  // The window keeps the size it had, at the top left corner of the buffer.
  RestoreFromAnywhere();
}

OpenedTerminal OpenTerminal() {
  OpenedTerminal out;
  std::string error;
  out.terminal = WindowsTerminal::Open(&error);
  if (!out.terminal) out.error = error.empty() ? "Can't allocate console" : error;
  return out;
}

TerminalGuard::TerminalGuard(Terminal& terminal) : terminal_(terminal) {
  BreakEvent();
  SetConsoleCtrlHandler(OnControl, TRUE);
  SetUnhandledExceptionFilter(OnCrash);
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(RestoreAtExit) == 0;
}

TerminalGuard::~TerminalGuard() {
  terminal_.Restore();
  SetUnhandledExceptionFilter(nullptr);
  SetConsoleCtrlHandler(OnControl, FALSE);
}

}  // namespace korvane::console
