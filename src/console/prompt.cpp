// The edit prompt: edit fields, READMODAL with its key handling, and the key wait.
#include <algorithm>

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

bool Console::READMODAL(std::vector<Get>& getlist) {
  ScopedRoutine routine(impl_->ctx.errors.stack(), "READMODAL");
  if (getlist.empty()) {
    SETPOS(MAXROW() - 1, 0);
    return false;
  }
  Settings& settings = impl_->ctx.settings;
  const int saved_style = SETCURSOR(0);
  bool assigned = false;
  std::size_t current = 0;
  for (;;) {
    Get& g = getlist[current];
    // Enter the field.
    g.original = g.variable;
    g.buffer = FieldText(g.variable);
    g.pos = 1;
    g.changed = g.typeout = false;
    g.exit_state = 0;
    DrawField(*this, g, g.buffer, g.enhanced_attr);
    SETPOS(g.row, g.col);
    while (g.exit_state == 0) {
      SETCURSOR(saved_style != 0 ? saved_style : 1);
      const int code = INKEY0();
      SETCURSOR(0);
      const std::string before = g.buffer;
      const int before_pos = g.pos;
      const int width = Width(g);
      if (code >= 32 && code <= 255) {
        if (g.pos <= width) {
          auto at = static_cast<std::size_t>(g.pos - 1);
          if (settings.insert) {
            g.buffer.insert(at, 1, static_cast<char>(code));
            g.buffer.resize(static_cast<std::size_t>(width));
          } else {
            g.buffer[at] = static_cast<char>(code);
          }
          g.changed = true;
          ++g.pos;
        }
        if (g.pos > width) {
          // Typed full: the edit position stays on the last character.
          g.typeout = true;
          g.pos = std::max(width, 1);
          if (settings.bell) Write("\a");
          if (!settings.confirm) g.exit_state = 5;
        }
      } else {
        switch (code) {
          case key::kEnter:
            g.exit_state = 5;
            break;
          case key::kEsc:
            if (settings.escape) {
              Undo(g);
              g.exit_state = 7;
            }
            break;
          case key::kPgUp:
          case key::kPgDn:
          case key::kCtrlEnd:
            g.exit_state = 6;
            break;
          case key::kUp:
          case key::kShiftTab:
            g.exit_state = 1;
            break;
          case key::kDown:
          case key::kTab:
            g.exit_state = 2;
            break;
          case key::kCtrlHome:
            g.exit_state = 3;
            break;
          case key::kDel:
            DeleteAt(g, g.pos, 1);
            break;
          case key::kCtrlY:
            DeleteAt(g, g.pos, width);
            break;
          case key::kCtrlT:
            DeleteAt(g, g.pos, WordLength(g.buffer, g.pos));
            break;
          case key::kBackspace:
            if (g.pos > 1) {
              --g.pos;
              DeleteAt(g, g.pos, 1);
            }
            break;
          case key::kCtrlBackspace:
            if (g.pos > 1) {
              int start = WordLeft(g.buffer, g.pos);
              DeleteAt(g, start, g.pos - start);
              g.pos = start;
            }
            break;
          case key::kCtrlU:
            Undo(g);
            break;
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
          case key::kIns:
            settings.insert = !settings.insert;
            if (settings.scoreboard) {
              PutText(kScoreboardRow, kScoreboardCol, settings.insert ? "Ins" : "   ",
                      impl_->StandardAttr());
            }
            break;
          default:
            break;  // function keys, other Alt keys: nothing
        }
      }
      if (g.buffer != before || g.pos != before_pos) {
        DrawField(*this, g, g.buffer, g.enhanced_attr);
        SETPOS(g.row, g.col + g.pos - 1);
      }
    }
    // Leave the field.
    if (g.exit_state != 7 && g.changed) {
      g.variable = Value::Text(g.buffer);
      assigned = true;
    }
    DrawField(*this, g, FieldText(g.variable), g.unselected_attr);
    const std::size_t last = getlist.size() - 1;
    switch (g.exit_state) {
      case 1:
        current = current > 0 ? current - 1 : 0;
        continue;
      case 2:
        current = std::min(current + 1, last);
        continue;
      case 3:
        current = 0;
        continue;
      case 4:
        current = last;
        continue;
      case 5:
        if (current < last) {
          ++current;
          continue;
        }
        break;
      default:
        break;
    }
    break;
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
