// The setup menus as tables: every menu's items, window, columns and widths.
#include <cstring>

#include "base/settings.h"
#include "config/menutable.h"
#include "config/screentext.h"
#include "console/video.h"
#include "console/window.h"

namespace {

// Describes the setup menus as constant data: item arrays whose pointers lead straight into
// Settings, and descriptors with the layout. The menu loop starts at kMainMenu and reaches the
// other menus through subMenu pointers, so a menu's table stands above the one that opens it. An
// item's index plus one is the number the user types. Two menus add a header function, which the
// loop calls at each full redraw before drawing the items. A text's width must leave room for the
// terminator in its settings array, because an edit may write width + 1 bytes.
#define TEXT(label, field, width) \
  { label, kKindText, Settings.field, width, kRulePlain, nullptr }
// The setting must be an int16_t. MenuItem holds it as void*, so the compiler cannot catch another
// type, and the loop would read and write the wrong number of bytes.
#define NUM(label, field, width) \
  { label, kKindInt, &Settings.field, width, kRulePlain, nullptr }
// For int32_t settings. Six digits hold 115200 and end at 999999.
#define LONGNUM(label, field) \
  { label, kKindLong, &Settings.field, 6, kRulePlain, nullptr }
#define SUB(label, menu) \
  { label, kKindSubMenu, nullptr, 0, kRulePlain, &menu }
// The null setting makes the loop show n/a and ignore a selection, while the row keeps its place
// so that the numbers after it do not shift.
#define NA(label) \
  { label, kKindText, nullptr, 0, kRulePlain, nullptr }
// Needs an int16_t as well. The rule marks the session, and SetupMenu then calls the screenReset
// hook when the main menu closes.
#define COLOUR(label, field) \
  { label, kKindInt, &Settings.field, 2, kRuleColour, nullptr }

// DrawMenu puts the cursor on the last item line before printing this, so the two line feeds leave
// one empty line between the items and the question.
constexpr const char* kWhichOne = "\r\n\n   Which One? ";

// The descriptor's numbers are typed by hand, not taken from the array: a row added here also
// needs a higher perColumn, count and window.
const MenuItem kBaudItems[] = {
    LONGNUM("Default baud rate", defaultBaud),
    LONGNUM("Minimum baud rate", minBaud),
    LONGNUM("Maximum baud rate", maxBaud),
    {"Minimum host baud", kKindLong, nullptr, 6, kRulePlain, nullptr},
};
// Read in order: label width 23, value width 6, 4 per column, 4 items, left 1, first row 2, no
// second column, then the window corners 22,8 and 59,16. The frame leaves 16 - 8 - 1 = 7 lines
// inside: items on 2 to 5, the prompt on 7.
const MenuDescriptor kBaudMenu = {kBaudItems,   23,      6,        4, 4, 1, 2, 0, 22, 8, 59, 16,
                                  "Baud Rates", nullptr, kWhichOne};

// EditProtocol brings its own columns and widths, so the item's width is 0; ShownWidth then falls
// back to the menu's value width of 54.
#define PROTO(n) \
  { "", kKindProtocol, &Settings.externalProtocols[n], 0, kRulePlain, nullptr }
const MenuItem kProtocolItems[] = {
    PROTO(0), PROTO(1), PROTO(2),  PROTO(3),  PROTO(4),  PROTO(5),  PROTO(6),  PROTO(7),
    PROTO(8), PROTO(9), PROTO(10), PROTO(11), PROTO(12), PROTO(13), PROTO(14), PROTO(15),
};
#undef PROTO

constexpr const char* kProtocolHeader1 =
    "             Protocol     BAT     Menu   Batch   Two    Over\r\n";
// The headings stand over fixed columns: File covers 27 to 30, above the two-character code at 28,
// and Char covers 35 to 38, above the menu character at 37. Moving one means changing the row
// format in ValueText and the columns in EditProtocol too.
constexpr const char* kProtocolHeader2 =
    "      No      Name        File    Char   Xfer?   Way?   Lay(1)\r\n";

// The two heading lines and a double rule under each column heading.
void ProtocolHeader() {
  GotoXY(1, 1);
  ConPuts(kProtocolHeader1);
  ConPuts(kProtocolHeader2);
  char rule[80];
  size_t len1 = std::strcspn(kProtocolHeader1, "\r");
  int n = 0;
  for (; kProtocolHeader2[n] != '\r' && n < 79; ++n) {
    // A position is ruled when either line has a character there, so Protocol above Name gives a
    // rule as wide as Protocol, columns 14 to 21. The length test keeps the index within the first
    // line, which has 60 characters against 62 in the second.
    bool heading = kProtocolHeader2[n] != ' ' || (size_t(n) < len1 && kProtocolHeader1[n] != ' ');
    // 205 is the double horizontal line of code page 437.
    rule[n] = heading ? char(205) : ' ';
  }
  rule[n] = '\0';
  ConPuts(rule);
}

const MenuDescriptor kProtocolMenu = {
    kProtocolItems,
    5,
    54,
    16,
    16,
    1,
    4,
    0,
    7,
    1,
    74,
    24,
    "External Protocols",
    ProtocolHeader,
    "\r\n\n     (1) Requires the /V:E command line option to activate.\r\n     Which One? "};

// Width 5 has room for FALSE. The switches are kept as text, and the menu loop stores what was
// typed without checking it against a list.
const MenuItem kAsciiItems[] = {
    TEXT("Line pacing character", pacingChar, 2),
    TEXT("End-of-Line mode (LF/CR/CRLF)", asciiEolMode, 5),
    NUM("ASCII line delay, millisec", asciiLineDelayMs, 4),
    NUM("ASCII character delay, millisec", asciiCharDelayMs, 4),
    TEXT("ASCII Local Echo", asciiLocalEcho, 5),
    TEXT("Pad empty lines with blanks?", padEmptyLines, 5),
    NUM("Macro character delay, millisec", macroCharDelayMs, 4),
};
const MenuDescriptor kAsciiMenu = {
    kAsciiItems, 36, 5, 7, 7, 1, 2, 0, 15, 6, 66, 17, "ASCII Xmit & Macros", nullptr, kWhichOne};

// The unavailable rows hold numbers 5 to 8, so the capture directory is 9 and the log path 10.
// With ten rows the loop reads a number as a two-character field.
const MenuItem kPathItems[] = {
    TEXT("Phone Directory PATH", directoryPath, 34),
    TEXT("Default Upload directory", uploadPath, 34),
    TEXT("Default Download directory", downloadPath, 34),
    TEXT("Default Script directory", scriptPath, 34),
    NA("Default File Section PATH"),
    NA("Default Message Base PATH"),
    NA("Sysop Message Base PATH"),
    NA("BBS/CBS File PATH"),
    TEXT("Default Capture directory", capturePath, 34),
    TEXT("Log file PATH", logPath, 34),
};
// Values start at 1 + 5 + 32 = 38 and the window is 78 - 3 - 1 = 74 columns wide inside, which
// leaves 37 for paths of 34.
const MenuDescriptor kPathMenu = {kPathItems, 32, 34, 10, 10,           1,       2,        0,
                                  3,          5,  78, 19, "PATH Names", nullptr, kWhichOne};

// The label's bracketed character belongs to the dialIndicator entry of that index, so label and
// index have to move together.
const MenuItem kPrefixItems[] = {
    TEXT("Indicator char. [-]", dialIndicator[0], 30),
    TEXT("Indicator char. [+]", dialIndicator[1], 30),
    TEXT("Indicator char. [*]", dialIndicator[2], 30),
    TEXT("Indicator char. [!]", dialIndicator[3], 30),
    TEXT("Indicator char. [?]", dialIndicator[4], 30),
    TEXT("Indicator char. [&]", dialIndicator[5], 30),
};
const MenuDescriptor kPrefixMenu = {
    kPrefixItems, 25, 30, 6, 6, 1, 2, 0, 9, 7, 72, 17, "Prefixes & Suffixes", nullptr, kWhichOne};

// The colour chart of the screen text file beside the colour items.
void ColourChart() {
  SetColor(Settings.windowFg, Settings.windowBg);
  // These corners are absolute. The menu's values end at screen column 44 (window column 39 is 43,
  // and they are two wide), so the chart from 49 on stays clear of them.
  SetWindow(49, 7, 75, 16);
  ShowScreenText(kSectionColours);
  // Back to the inside of the open menu window, because DrawMenu places the items relative to it
  // right after this returns.
  SetWindow(WinInLeft, WinInTop, WinInRight, WinInBottom);
}

// SetLook reads the window and hi-lite colours at each call, so a new one already shows in the
// next item drawn; the rest of the screen waits until the main menu closes.
const MenuItem kColourItems[] = {
    COLOUR("Online foreground", onlineFg),
    COLOUR("Online background", onlineBg),
    COLOUR("Window foreground", windowFg),
    COLOUR("Window background", windowBg),
    COLOUR("Window frame foreground", frameFg),
    COLOUR("Window frame background", frameBg),
    COLOUR("Window title foreground", titleFg),
    COLOUR("Window title background", titleBg),
    COLOUR("Option hi-lite foreground", hiliteFg),
    COLOUR("Option hi-lite background", hiliteBg),
    COLOUR("Option lo-lite foreground", loliteFg),
    COLOUR("Option lo-lite background", loliteBg),
    COLOUR("Status Line foreground", statusFg),
    COLOUR("Status Line background", statusBg),
    COLOUR("Phone Dir hi-lite foreground", dirHiliteFg),
    COLOUR("Phone Dir hi-lite background", dirHiliteBg),
    COLOUR("Chat Mode remote foreground", chatRemoteFg),
    COLOUR("Chat Mode local foreground", chatLocalFg),
};
const MenuDescriptor kColourMenu = {
    kColourItems, 33, 2, 18, 18, 1, 2, 0, 4, 2, 77, 24, "Screen Colors", ColourChart, kWhichOne};

// Row n edits resultCodes[n - 1]. The labels name fixed indexes that do not follow the speeds, so
// a row can only be moved together with its index.
const MenuItem kResultItems[] = {
    TEXT("Okay", resultCodes[0], 52),
    TEXT("Connect 300", resultCodes[1], 52),
    TEXT("Ring -local", resultCodes[2], 52),
    TEXT("No Carrier", resultCodes[3], 52),
    TEXT("Error", resultCodes[4], 52),
    TEXT("Connect 1200", resultCodes[5], 52),
    TEXT("No Dial Tone", resultCodes[6], 52),
    TEXT("Busy", resultCodes[7], 52),
    TEXT("No Answer", resultCodes[8], 52),
    TEXT("Connect 4800", resultCodes[9], 52),
    TEXT("Connect 2400", resultCodes[10], 52),
    TEXT("Ringing -remote", resultCodes[11], 52),
    TEXT("Voice Answered", resultCodes[12], 52),
    TEXT("Connect 9600", resultCodes[13], 52),
    TEXT("4800/MNP", resultCodes[14], 52),
    TEXT("1200/MNP", resultCodes[15], 52),
    TEXT("2400/MNP", resultCodes[16], 52),
    TEXT("9600/MNP", resultCodes[17], 52),
    TEXT("19200/MNP", resultCodes[18], 52),
};
// Covers the full 80 columns: values start at 1 + 5 + 20 = 26, leaving 53 for texts of 52.
const MenuDescriptor kResultMenu = {
    kResultItems, 20, 52, 19, 19, 1, 2, 0, 1, 1, 80, 24, "Modem Result Codes", nullptr, kWhichOne};

// speedCommand[1] has no row in this menu. Row 1 edits index 0, while rows 2 to 8 edit the index
// equal to their number; rows 9 to 16 edit formatCommand[0] to [7].
const MenuItem kNonHayesItems[] = {
    TEXT("Set modem speed  300", speedCommand[0], 15),
    TEXT("    \"     \"   1200", speedCommand[2], 15),
    TEXT("    \"     \"   2400", speedCommand[3], 15),
    TEXT("    \"     \"   4800", speedCommand[4], 15),
    TEXT("    \"     \"   9600", speedCommand[5], 15),
    TEXT("    \"     \"  19200", speedCommand[6], 15),
    TEXT("    \"     \"  38400", speedCommand[7], 15),
    TEXT("    \"     \" 115200", speedCommand[8], 15),
    TEXT("Set data format 7-N", formatCommand[0], 15),
    TEXT("    \"     \"    7-E", formatCommand[1], 15),
    TEXT("    \"     \"    7-O", formatCommand[2], 15),
    TEXT("    \"     \"    7-M", formatCommand[3], 15),
    TEXT("    \"     \"    8-N", formatCommand[4], 15),
    TEXT("    \"     \"    8-E", formatCommand[5], 15),
    TEXT("    \"     \"    8-O", formatCommand[6], 15),
    TEXT("    \"     \"    8-M", formatCommand[7], 15),
};
const MenuDescriptor kNonHayesMenu = {
    kNonHayesItems,          25,      15,       16, 16, 1, 2, 0, 16, 3, 64, 23,
    "Non-Hayes Modem Setup", nullptr, kWhichOne};

const MenuItem kFlowItems[] = {
    TEXT("Use CTS flow control?", ctsFlow, 5),
    TEXT("Use RTS flow control?", rtsFlow, 5),
    TEXT("Fixed DTE baud rate?", fixedDteRate, 5),
};
const MenuDescriptor kFlowMenu = {
    kFlowItems, 36, 5, 3, 3, 1, 2, 0, 15, 8, 65, 15, "CTS, RTS & DTE Options", nullptr, kWhichOne};

// Row 3 is written out because NUM gives the plain rule, and the blanking time must be derived
// again after an edit. Rows 9 and 14 open a third menu level. Row 18 takes effect only when the
// main menu closes, in ApplyScreenMode.
const MenuItem kMiscItems[] = {
    TEXT("DMA option: FAST/SLOW", dmaMode, 4),
    TEXT("Check diskspace before D/L?", checkDiskSpace, 5),
    {"Minutes until screen blanks", kKindInt, &Settings.blankMinutes, 4, kRuleBlank, nullptr},
    TEXT("Play music from BBS?", playMusic, 5),
    NA("Host Mode: Modem init string"),
    NA("Modem answer string"),
    TEXT("BIOS Video, TRUE/FALSE/MIXED", biosVideo, 5),
    TEXT("BIOS Keyboard, TRUE/FALSE", biosKeyboard, 5),
    SUB("Setup for non-Hayes modems.", kNonHayesMenu),
    TEXT("Paginate printer output", paginatePrinter, 5),
    NUM("Lines per printed page", linesPerPage, 3),
    TEXT("Swap BackSpace & Del keys?", swapBackspace, 5),
    NA("Default messages to NO KILL"),
    SUB("CTS, RTS and DTE options.", kFlowMenu),
    NUM("BREAK time, millisecs", breakMs, 4),
    NUM("~ delay time, millisecs", tildeDelayMs, 4),
    TEXT("ENQ answer back", enqAnswerBack, 34),
    TEXT("EGA/VGA 43/50 line screen", tallScreen, 5),
};
const MenuDescriptor kMiscMenu = {kMiscItems,      32,      34,       18, 18, 1, 2, 0, 4, 1, 77, 23,
                                  "Miscellaneous", nullptr, kWhichOne};

const MenuItem kLanItems[] = {
    NUM("PID Number", pidNumber, 2),
    TEXT("PID Name", pidName, 8),
    TEXT("LAN Path", lanPath, 44),
};
// Values start at column 20 of 66 inside the frame, leaving 47 for the 44-character path.
const MenuDescriptor kLanMenu = {kLanItems, 14, 44, 3,  3,           1,       2,        0,
                                 7,         9,  74, 16, "LAN Setup", nullptr, kWhichOne};

// Row 19, the modem initialize string, ends the first column with nothing to its right, so its 40
// characters can be shown in full; a row inserted above would move it to the narrow second column.
// Row 22 needs no rule, because SetupApply compares the buffer count with the snapshot taken when
// the menu opened.
const MenuItem kMainItems[] = {
    {"COM port (1-4)", kKindInt, &Settings.comPort, 1, kRulePort, nullptr},
    NUM("Number of stopbits", stopBits, 1),
    NUM("Number of databits", dataBits, 1),
    {"Parity type", kKindParity, &Settings.parity, 1, kRulePlain, nullptr},
    SUB("Baud Rates.", kBaudMenu),
    SUB("External Protocols.", kProtocolMenu),
    NUM("XON char, decimal", xonChar, 3),
    NUM("XOFF char, decimal", xoffChar, 3),
    NUM("Capture Buffer, KB", captureKb, 3),
    {"VT100,52 emulation", kKindText, Settings.emulation, 5, kRuleEmulation, nullptr},
    NUM("Seconds until redial.", redialSeconds, 5),
    TEXT("Is carrier forced?", carrierForced, 5),
    NUM("Carrier timeout", carrierTimeout, 5),
    TEXT("Modem dial prefix", dialPrefix, 13),
    TEXT("Modem dial postfix", dialSuffix, 13),
    TEXT("Modem speaker - ON", speakerOn, 13),
    TEXT("Modem speaker - OFF", speakerOff, 13),
    TEXT("Modem hang-up", hangupString, 13),
    TEXT("Modem initialize", modemInit, 40),
    TEXT("Auto Linefeed mode", autoLinefeed, 5),
    {"Macro comment char", kKindChar, &Settings.macroCommentChar, 1, kRulePlain, nullptr},
    NUM("# of Xmodem buffers", xmodemBuffers, 3),
    SUB("ASCII Xmit & Macros.", kAsciiMenu),
    TEXT("Keep a LOG file", keepLog, 5),
    TEXT("Auto line wrap mode", autoWrap, 5),
    SUB("Program PATH names.", kPathMenu),
    SUB("Dialing Pre/Suffixes.", kPrefixMenu),
    SUB("Screen Colors.", kColourMenu),
    SUB("Modem Result Codes.", kResultMenu),
    SUB("Miscellaneous Opts.", kMiscMenu),
    TEXT("Auto Redial on BUSY", autoRedialOnBusy, 5),
    TEXT("Stop window whistle?", stopWindowWhistle, 5),
    TEXT("Exploding windows?", explodingWindows, 5),
    TEXT("8th bit stripping?", stripEighthBit, 5),
    TEXT("Modem Off-Hook", offHookString, 8),
    TEXT("Modem On-Hook", onHookString, 8),
    SUB("LAN Parameters.", kLanMenu),
};

#undef TEXT
#undef NUM
#undef LONGNUM
#undef SUB
#undef NA
#undef COLOUR

}  // namespace

// The extern declaration in menutable.h gives this const object external linkage; without it the
// name would stay private to its source file. Number, label and value (5 + 24 + 11) fill the
// column offset of 40 exactly, so a wider label takes room from the values of the first column.
const MenuDescriptor kMainMenu = {kMainItems,
                                  24,
                                  11,
                                  19,
                                  37,
                                  1,
                                  2,
                                  40,
                                  1,
                                  1,
                                  80,
                                  24,
                                  "Reconfigure.  Use: | for CR, ~ for delay.",
                                  nullptr,
                                  "\r\n\n  Enter the number to change or [Esc] to exit: "};
