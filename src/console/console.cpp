// The console: screen operations, the console write and line output, key reading with the
// type-ahead buffer and the cancel keys, and the settings operation.
#include "console/console.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "console/console_impl.h"
#include "console/key_decoder.h"
#include "value/number.h"
#include "value/text.h"

namespace korvane::console {
namespace {

constexpr int kMaxTypeahead = 4096;

/// Bytes the console write acts on (bell, backspace, line feed, carriage return).
constexpr bool ActsOn(int ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }
constexpr auto kActs = [] {
  std::array<bool, 256> acts{};
  for (int ch = 0; ch < 256; ++ch) acts[static_cast<std::size_t>(ch)] = ActsOn(ch);
  return acts;
}();
bool Acts(char ch) { return kActs[static_cast<std::uint8_t>(ch)]; }

/// How many of the first n bytes at p are characters, up to the first byte that acts.
/// Eight bytes at a time while none of them is below 16 (every acting byte is).
std::size_t CharacterRun(const char* p, std::size_t n) {
  constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + k, sizeof word);
    const std::uint64_t high = word & kHighNibbles;  // a zero byte where a byte is below 16
    if (((high - kOnes) & ~high & kHighBits) != 0) break;
  }
  while (k < n && !Acts(p[k])) ++k;
  return k;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

/// A switch value: a logical, or a text beginning with "on" / "off" in either case; any
/// other value leaves the switch as it was.
void ApplySwitch(bool& field, const Value& v) {
  if (v.IsLogical()) {
    field = v.logical();
  } else if (v.IsText()) {
    if (StartsWithNoCase(v.text(), "on"))
      field = true;
    else if (StartsWithNoCase(v.text(), "off"))
      field = false;
  }
}

Value Switch(bool& field, const std::optional<Value>& v) {
  Value prev = Value::Logical(field);
  if (v) ApplySwitch(field, *v);
  return prev;
}

Value Number(int& field, const std::optional<Value>& v, int lo, int hi) {
  Value prev = Value::Integer(field);
  if (v && v->IsNumber())
    field = static_cast<int>(std::clamp(v->AsDouble(), double(lo), double(hi)));
  return prev;
}

/// Where the console write stands on the screen while it goes through its bytes: the row
/// and column it writes at next, kept on the screen (a row below the last scrolls it up).
struct WriteCursor {
  Screen& s;
  const int maxrow;
  const int maxcol;
  const Cell blank;
  int r;
  int c;

  void KeepOnScreen() {
    if (r > maxrow) {
      s.ScrollUp(r - maxrow, blank);
      r = maxrow;
    }
  }
  /// Byte 8: one place back (to the end of the row above from the start of a row) and a
  /// blank there. False at the top left corner, where it does nothing.
  bool Backspace() {
    if (c > 0) {
      --c;
    } else if (r > 0) {
      --r;
      c = maxcol;
    } else {
      return false;
    }
    s.Put(r, c, blank);
    return true;
  }
  /// Writes the run of characters that starts `bytes`, up to the next acting byte or the
  /// end of the row, and moves past it (to the next row from the end of a row). Gives the
  /// run's length.
  std::size_t PutRun(std::string_view bytes) {
    const std::size_t room = static_cast<std::size_t>(maxcol - c) + 1;
    const std::size_t n = 1 + CharacterRun(bytes.data() + 1, std::min(room, bytes.size()) - 1);
    s.PutRun(r, c, bytes.substr(0, n), blank.attr);
    c += static_cast<int>(n);
    if (c > maxcol) {
      c = 0;
      ++r;
    }
    KeepOnScreen();
    return n;
  }
};

}  // namespace

// ---- colours ---------------------------------------------------------------------------

