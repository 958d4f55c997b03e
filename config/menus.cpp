// The table-driven menu loop of the setup menus, the main menu's closing, and SetupApply.
#include "config/menus.h"

#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "config/config.h"
#include "config/menutable.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "serial/uart.h"

// Runs the setup menus from descriptor tables and carries their changes into the running program.
// SetupMenu opens kMainMenu through RunMenu, which draws items, reads keys and hands a chosen item
// to SelectItem; that edits the setting in place through the item's pointer or calls RunMenu again
// for a sub-menu. Selections leave marks in SetupState. Once the main menu closes, SetupMenu
// normalises, switches the screen mode and saves; SetupApply later reads the marks to reopen the
// port or resize the transfer buffer. SetupMenu clears the marks at its start, so SetupApply has
// to run between two sessions.
constinit SetupStateRecord SetupState{};
uint8_t SettingsChanged = 0;

namespace {

// A letter's position is the number kept in the setting: N 0, E 1, O 2, M 3. Display and editing
// both index this text, so reordering it would change the meaning of stored parities.
constexpr const char* kParityLetters = "NEOM";

// Colours of an item's label; DrawItem paints the number and the value in Normal whatever look it
// is given.
enum class Look { Normal, Highlight, Editing };

// Items run down one column before the next starts. In the main menu (19 per column, offset 40)
// index 18 is still in column 1 and index 19 opens the second at column 41.
int ItemColumn(const MenuDescriptor& m, int index) {
  return m.left + (index / m.perColumn) * m.columnOffset;
}
int ItemRow(const MenuDescriptor& m, int index) {
  return m.firstRow + index % m.perColumn;
}
// The 5 is the width of the item number DrawItem prints before the label. In the main menu 1 + 5 +
// 24 puts the first value at column 30.
int ValueColumn(const MenuDescriptor& m, int index) {
  return ItemColumn(m, index) + 5 + m.labelWidth;
}

// Characters the value of an item may take on screen: up to its column's width, or, with no
// item to its right on the row, up to its edit width within the window.
int ShownWidth(const MenuDescriptor& m, int index) {
  const MenuItem& item = m.items[index];
  int width = item.width > m.valueWidth ? item.width : m.valueWidth;
  // Main menu, 37 items: index 13 has a neighbour (13 + 19 < 37), so its 13-character setting is
  // cut to 40 - 5 - 24 = 11. Index 18 has none (18 + 19 = 37); its room is 78 - 30 + 1 = 49 and
  // all 40 characters show.
  bool right = m.columnOffset > 0 && index + m.perColumn < m.count;
  int room = right ? m.columnOffset - 5 - m.labelWidth
                   : (m.winRight - m.winLeft - 1) - ValueColumn(m, index) + 1;
  if (!right && item.width > 0) width = item.width;
  if (width > room) width = room;
  if (right && width > m.valueWidth) width = m.valueWidth;
  return width < 0 ? 0 : width;
}

void ValueText(const MenuItem& item, char* out, size_t size) {
  out[0] = '\0';
  // Sub-menus carry a null setting too, so they must leave before the null test, which would print
  // n/a beside them.
  if (item.kind == kKindSubMenu || item.kind == kKindNothing) return;
  if (item.setting == nullptr) {
    CopyBounded(out, "n/a", size);
    return;
  }
  switch (item.kind) {
    case kKindText:
      CopyBounded(out, static_cast<const char*>(item.setting), size);
      break;
    case kKindInt:
      FormatText(out, size, "%d", *static_cast<const int16_t*>(item.setting));
      break;
    case kKindParity: {
      int p = *static_cast<const int16_t*>(item.setting);
      FormatText(out, size, "%c", (p >= 0 && p <= 3) ? kParityLetters[p] : '?');
      break;
    }
    case kKindChar:
      FormatText(out, size, "%c", *static_cast<const char*>(item.setting));
      break;
    case kKindLong:
      FormatText(out, size, "%ld", long(*static_cast<const int32_t*>(item.setting)));
      break;
    case kKindProtocol: {
      const auto* p = static_cast<const ExternalProtocol*>(item.setting);
      // A menu character of blank or below marks an unused row, shown as underscores even if a
      // name is still stored. Both layouts match the columns in EditProtocol: the value starts at
      // column 11, so the name at offset 1 is column 12 and the batCode at offset 17 is column 28.
      if (uint8_t(p->menuChar) <= ' ')
        CopyBounded(out, " ____________    __       _      _       _      _", size);
      else
        FormatText(out, size, " %-12s    %-2s       %c      %c       %c      %c", p->name,
                   p->batCode, p->menuChar, p->batchXfer, p->twoWay, p->overlay);
      break;
    }
    default:
      break;
  }
}

// The label with dot leaders to the label width.
void LabelText(const MenuItem& item, int width, char* out, size_t size) {
  CopyBounded(out, item.label, size);
  int len = int(std::strlen(out));
  // An empty label gets no dots, which keeps the protocol rows clear. At width 24 a 14-character
  // label gets a space and 8 dots, and DrawItem pads the last column with a blank.
  if (len == 0 || len >= width - 1) return;
  out[len++] = ' ';
  while (len < width - 1 && size_t(len) < size - 1) out[len++] = '.';
  out[len] = '\0';
}

void SetLook(Look look) {
  switch (look) {
    case Look::Normal:
      SetColor(Settings.windowFg, Settings.windowBg);
      break;
    case Look::Highlight:
      SetColor(Settings.hiliteFg, Settings.hiliteBg);
      break;
    case Look::Editing:
      SetColor(Settings.dirHiliteFg, Settings.dirHiliteBg);
      break;
  }
}

// Label and value are padded and cut to fixed widths, so a shorter new value wipes out the whole
// old one.
void DrawItem(const MenuDescriptor& m, int index, Look look) {
  const MenuItem& item = m.items[index];
  char label[96], value[96];
  LabelText(item, m.labelWidth, label, sizeof label);
  ValueText(item, value, sizeof value);
  SetLook(Look::Normal);
  GotoXY(ItemColumn(m, index), ItemRow(m, index));
  ConPrintf(" %2d. ", index + 1);
  SetLook(look);
  ConPrintf("%-*.*s", m.labelWidth, m.labelWidth, label);
  SetLook(Look::Normal);
  int width = ShownWidth(m, index);
  ConPrintf("%-*.*s", width, width, value);
}

// One per open menu, on RunMenu's stack, so a parent keeps its highlighted item while a sub-menu
// runs.
struct MenuSession {
  const MenuDescriptor& menu;
  int current = 0;  // highlighted item, 0-based
  int promptCol = 1, promptRow = 1;
};

void DrawMenu(MenuSession& s) {
  const MenuDescriptor& m = s.menu;
  SetLook(Look::Normal);
  ClearWindow();
  if (m.header) m.header();
  SetLook(Look::Normal);
  for (int i = 0; i < m.count; ++i) DrawItem(m, i, Look::Normal);
  int rows = m.count < m.perColumn ? m.count : m.perColumn;
  // The prompt's own line feeds move down from the last item line. The place where it ends is
  // recorded because drawing items moves the cursor away.
  GotoXY(1, m.firstRow + rows - 1);
  ConPuts(m.prompt);
  WhereXY(&s.promptCol, &s.promptRow);
  DrawItem(m, s.current, Look::Highlight);
}

// Edits a text in place at the item's value column.
void EditText(const MenuDescriptor& m, int index, char* field, size_t size, int width) {
  char copy[128];
  CopyBounded(copy, field, size_t(width) + 1 < sizeof copy ? size_t(width) + 1 : sizeof copy);
  InputAt(ValueColumn(m, index), ItemRow(m, index), copy, width, 0);
  CopyBounded(field, copy, size);
}

// Stops at the first character that is not a digit: "12a" gives 12, an empty text or "-5" gives 0.
// Unsigned arithmetic makes an overlong number wrap instead of being undefined.
int32_t NumberOf(const char* text) {
  int32_t n = 0;
  while (*text == ' ') ++text;
  for (; *text >= '0' && *text <= '9'; ++text)
    n = int32_t(uint32_t(n) * 10u + uint32_t(*text - '0'));
  return n;
}

// Exactly one of value32 and value16 must be non-null; it tells the size of the setting. An
// emptied field stores 0.
void EditNumber(const MenuDescriptor& m, int index, int32_t* value32, int16_t* value16, int width) {
  char text[16];
  FormatText(text, sizeof text, "%ld", long(value32 ? *value32 : *value16));
  text[width < 15 ? width : 15] = '\0';
  InputAt(ValueColumn(m, index), ItemRow(m, index), text, width, 0);
  int32_t n = NumberOf(text);
  if (value32)
    *value32 = n;
  else
    *value16 = int16_t(uint16_t(uint32_t(n) & 0xFFFF));
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// One external-protocol row: its six fields in order; Esc in any of them ends the row.
void EditProtocol(const MenuDescriptor& m, int index, ExternalProtocol& p) {
  int row = ItemRow(m, index);
  struct Field {
    int col;
    char* text;
    size_t size;
    int width;
  };
  // The single characters have no terminator in the record, so each is edited as a one-character
  // string and written back after the loop.
  char menu[2] = {p.menuChar, '\0'}, batch[2] = {p.batchXfer, '\0'}, two[2] = {p.twoWay, '\0'},
       over[2] = {p.overlay, '\0'};
  Field fields[] = {{12, p.name, sizeof p.name, 12},
                    {28, p.batCode, sizeof p.batCode, 2},
                    {37, menu, 2, 1},
                    {44, batch, 2, 1},
                    {52, two, 2, 1},
                    {59, over, 2, 1}};
  for (Field& f : fields) {
    char copy[16];
    CopyBounded(copy, f.text, size_t(f.width) + 1);
    bool escaped = InputAt(f.col, row, copy, f.width, 0);
    CopyBounded(f.text, copy, f.size);
    if (f.width == 1 && f.text[0] == '\0') f.text[0] = ' ', f.text[1] = '\0';
    // The field in which Esc was typed is already stored by now, and so are the earlier ones; only
    // the later fields are skipped.
    if (escaped) break;
  }
  p.menuChar = menu[0];
  p.batchXfer = batch[0];
  p.twoWay = two[0];
  p.overlay = over[0];
}

// Declared ahead because SelectItem and RunMenu call each other, one RunMenu level per nested
// menu.
void RunMenu(const MenuDescriptor& m);

// Runs an item's edit rule.
void SelectItem(const MenuDescriptor& m, int index) {
  const MenuItem& item = m.items[index];
  if (item.kind == kKindSubMenu) {
    // Opening a sub-menu counts as a selection, so the settings are saved even when nothing is
    // edited in it.
    SetupState.anySelected = 1;
    RunMenu(*item.subMenu);
    return;
  }
  if (item.setting == nullptr) return;  // not available in this program
  SetupState.anySelected = 1;
  DrawItem(m, index, Look::Editing);
  // DrawItem ends with the Normal colours, so the edit colours are set again for the input field.
  SetLook(Look::Editing);
  switch (item.kind) {
    case kKindText: {
      char* field = static_cast<char*>(item.setting);
      // Every text setting's array is at least one byte longer than its edit width.
      EditText(m, index, field, size_t(item.width) + 1, item.width);
      break;
    }
    case kKindInt:
      EditNumber(m, index, nullptr, static_cast<int16_t*>(item.setting), item.width);
      break;
    case kKindLong:
      EditNumber(m, index, static_cast<int32_t*>(item.setting), nullptr, item.width);
      break;
    case kKindParity: {
      auto* parity = static_cast<int16_t*>(item.setting);
      char text[2] = {kParityLetters[(*parity >= 0 && *parity <= 3) ? *parity : 0], '\0'};
      InputAt(ValueColumn(m, index), ItemRow(m, index), text, 1, 0);
      // strchr would also find the terminating zero and give parity 4, so an emptied field is
      // caught first. A letter outside NEOM keeps the old parity; typing o gives 2.
      const char* at = text[0] ? std::strchr(kParityLetters, Upper(text[0])) : nullptr;
      if (at) *parity = int16_t(at - kParityLetters);
      break;
    }
    case kKindChar: {
      char* c = static_cast<char*>(item.setting);
      char text[2] = {*c, '\0'};
      InputAt(ValueColumn(m, index), ItemRow(m, index), text, 1, 0);
      if (text[0] != '\0') *c = text[0];
      break;
    }
    case kKindProtocol:
      EditProtocol(m, index, *static_cast<ExternalProtocol*>(item.setting));
      break;
    default:
      break;
  }
  // The rules run after the edit because they work from the new value, and they run even when it
  // stayed the same.
  switch (item.rule) {
    case kRulePort:
      SetupState.portSelected = 1;
      break;
    case kRuleEmulation:
      SettingsDerivedValues.emulation = EmulationFromText(Settings.emulation);
      if (configHooks.emulationChanged) configHooks.emulationChanged();
      break;
    case kRuleColour:
      SetupState.coloursChanged = 1;
      break;
    case kRuleBlank:
      // A minute is 6000 hundredths of a second: 5 minutes give 30000.
      SettingsDerivedValues.blankHundredths = int32_t(Settings.blankMinutes) * 6000;
      if (configHooks.blankTimeChanged) configHooks.blankTimeChanged();
      break;
    case kRulePlain:
      break;
  }
}

// The number typed after a digit: the digit alone in menus of up to nine items, else a
// two-character field at the prompt. 0 when nothing usable was typed.
int ChosenNumber(const MenuSession& s, char digit) {
  // One digit can name each item here, so no further key is awaited. A typed 0 comes back as 0 and
  // fails the range test in RunMenu.
  if (s.menu.count <= 9) return digit - '0';
  if (digit == '0') return 0;
  char field[4] = {digit, '\0'};
  SetLook(Look::Normal);
  GotoXY(s.promptCol, s.promptRow);
  ConPuts(field);
  int escaped = InputAt(s.promptCol, s.promptRow, field, 2, 1);
  GotoXY(s.promptCol, s.promptRow);
  ClearToEol();
  if (escaped) return 0;
  return int(NumberOf(field));
}

void RunMenu(const MenuDescriptor& m) {
  WinOpen(m.winLeft, m.winTop, m.winRight, m.winBottom, m.title);
  MenuSession s{m};
  DrawMenu(s);
  for (;;) {
    GotoXY(s.promptCol, s.promptRow);
    char key[kKeyTextSize];
    KeyGet(key);
    int c = uint8_t(key[0]);
    int previous = s.current;
    int chosen = -1;
    // An extended key has a second byte and may share its first byte, 27, with Esc. Testing for it
    // first keeps the arrow keys from closing the menu.
    if ((c == 27 || c == 224) && key[1] != '\0') {
      int code = uint8_t(key[1]);
      // 72, 80, 75 and 77 are the PC scan codes of up, down, left and right. Up and down wrap:
      // from index 0, (0 + 37 - 1) % 37 is 36. Left and right need an item beside the current one:
      // right goes from 17 to 36 but does nothing at 18.
      if (code == 72)
        s.current = (s.current + m.count - 1) % m.count;
      else if (code == 80)
        s.current = (s.current + 1) % m.count;
      else if (code == 75 && m.columnOffset > 0 && s.current >= m.perColumn)
        s.current -= m.perColumn;
      else if (code == 77 && m.columnOffset > 0 && s.current + m.perColumn < m.count)
        s.current += m.perColumn;
    } else if (c == 27) {
      break;
    } else if (c == 13) {
      chosen = s.current;
    } else if (c >= '0' && c <= '9') {
      int n = ChosenNumber(s, char(c));
      if (n >= 1 && n <= m.count) chosen = n - 1;
    }
    if (chosen >= 0) {
      DrawItem(m, previous, Look::Normal);
      s.current = chosen;
      SelectItem(m, chosen);
      // A sub-menu may have changed the window colours, so the whole menu is painted again, not
      // just one item.
      if (m.items[chosen].kind == kKindSubMenu) DrawMenu(s);
      DrawItem(m, s.current, Look::Highlight);
    } else if (s.current != previous) {
      DrawItem(m, previous, Look::Normal);
      DrawItem(m, s.current, Look::Highlight);
    }
  }
  WinClose();
}

// Switches only when the rows disagree with the flag: 43 or more already count as tall, 25 or
// fewer as normal.
void ApplyScreenMode() {
  if (FlagOn(Settings.tallScreen) && ScreenRows < 43)
    SetRows8x8();
  else if (!FlagOn(Settings.tallScreen) && ScreenRows > 25)
    SetRows25();
}

}  // namespace

void SetupReset() {
  SetupState = SetupStateRecord{};
  SettingsChanged = 0;
}

// The buffersBefore snapshot is taken before an item can be edited, so SetupApply can detect a
// change. Closing without a selection skips normalising and saving.
int SetupMenu() {
  SetupState = SetupStateRecord{};
  SetupState.buffersBefore = Settings.xmodemBuffers;
  RunMenu(kMainMenu);
  if (!SetupState.anySelected) return 0;
  SettingsChanged = 1;
  // Comes first so that the screen mode and the saved file are based on normalised settings.
  ConfigNormalise();
  int rowsBefore = ScreenRows;
  ApplyScreenMode();
  if ((SetupState.coloursChanged || ScreenRows != rowsBefore) && configHooks.screenReset)
    configHooks.screenReset();
  ConfigWrite();
  return 0;
}

// Each mark is cleared or brought up to date once used, so a second call neither reopens the port
// nor resizes the buffer.
void SetupApply() {
  SetColor(Settings.onlineFg, Settings.onlineBg);
  WinDefaults();
  if (SetupState.portSelected) {
    ComClose();
    ComOpen();
    SetupState.portSelected = 0;
  }
  if (Settings.xmodemBuffers != SetupState.buffersBefore) {
    // 128 bytes per buffer plus 16: 8 buffers ask for 1040 bytes.
    if (configHooks.transferBuffer) configHooks.transferBuffer(Settings.xmodemBuffers * 128 + 16);
    SetupState.buffersBefore = Settings.xmodemBuffers;
  }
  SettingsChanged = 0;
}
