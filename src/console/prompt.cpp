// The edit prompt: edit fields, READMODAL with its key handling, and the key wait.
#include <algorithm>
#include <optional>

#include "console/console.h"
#include "console/console_impl.h"
#include "value/number.h"

namespace korvane::console {
namespace {

constexpr int kScoreboardRow = 0;
constexpr int kScoreboardCol = 60;

std::string FieldText(const Value& v) { return v.IsText() ? v.text() : DisplayText(v); }

int Width(const Get& g) { return static_cast<int>(g.buffer.size()); }

void DrawField(Console& con, const Get& g, std::string_view text, int attr) {
  con.PutText(g.row, g.col, text, attr);
}

// Moves the edit position to the start of the next / previous word.
int WordRight(const std::string& s, int pos) {
  int i = pos - 1;
  int n = static_cast<int>(s.size());
  while (i < n && s[i] != ' ') ++i;
  while (i < n && s[i] == ' ') ++i;
  return std::min(i, n - 1) + 1;
}

int WordLeft(const std::string& s, int pos) {
  int i = pos - 2;
  while (i > 0 && s[i] == ' ') --i;
  while (i > 0 && s[i - 1] != ' ') --i;
  return std::max(i, 0) + 1;
}

// Length of the word at pos with the blanks after it.
int WordLength(const std::string& s, int pos) {
  auto i = static_cast<std::size_t>(pos - 1);
  const std::size_t start = i;
  while (i < s.size() && s[i] != ' ') ++i;
  while (i < s.size() && s[i] == ' ') ++i;
  return static_cast<int>(i - start);
}

void DeleteAt(Get& g, int pos, int count) {
  int width = Width(g);
  if (pos < 1 || pos > width || count <= 0) return;
  g.buffer.erase(static_cast<std::size_t>(pos - 1),
                 static_cast<std::size_t>(std::min(count, width - pos + 1)));
  g.buffer.resize(static_cast<std::size_t>(width), ' ');
  g.changed = true;
}

void Undo(Get& g) {
  g.variable = g.original;
  g.buffer = FieldText(g.original);
  g.pos = 1;
  g.changed = false;
}

}  // namespace

Get::Get(Console& con, Value& var, std::string field_name, int at_row, int at_col)
    : owner(con),
      variable(var),
      name(std::move(field_name)),
      row(at_row),
      col(at_col),
      unselected_attr(con.SettingAttr(4)),
      enhanced_attr(con.SettingAttr(1)) {}

void Get::DISPLAY() {
  std::string text = FieldText(variable);
  DrawField(owner, *this, text, unselected_attr);
  owner.ShowPositioned(row, col, text);
  owner.SETPOS(row, col + static_cast<int>(text.size()));
}

namespace {

// Enters a field: its value becomes the edit text, shown in the enhanced colour with the
// cursor on its first character.
void EnterField(Console& con, Get& g) {
  g.original = g.variable;
  g.buffer = FieldText(g.variable);
  g.pos = 1;
  g.changed = g.typeout = false;
  g.exit = GetExit::kNone;
  DrawField(con, g, g.buffer, g.enhanced_attr);
  con.SETPOS(g.row, g.col);
}

// A typed character: put in (insert mode) or over the text at the edit position. A field
// typed full keeps the position on its last character and ends the edit unless the
// confirm setting asks for Enter.
void TypeCharacter(Console& con, Get& g, char ch, const Settings& settings) {
  const int width = Width(g);
  if (g.pos <= width) {
    auto at = static_cast<std::size_t>(g.pos - 1);
    if (settings.insert) {
      g.buffer.insert(at, 1, ch);
      g.buffer.resize(static_cast<std::size_t>(width));
    } else {
      g.buffer[at] = ch;
    }
    g.changed = true;
    ++g.pos;
  }
  if (g.pos > width) {
    g.typeout = true;
    g.pos = std::max(width, 1);
    if (settings.bell) con.Write("\a");
    if (!settings.confirm) g.exit = GetExit::kEnter;
  }
}

// A key that ends the edit of the field; kNone for the others.
GetExit ExitKey(int code, const Settings& settings) {
  switch (code) {
    case key::kEnter:
      return GetExit::kEnter;
    case key::kEsc:
      return settings.escape ? GetExit::kEscape : GetExit::kNone;
    case key::kPgUp:
    case key::kPgDn:
    case key::kCtrlEnd:
      return GetExit::kWrite;
    case key::kUp:
    case key::kShiftTab:
      return GetExit::kUp;
    case key::kDown:
    case key::kTab:
      return GetExit::kDown;
    case key::kCtrlHome:
      return GetExit::kTop;
    default:
      return GetExit::kNone;
  }
}

// A key that deletes part of the text or puts it back.
bool DeleteKey(Get& g, int code) {
  switch (code) {
    case key::kDel:
      DeleteAt(g, g.pos, 1);
      return true;
    case key::kCtrlY:
      DeleteAt(g, g.pos, Width(g));
      return true;
    case key::kCtrlT:
      DeleteAt(g, g.pos, WordLength(g.buffer, g.pos));
      return true;
    case key::kBackspace:
      if (g.pos > 1) {
        --g.pos;
        DeleteAt(g, g.pos, 1);
      }
      return true;
    case key::kCtrlBackspace:
      if (g.pos > 1) {
        const int start = WordLeft(g.buffer, g.pos);
        DeleteAt(g, start, g.pos - start);
        g.pos = start;
      }
      return true;
    case key::kCtrlU:
      Undo(g);
      return true;
    default:
      return false;
  }
}

// A key that moves the edit position within the text.
void MoveKey(Get& g, int code) {
  const int width = Width(g);
  switch (code) {
    case key::kHome:
      g.pos = 1;
      break;
    case key::kEnd: {
      auto last = g.buffer.find_last_not_of(' ');
      g.pos = last == std::string::npos ? 1 : std::min(static_cast<int>(last) + 2, width);
      break;
    }
    case key::kLeft:
      g.pos = std::max(g.pos - 1, 1);
      break;
    case key::kRight:
      g.pos = std::min(g.pos + 1, std::max(width, 1));
      break;
    case key::kCtrlLeft:
      g.pos = WordLeft(g.buffer, g.pos);
      break;
    case key::kCtrlRight:
      g.pos = WordRight(g.buffer, g.pos);
      break;
    default:
      break;  // function keys, other Alt keys: nothing
  }
}

// Ins: switches insert mode, shown on the scoreboard when that is on.
void ToggleInsert(Console& con, Settings& settings, int standard_attr) {
  settings.insert = !settings.insert;
  if (settings.scoreboard) {
    con.PutText(kScoreboardRow, kScoreboardCol, settings.insert ? "Ins" : "   ", standard_attr);
  }
}

// Leaves a field: a changed text becomes the variable's value (unless Esc put it back),
// drawn in the unselected colour. True when the variable was assigned.
bool LeaveField(Console& con, Get& g) {
  const bool assign = g.exit != GetExit::kEscape && g.changed;
  if (assign) g.variable = Value::Text(g.buffer);
  DrawField(con, g, FieldText(g.variable), g.unselected_attr);
  return assign;
}

// The field the edit goes on with after `current` ended as it did; none at the end.
std::optional<std::size_t> NextField(GetExit exit, std::size_t current, std::size_t count) {
  const std::size_t last = count - 1;
  switch (exit) {
    case GetExit::kUp:
      return current > 0 ? current - 1 : 0;
    case GetExit::kDown:
      return std::min(current + 1, last);
    case GetExit::kTop:
      return 0;
    case GetExit::kBottom:
      return last;
    case GetExit::kEnter:
      if (current < last) return current + 1;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

void Console::EditKey(Get& g, int cursor_style) {
  Settings& settings = impl_->ctx.settings;
  SETCURSOR(cursor_style != 0 ? cursor_style : 1);
  const int code = INKEY0();
  SETCURSOR(0);
  const std::string before = g.buffer;
  const int before_pos = g.pos;
  if (code >= 32 && code <= 255) {
    TypeCharacter(*this, g, static_cast<char>(code), settings);
  } else if (code == key::kIns) {
    ToggleInsert(*this, settings, impl_->StandardAttr());
  } else if ((g.exit = ExitKey(code, settings)) == GetExit::kNone) {
    if (!DeleteKey(g, code)) MoveKey(g, code);
  } else if (g.exit == GetExit::kEscape) {
    Undo(g);
  }
  if (g.buffer != before || g.pos != before_pos) {
    DrawField(*this, g, g.buffer, g.enhanced_attr);
    SETPOS(g.row, g.col + g.pos - 1);
  }
}

bool Console::READMODAL(std::vector<Get>& getlist) {
  ScopedRoutine routine(impl_->ctx.errors.stack(), "READMODAL");
  if (getlist.empty()) {
    SETPOS(MAXROW() - 1, 0);
    return false;
  }
  const int saved_style = SETCURSOR(0);
  bool assigned = false;
  std::optional<std::size_t> current = 0;
  while (current) {
    Get& g = getlist[*current];
    EnterField(*this, g);
    while (g.exit == GetExit::kNone) EditKey(g, saved_style);
    if (LeaveField(*this, g)) assigned = true;
    current = NextField(g.exit, *current, getlist.size());
  }
  SETCURSOR(saved_style);
  SETPOS(MAXROW() - 1, 0);
  return assigned;
}

std::string Console::WAIT() {
  ScopedRoutine routine(impl_->ctx.errors.stack(), "__WAIT");
  QOUT("Press any key to continue...");
  const int code = INKEY0();
  if (code >= 32 && code <= 255) {
    std::string ch(1, static_cast<char>(code));
    QQOUT({Value::Text(ch)});
    return ch;
  }
  return std::string(1, '\0');
}

}  // namespace korvane::console