std::string_view ColorEntry(std::string_view list, int index) {
  for (int i = 0; i < index; ++i) {
    std::size_t comma = list.find(',');
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
  return list.substr(0, list.find(','));
}

int ColorAttr(std::string_view color) {
  color = ColorEntry(color, 0);
  int side[2] = {0, 0};
  int s = 0;
  for (char ch : color) {
    switch (std::toupper(static_cast<unsigned char>(ch))) {
      case '/':
        s = 1;
        break;
      case 'B':
        side[s] |= 1;
        break;
      case 'G':
        side[s] |= 2;
        break;
      case 'R':
        side[s] |= 4;
        break;
      case 'W':
        side[s] |= 7;
        break;
      case '+':
        side[s] |= 8;
        break;
      case '*':
        side[1] |= 8;
        break;
      default:
        break;  // N, blanks and the monochrome letters add nothing
    }
  }
  return (side[1] << 4) | side[0];
}

// ---- construction ----------------------------------------------------------------------

Console::Console(Context& ctx, Terminal& terminal) : impl_(std::make_unique<Impl>(ctx, terminal)) {
  ctx.errors.ticker().SetHook([this] { Poll(); });
  // A break signal is seen at the next step of any work, not only at the next poll.
  ctx.errors.ticker().SetUrgentFlag(BreakFlagAddress());
}

Console::~Console() {
  impl_->ctx.errors.ticker().SetHook(nullptr);
  impl_->ctx.errors.ticker().SetUrgentFlag(nullptr);
  Flush();
  if (impl_->term.batch()) {
    if (impl_->line_open) impl_->BatchWrite("\n");
    impl_->term.Flush();
  } else {
    impl_->term.Write(impl_->LeaveScreen());
  }
}

void Console::ErrorStreamWritten(std::string_view bytes) {
  if (!bytes.empty()) impl_->error_tail = bytes.back() == '\n' ? 1 : 0;
}

std::string Console::Impl::LeaveScreen() const {
  // The text of the error stream came last: it shows at the terminal's cursor, which
  // stands at the start of a line when that text ended with a line break.
  if (error_tail == 1) return "";
  if (error_tail == 0) return "\r\n";
  int last = -1;  // the lowest row that holds something
  for (int r = screen.rows() - 1; r >= 0 && last < 0; --r) {
    for (int c = 0; c < screen.cols(); ++c) {
      if (!(screen.At(r, c) == Cell{})) {
        last = r;
        break;
      }
    }
  }
  const int row = screen.cursor_row();
  if (screen.Contains(row, 0) && screen.cursor_col() > 0) last = std::max(last, row);
  std::string out = "\x1b[0m\x1b[";
  if (last + 1 < screen.rows()) {
    out += std::to_string(last + 2) + ";1H";
  } else {
    out += std::to_string(screen.rows()) + ";1H\r\n";  // scrolls one row up
  }
  return out;
}

Terminal& Console::terminal() { return impl_->term; }
Screen& Console::screen() { return impl_->screen; }
Context& Console::context() { return impl_->ctx; }

int Console::Impl::StandardAttr() const {
  // The colour setting is read at every write; its attribute is worked out once per value.
  if (standard_attr < 0 || standard_color != ctx.settings.color) {
    standard_color = ctx.settings.color;
    standard_attr = ColorAttr(ColorEntry(standard_color, 0));
  }
  return standard_attr;
}

int Console::SettingAttr(int index) const {
  std::string_view list = impl_->ctx.settings.color;
  std::string_view entry = ColorEntry(list, index);
  if (entry.empty() && index == 4) entry = ColorEntry(list, 1);
  return ColorAttr(entry);
}

void Console::Impl::Present(bool place_cursor) {
  if (term.batch()) {
    term.Flush();  // the lines gathered so far
    return;
  }
  std::string bytes;
  if (term.TakeResized()) {
    // The window changed its size and may show moved, cut or stale lines: it is cleared
    // and the whole screen drawn again, cut at the window's edge rather than wrapped.
    screen.Invalidate();
    bytes = "\x1b[0m\x1b[2J\x1b[?7l" + screen.Render(true) + "\x1b[?7h";
  } else {
    bytes = screen.Render(place_cursor);
  }
  if (bytes.empty()) return;
  term.Write(bytes);
  error_tail = -1;
}

void Console::Flush() { impl_->Present(); }

void Console::FlushForErrorStream() { impl_->Present(true); }

void Console::Impl::BatchWrite(std::string_view bytes) {
  if (bytes.empty()) return;
  // Text from the data (headings, labels) must not act on the terminal or the log the
  // output ends up on: a control byte other than tab and the line feed shows as "?".
  auto shown = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 32 && b != 127) || b == '\t' || b == '\n';
  };
  bool all_shown = true;
  for (std::size_t i = FindControlOr(bytes, 0, '\t', '\t'); i < bytes.size();
       i = FindControlOr(bytes, i + 1, '\t', '\t')) {
    if (!shown(bytes[i])) {
      all_shown = false;
      break;
    }
  }
  if (!all_shown) {
    std::string safe(bytes);
    for (char& c : safe) {
      if (!shown(c)) c = '?';
    }
    term.Write(safe);
  } else {
    term.Write(bytes);
  }
  line_open = bytes.back() != '\n';
  line_claimed = true;
  positioned_row = -1;
}

