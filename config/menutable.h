// The menu descriptor and item records shared by the setup menu loop and its tables
// (internal to config/).
#pragma once
#include <cstdint>

// How an item's value is shown.
enum MenuKind : uint8_t {
  kKindText = 0,     // the text as stored
  kKindInt = 1,      // 16-bit number, "%d"
  kKindParity = 2,   // one letter of "NEOM"
  kKindSubMenu = 3,  // nothing: opens a sub-menu
  kKindChar = 4,     // one character
  kKindNothing = 5,
  kKindLong = 6,      // 32-bit number, "%ld"
  kKindProtocol = 7,  // one external-protocol row
};

// What selecting an item does beyond editing its value.
enum MenuRule : uint8_t {
  kRulePlain = 0,
  kRulePort,       // the serial port is reopened by SetupApply
  kRuleEmulation,  // the emulation number is derived again
  kRuleColour,     // marks the colours as changed
  kRuleBlank,      // the blanker's idle time restarts with the new limit
};

struct MenuDescriptor;

struct MenuItem {
  const char* label;
  MenuKind kind;
  void* setting;  // nullptr: not available ("n/a"); for a sub-menu unused
  uint8_t width;  // characters of the edit field
  MenuRule rule;
  const MenuDescriptor* subMenu;
};

struct MenuDescriptor {
  const MenuItem* items;
  int labelWidth;
  int valueWidth;  // widest value shown in a column (a row with no item to its right
                   // may show up to the edit width)
  int perColumn;   // items per column
  int count;
  int left, firstRow;  // position of the first item's line in the window
  int columnOffset;    // of the second column; 0 for one column
  int winLeft, winTop, winRight, winBottom;
  const char* title;
  void (*header)();    // draws lines above the items, or nullptr
  const char* prompt;  // printed below the items
};

extern const MenuDescriptor kMainMenu;
