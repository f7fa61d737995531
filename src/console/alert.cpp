// The alert box (ALERT) and the default error handler (DEFERROR) that asks through it.
#include <algorithm>
#include <cctype>

#include "console/console.h"
#include "console/console_impl.h"
#include "core/cp437.h"

namespace korvane::console {
namespace {

constexpr int kNormalAttr = 79;    // W+/R
constexpr int kSelectedAttr = 31;  // W+/B
// Screens of this many rows or columns or fewer get the line form instead of a box.
constexpr int kMinBoxSide = 4;

std::vector<std::string> SplitLines(std::string_view message) {
  std::vector<std::string> out(1);
  for (char ch : message) {
    if (ch == ';' || ch == '\n') {
      out.emplace_back();
    } else {
      out.back().push_back(ch);
    }
  }
  return out;
}

// Breaks one line of the message for a box of at most max_width (M) characters, preferring
// breaks at blanks within the first `soft` (D) + 1 characters.
void BreakLine(std::string_view seg, int soft, int max_width, std::vector<std::string>& out) {
  const auto d = static_cast<std::size_t>(soft);
  const auto m = static_cast<std::size_t>(max_width);
  while (seg.size() > d) {
    std::size_t blank = seg.substr(0, d + 1).rfind(' ');
    if (blank != std::string_view::npos) {
      out.emplace_back(seg.substr(0, blank));
      seg.remove_prefix(blank + 1);
      continue;
    }
    if (seg.size() <= m) break;  // no blank early on: the line grows up to the box width
    std::size_t late = seg.find(' ', d + 1);
    if (late != std::string_view::npos && late <= m) {
      out.emplace_back(seg.substr(0, late));
      seg.remove_prefix(late + 1);
    } else {
      out.emplace_back(seg.substr(0, m));
      seg.remove_prefix(m);
    }
  }
  out.emplace_back(seg);
}

int Upper(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

int MatchFirstChar(const std::vector<std::string>& buttons, int code) {
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (Upper(static_cast<unsigned char>(buttons[i][0])) == Upper(code))
      return static_cast<int>(i) + 1;
  }
  return 0;
}

// What the end of the input chooses: "Quit" when offered, else the first button.
int EndOfInputChoice(const std::vector<std::string>& buttons) {
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    std::string up;
    for (char ch : buttons[i])
      up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    if (up == "QUIT") return static_cast<int>(i) + 1;
  }
  return 1;
}

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// Turns SGR mouse reporting on while the alert waits, and off on every way out.
class MouseReporting {
 public:
  MouseReporting(Terminal& term, bool& flag) : term_(term), flag_(flag) {
    if (term_.batch()) return;
    term_.Write(kMouseOn);
    flag_ = true;
  }
  ~MouseReporting() {
    if (!flag_) return;
    term_.Write(kMouseOff);
    flag_ = false;
  }

 private:
  Terminal& term_;
  bool& flag_;
};

}  // namespace

// Where the parts of the box go on the screen: the message broken into lines of at most
// `width` characters, the frame from (top, left) to (bottom, right), the buttons on the
// row above the frame's bottom, each at its start column.
struct AlertLayout {
  std::vector<std::string> lines;
  int width = 0;
  int count = 0;  // message lines shown
  int top = 0, left = 0, bottom = 0, right = 0;
  int button_row = 0;
  std::vector<int> starts;
};