void Console::ShowPositioned(int row, int col, std::string_view text) {
  Impl& m = *impl_;
  if (!m.term.batch() || text.empty()) return;
  std::string out;
  if (m.line_open && m.positioned_row == row && col >= m.positioned_end) {
    out.assign(static_cast<std::size_t>(col - m.positioned_end), ' ');
  } else if (m.line_open || m.line_claimed) {
    out = "\n";
  }
  out += text;
  m.BatchWrite(out);
  m.positioned_row = row;
  m.positioned_end = col + static_cast<int>(text.size());
}

// ---- screen operations -----------------------------------------------------------------

void Console::SCROLL(std::optional<int> top, std::optional<int> left, std::optional<int> bottom,
                     std::optional<int> right, std::optional<int> rows, std::optional<int> cols) {
  Screen& s = impl_->screen;
  auto clamp = [](int v, int max) { return std::clamp(v, 0, max); };
  int t = clamp(top.value_or(0), MAXROW());
  int l = clamp(left.value_or(0), MAXCOL());
  int b = clamp(bottom.value_or(MAXROW()), MAXROW());
  int r = clamp(right.value_or(MAXCOL()), MAXCOL());
  int up = rows.value_or(0);
  int by = cols.value_or(0);
  Cell blank{' ', static_cast<std::uint8_t>(impl_->StandardAttr())};
  if (t <= b && l <= r) {
    if (up == 0 && by == 0) {
      s.Fill(t, l, b, r, blank);
    } else if (up > 0 && by == 0 && t == 0 && l == 0 && b == MAXROW() && r == MAXCOL()) {
      s.ScrollUp(up, blank);
    } else {
      s.Shift(t, l, b, r, up, by, blank);
    }
  }
  Flush();
}

int Console::SETPOS(int row, int col) {
  impl_->screen.SetCursor(row, col);
  return row;
}

int Console::ROW() const { return impl_->screen.cursor_row(); }
int Console::COL() const { return impl_->screen.cursor_col(); }
int Console::MAXROW() const { return impl_->screen.rows() - 1; }
int Console::MAXCOL() const { return impl_->screen.cols() - 1; }

int Console::SETCURSOR(std::optional<int> style) {
  int prev = impl_->screen.cursor_style();
  if (style && *style >= 0 && *style <= 4) impl_->screen.SetCursorStyle(*style);
  return prev;
}

void Console::PutText(int row, int col, std::string_view text, int attr) {
  Screen& s = impl_->screen;
  if (row < 0 || row >= s.rows()) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    long c = static_cast<long>(col) + static_cast<long>(i);
    if (c >= s.cols()) break;
    if (c >= 0) {
      s.Put(row, static_cast<int>(c),
            {static_cast<std::uint8_t>(text[i]), static_cast<std::uint8_t>(attr)});
    }
  }
}

void Console::DEVOUT(const Value& v, std::string_view color) {
  std::string text = v.IsLogical() ? (v.logical() ? "T" : "F") : DisplayText(v);
  int attr = color.empty() ? impl_->StandardAttr() : ColorAttr(color);
  int row = ROW();
  int col = COL();
  PutText(row, col, text, attr);
  ShowPositioned(row, col, text);
  long end = static_cast<long>(col) + static_cast<long>(text.size());
  impl_->screen.SetCursor(row, static_cast<int>(std::min<long>(end, 1L << 30)));
}

// ---- console write and line output -----------------------------------------------------

void Console::Write(std::string_view bytes) {
  Impl& m = *impl_;
  Screen& s = m.screen;
  const int maxrow = MAXROW();
  const int maxcol = MAXCOL();
  WriteCursor at{s, maxrow, maxcol, Cell{' ', static_cast<std::uint8_t>(m.StandardAttr())},
                 std::min(s.cursor_row(), maxrow), std::min(s.cursor_col(), maxcol)};
  const bool batch = m.term.batch();
  std::string plain;   // batch output
  if (batch) plain.reserve(bytes.size());
  bool drawn = false;  // characters written since the screen was last brought up to date
  auto line_break = [&](std::size_t next) {
    // Bring the screen up to date at a line break that ends a drawn line; a break at the
    // start of a write waits for the text after it, so a QOUT is one update.
    if (!batch && drawn && next < bytes.size()) {
      s.SetCursor(at.r, at.c);
      m.Present();
      drawn = false;
    }
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    switch (b) {
      case 7:
        if (!batch) {
          s.SetCursor(at.r, at.c);
          m.Present();
          m.term.Write("\a");
          drawn = false;
        }
        continue;
      case 8:
        if (at.Backspace()) drawn = true;
        continue;
      case 10:
        ++at.r;
        at.c = 0;
        plain += '\n';
        break;
      case 13:
        at.c = 0;
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
          ++i;
          ++at.r;
          plain += '\n';
          break;
        }
        continue;
      default: {
        const std::size_t n = at.PutRun(bytes.substr(i));
        if (batch) plain.append(bytes.substr(i, n));
        drawn = true;
        i += n - 1;
        continue;
      }
    }
    // A line break.
    at.KeepOnScreen();
    line_break(i + 1);
  }
  s.SetCursor(at.r, at.c);
  if (batch) {
    m.BatchWrite(plain);
  } else {
    m.Present();
  }
}

void Console::QOUT(const std::vector<Value>& args) {
  std::string text = "\r\n";
  for (std::size_t i = 0; i < args.size(); ++i) {
    text += DisplayText(args[i]);
    if (i + 1 < args.size()) text += ' ';
  }
  Line(text);
}

void Console::QOUT(std::string_view text) {
  // A text is its own display text.
  std::string line;
  line.reserve(text.size() + 2);
  line += "\r\n";
  line += text;
  Line(line);
}

void Console::Line(std::string_view line) {
  Impl& m = *impl_;
  if (m.ctx.settings.console) Write(line);
  // One write to the report file per line.
  if (m.ctx.settings.alternate && m.tap) m.tap(line);
}

void Console::QQOUT(const std::vector<Value>& args) {
  Impl& m = *impl_;
  std::string text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    text += DisplayText(args[i]);
    if (i + 1 < args.size()) text += ' ';
  }
  if (text.empty()) return;
  if (m.ctx.settings.console) Write(text);
  if (m.ctx.settings.alternate && m.tap) m.tap(text);
}

void Console::SetReportTap(std::function<void(std::string_view)> tap) {
  impl_->tap = std::move(tap);
}

void Console::SetReportFileHook(std::function<std::string(std::string_view, bool)> hook) {
  impl_->report_hook = std::move(hook);
}

// ---- settings --------------------------------------------------------------------------

Value Console::SET(int number, std::optional<Value> value, std::optional<Value> additive) {
  Settings& s = impl_->ctx.settings;
  switch (number) {
    case 1:
      return Switch(s.exact, value);
    case 2:
      return Switch(s.fixed, value);
    case 3:
      return Number(s.decimals, value, 0, 15);
    case 10:
      return Switch(s.unique, value);
    case 11:
      return Switch(s.deleted, value);
    case 12:
      return Switch(s.cancel, value);
    case 14:
      return Number(s.typeahead, value, 0, kMaxTypeahead);
    case 15: {
      Value prev = Value::Text(s.color);
      if (value && value->IsText()) s.color = value->text();
      return prev;
    }
    case 17:
      return Switch(s.console, value);
    case 18:
      return Switch(s.alternate, value);
    case 19: {
      Value prev = Value::Text(s.alternate_file);
      if (!value || !value->IsText()) return prev;
      bool add = additive && additive->IsLogical() && additive->logical();
      if (impl_->report_hook) return Value::Text(impl_->report_hook(value->text(), add));
      s.alternate_file = value->text();
      return prev;
    }
    case 26:
      return Switch(s.bell, value);
    case 27:
      return Switch(s.confirm, value);
    case 28:
      return Switch(s.escape, value);
    case 29:
      return Switch(s.insert, value);
    case 30:
      return Switch(s.exit, value);
    case 31:
      return Switch(s.intensity, value);
    case 32:
      return Switch(s.scoreboard, value);
    case 33:
      return Switch(s.delimiters, value);
    default:
      return Value();
  }
}

// ---- keys ------------------------------------------------------------------------------