namespace {

AlertLayout LayOut(const std::vector<std::string>& segments,
                   const std::vector<std::string>& buttons, int rows, int cols) {
  AlertLayout box;
  const int max_width = cols - 4;                   // M
  const int soft = std::max(max_width * 3 / 4, 1);  // D
  for (const std::string& seg : segments) BreakLine(seg, soft, max_width, box.lines);
  int width = 0;
  for (const std::string& line : box.lines) width = std::max(width, static_cast<int>(line.size()));
  if (box.lines.size() == 1 && width < soft) width = std::min(width + 4, soft);
  int buttons_width = 0;
  for (const std::string& b : buttons) buttons_width += static_cast<int>(b.size()) + 4;
  buttons_width = std::min(buttons_width, max_width);
  box.width = std::max(width, buttons_width);
  box.count = std::min(static_cast<int>(box.lines.size()), rows - 4);
  box.top = (rows - box.count - 4) / 2;
  box.left = (cols - box.width - 4) / 2;
  box.bottom = box.top + box.count + 3;
  box.right = box.left + box.width + 3;
  box.button_row = box.bottom - 1;
  for (int col = box.left + (box.width - buttons_width) / 2 + 3; const std::string& b : buttons) {
    box.starts.push_back(col);
    col += static_cast<int>(b.size()) + 4;
  }
  return box;
}

// The frame, filled with blanks in the alert colour.
void DrawFrame(Screen& s, const AlertLayout& box) {
  const auto normal = static_cast<std::uint8_t>(kNormalAttr);
  s.Fill(box.top, box.left, box.bottom, box.right, {' ', normal});
  for (int c = box.left + 1; c < box.right; ++c) {
    s.Put(box.top, c, {kBoxHorizontal, normal});
    s.Put(box.bottom, c, {kBoxHorizontal, normal});
  }
  for (int r = box.top + 1; r < box.bottom; ++r) {
    s.Put(r, box.left, {kBoxVertical, normal});
    s.Put(r, box.right, {kBoxVertical, normal});
  }
  s.Put(box.top, box.left, {kBoxTopLeft, normal});
  s.Put(box.top, box.right, {kBoxTopRight, normal});
  s.Put(box.bottom, box.left, {kBoxBottomLeft, normal});
  s.Put(box.bottom, box.right, {kBoxBottomRight, normal});
}

// The whole screen as it was before the box: buttons wider than the box may reach past it.
std::vector<Cell> SaveScreen(const Screen& s, int rows, int cols) {
  std::vector<Cell> saved;
  saved.reserve(static_cast<std::size_t>(rows) * cols);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) saved.push_back(s.At(r, c));
  return saved;
}

void RestoreScreen(Screen& s, const std::vector<Cell>& saved, int rows, int cols) {
  std::size_t idx = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) s.Put(r, c, saved[idx++]);
}

// The button under a left click on the button row; 0 for none.
int ClickedButton(const AlertLayout& box, const std::vector<std::string>& buttons,
                  const KeyEvent& k) {
  int choice = 0;
  if (k.mouse_row != box.button_row) return 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const int text_start = box.starts[i] + 1;
    const int text_end = text_start + static_cast<int>(buttons[i].size());
    if (k.mouse_col >= text_start && k.mouse_col < text_end) choice = static_cast<int>(i) + 1;
  }
  return choice;
}

}  // namespace

int Console::AlertLineForm(const std::vector<std::string>& segments,
                           const std::vector<std::string>& buttons) {
  // The message lines, the buttons in parentheses, then a matching letter.
  std::string text;
  for (const std::string& line : segments) text += line + "\r\n";
  text += " (";
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (i) text += ", ";
    text += buttons[i];
  }
  text += ") ";
  Write(text);
  for (;;) {
    std::optional<KeyEvent> k = impl_->NextKey(false);
    if (!k) return EndOfInputChoice(buttons);
    if (k->code == key::kEsc) return 0;
    if (k->code >= 32 && k->code <= 255) {
      const int choice = MatchFirstChar(buttons, k->code);
      if (choice != 0) {
        Write(std::string(1, static_cast<char>(k->code)));
        return choice;
      }
    }
  }
}

void Console::DrawAlert(const AlertLayout& box, const std::vector<std::string>& buttons) {
  DrawFrame(impl_->screen, box);
  for (int i = 0; i < box.count; ++i) {
    std::string line =
        box.lines[static_cast<std::size_t>(i)].substr(0, static_cast<std::size_t>(box.width));
    const int col = box.left + 2 + (box.width + 1 - static_cast<int>(line.size())) / 2;
    PutText(box.top + 1 + i, col, line, kNormalAttr);
    ShowPositioned(box.top + 1 + i, col, line);
  }
  DrawButtons(box, buttons, 0);
  if (impl_->term.batch()) {
    std::string row_text;
    for (int c = box.left + 1; c < box.right; ++c)
      row_text.push_back(static_cast<char>(impl_->screen.At(box.button_row, c).ch));
    ShowPositioned(box.button_row, box.left + 1, Trim(row_text));
  }
}

void Console::DrawButtons(const AlertLayout& box, const std::vector<std::string>& buttons,
                          std::size_t selected) {
  for (std::size_t i = 0; i < buttons.size(); ++i)
    PutText(box.button_row, box.starts[i], " " + buttons[i] + " ",
            i == selected ? kSelectedAttr : kNormalAttr);
}

int Console::AlertChoice(const AlertLayout& box, const std::vector<std::string>& buttons) {
  MouseReporting mouse(impl_->term, impl_->mouse_on);
  std::size_t selected = 0;
  const std::size_t n = buttons.size();
  for (;;) {
    std::optional<KeyEvent> k = impl_->NextKey(true);
    if (!k) return EndOfInputChoice(buttons);
    const int code = k->code;
    int choice = -1;
    if (code == key::kEnter || code == ' ') {
      choice = static_cast<int>(selected) + 1;
    } else if (code == key::kRight || code == key::kTab) {
      selected = (selected + 1) % n;
    } else if (code == key::kLeft || code == key::kShiftTab) {
      selected = (selected + n - 1) % n;
    } else if (code == key::kEsc) {
      choice = 0;
    } else if (code == key::kMouseLeft) {
      if (const int clicked = ClickedButton(box, buttons, *k); clicked != 0) choice = clicked;
    } else if (code >= 32 && code <= 255) {
      if (const int match = MatchFirstChar(buttons, code); match != 0) choice = match;
    }
    if (choice >= 0) return choice;
    DrawButtons(box, buttons, selected);
  }
}

int Console::ALERT(std::string_view message, const std::vector<std::string>& button_list) {
  std::vector<std::string> buttons;
  for (const std::string& b : button_list)
    if (!b.empty()) buttons.push_back(b);
  if (buttons.empty()) buttons.emplace_back("Ok");
  const int rows = MAXROW() + 1;
  const int cols = MAXCOL() + 1;
  std::vector<std::string> segments = SplitLines(message);
  if (rows <= kMinBoxSide || cols <= kMinBoxSide) return AlertLineForm(segments, buttons);

  const AlertLayout box = LayOut(segments, buttons, rows, cols);
  const std::vector<Cell> saved = SaveScreen(impl_->screen, rows, cols);
  const int saved_row = ROW();
  const int saved_col = COL();
  const int saved_style = SETCURSOR(0);
  DrawAlert(box, buttons);
  const int choice = AlertChoice(box, buttons);
  RestoreScreen(impl_->screen, saved, rows, cols);
  SETPOS(saved_row, saved_col);
  SETCURSOR(saved_style);
  Flush();
  return choice;
}

HandlerAnswer DefaultHandler::Handle(ErrorSystem& errors, ErrorRecord& error) {
  // Answers without a message.
  if (error.gencode == gen::kZeroDivisor && error.can_substitute) return HandlerAnswer::kZero;
  if (error.gencode == gen::kLockFailure && error.can_retry) return HandlerAnswer::kTrue;
  // A table that another program holds fails quietly. A text file to import ("SDF") is
  // shown instead: a download that cannot be read would otherwise give a run that ends
  // as a success with empty tables.
  const bool quiet_open = error.gencode == gen::kOpen && error.oscode == kOsSharingViolation &&
                          error.can_default && error.subsystem != subsystem::kSdf;
  if (quiet_open || (error.gencode == gen::kAppendLock && error.can_default)) {
    neterr_ = true;
    return HandlerAnswer::kFalse;
  }

  std::string message = ERRORMESSAGE(error);
  std::string os_text = OsText(error);
  std::vector<std::string> buttons = {"Quit"};
  if (error.can_retry) buttons.emplace_back("Retry");
  if (error.can_default) buttons.emplace_back("Default");
  std::string shown = os_text.empty() ? message : message + ";" + os_text;
  int choice = 0;
  while (choice == 0) choice = console_.ALERT(shown, buttons);  // Esc never leaves it
  const std::string& chosen = buttons[static_cast<std::size_t>(choice - 1)];
  if (chosen == "Retry") return HandlerAnswer::kTrue;
  if (chosen == "Default") {
    failure_passed_ = true;
    return HandlerAnswer::kFalse;
  }

  console_.FlushForErrorStream();
  errors.err().Write(errors.QuitReport(error));
  errors.ERRORLEVEL(1);
  throw RunEnd{1};
}

}  // namespace korvane::console