void Console::Impl::Cancel() {
  Present(true);
  if (mouse_on && !term.batch()) {
    term.Write(kMouseOff);
    mouse_on = false;
  }
  ctx.errors.Cancel();
}

std::string OutputFailureReport(std::string_view failure) {
  return "\r\nStandard output could not be written: " + std::string(failure) + "\r\n";
}

void Console::Impl::CheckOutput() {
  const std::string failure = term.TakeOutputFailure();
  if (failure.empty()) return;
  // The run's log on standard output is lost: the run ends as on Quit, its files closed.
  ctx.errors.err().Write(OutputFailureReport(failure));
  ctx.errors.ERRORLEVEL(1);
  throw RunEnd{1};
}

void Console::Impl::CheckBreak() {
  const int taken = TakeBreak();
  if (taken == 0) return;
  // A signal that tells the program to end gives the cancel its own exit code (SIGTERM
  // 143, SIGHUP 129); a normal end is not affected by the setting.
  if (taken > 1) ctx.errors.ERRORLEVEL(taken);
  Accept(key::kBreak, 0, 0);
}

bool Console::Impl::IsCancelKey(int code) const {
  return (code == key::kBreak || code == key::kAltC) && ctx.settings.cancel;
}

bool Console::Impl::CancelWaiting() const {
  return std::any_of(typeahead.begin(), typeahead.end(),
                     [&](const KeyEvent& k) { return IsCancelKey(k.code); });
}

void Console::Impl::Accept(int code, int mouse_row, int mouse_col) {
  // The break signal cancels at once. Alt-C takes its place behind the keys typed before
  // it, so that those still reach the key wait they were meant for; it cancels when it is
  // reached, and always finds room.
  if (code == key::kBreak && IsCancelKey(code)) Cancel();
  if (IsCancelKey(code)) {
    typeahead.push_back({code, mouse_row, mouse_col});
    return;
  }
  // A ring of n codes holds n - 1 waiting keys; the one that does not fit is dropped.
  std::size_t capacity = static_cast<std::size_t>(std::max(ctx.settings.typeahead - 1, 1));
  if (typeahead.size() < capacity) typeahead.push_back({code, mouse_row, mouse_col});
}

void Console::Impl::Pump(int timeout_ms) {
  CheckOutput();
  CheckBreak();
  ReadStatus st = ReadStatus::kTimeout;
  if (!input_ended) {
    st = term.Read(pending, timeout_ms);
    if (st == ReadStatus::kEnd) input_ended = true;
    CheckBreak();
    // A window resized during the wait is drawn again at once.
    if (!term.batch()) Present();
  }
  while (!pending.empty()) {
    DecodedKey k = DecodeKey(pending);
    if (k.status == DecodeStatus::kNeedMore) {
      // The rest of a sequence follows at once; a lone Esc is followed by nothing.
      if (!input_ended && term.Read(pending, kEscapeDelayMs) == ReadStatus::kData) continue;
      k = DecodeLoneByte(pending);
    }
    pending.erase(0, k.used);
    if (k.status == DecodeStatus::kKey) Accept(k.key, k.mouse_row, k.mouse_col);
  }
}

std::optional<KeyEvent> Console::Impl::NextKey(bool accept_mouse) {
  Present();
  for (;;) {
    while (!typeahead.empty()) {
      KeyEvent k = typeahead.front();
      typeahead.pop_front();
      if (IsCancelKey(k.code)) Cancel();
      if (accept_mouse || key::IsKeyboard(k.code)) {
        // An Alt-C behind this key cancels at the first look at the input during the
        // work that follows.
        if (CancelWaiting()) ctx.errors.ticker().PollAtNextStep();
        return k;
      }
    }
    if (input_ended && pending.empty()) {
      CheckBreak();
      if (typeahead.empty()) return std::nullopt;
      continue;
    }
    Pump(-1);
  }
}

void Console::Poll() {
  impl_->Pump(0);
  // Outside a key wait an Alt-C cancels wherever it stands among the keys.
  if (impl_->CancelWaiting()) impl_->Cancel();
}

int Console::INKEY0() {
  ScopedRoutine routine(impl_->ctx.errors.stack(), "INKEY");
  std::optional<KeyEvent> k = impl_->NextKey(false);
  return k ? k->code : key::kEnter;
}

}  // namespace korvane::console
