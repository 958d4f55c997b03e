// Received text in blocks: TermPutBlock must leave exactly what TermPutChar leaves byte by
// byte (every cell and attribute, the cursor, the window, the emulation state, the capture,
// the printer, the replies and the music), whatever the block size; and the byte-by-byte
// entry must show the same screen whether or not a capture makes it look at every byte.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/terminal/emu_fixture.h"

namespace {

// What a case sets up before its bytes arrive.
enum Setup : unsigned {
  // Each flag is a bit of its own, so a case can join several with |: kCapture | kPrinter is 3,
  // and Prepare tests each bit separately.
  kNone = 0,
  kCapture = 1,        // capture on
  kPrinter = 2,        // printer echo on, printed lines paginated every 3 lines
  kStatusHidden = 4,   // terminal area of 25 rows
  kBiosText = 8,       // BIOS text output
  // Prepare copies "MIXED" over the same setting that kBiosText fills, so a case carrying both
  // flags would run as mixed.
  kMixedVideo = 16,    // BIOS text output, direct rectangles
  // This becomes the global ShowControls and not a setting, so Feed puts it back to 0 once the
  // case has been recorded.
  kShowControls = 32,  // control bytes shown as caret pairs
  kAutoLinefeed = 64,  // a received CR is followed by a LF
  kWrapOff = 128,      // no wrap at column 80
  kMusicOff = 256,     // music strings are swallowed
};

// One stream and the conditions it runs under. The input is a std::string because its length, not
// a terminator, ends it, so a stream may hold zero bytes.
struct BlockCase {
  const char* name;
  int emulation;
  unsigned setup;
  std::string input;
};

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// A deterministic stream of text, colours, cursor moves, erases, block art and line ends, in
// the proportions of a BBS screen, with a seed of its own per case.
std::string Mixed(uint32_t seed, size_t bytes) {
  // The draw below takes next() % 6, so the modulus has to follow the number of words.
  static const char* kWords[] = {"the ", "quick ", "message ", "base ", "sysop ", "node "};
  static const char kArt[] = "\xDB\xB2\xB1\xB0\xDC\xDF\xC4\xCD\xBA\xC9\xBB\xC8\xBC\xFF";
  // A linear congruential step modulo 2^32, of which bits 16 to 30 are returned, so a draw lies
  // between 0 and 32767. Seed 1 first gives 16838, which makes kind 38 and so a word; the next
  // draw, 5758, picks index 4, "sysop ".
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  std::string out;
  char seq[40];
  // The length is tested before an item is added, so no item is cut short. The result has at least
  // the requested number of bytes and may run over by part of the last item.
  while (out.size() < bytes) {
    // The limits below split 0 to 99 into shares: 50 for words, 12 colours, 10 art, 8 line ends, 6
    // absolute moves, 3 erases, 3 tabs, 2 backspaces, 2 relative moves and 4 for runs of "=".
    const uint32_t kind = next() % 100;
    if (kind < 50) {
      out += kWords[next() % 6];
    } else if (kind < 62) {
      std::snprintf(seq, sizeof seq, "\x1b[%u;%u;%um", next() % 2, 30 + next() % 8,
                    40 + next() % 8);
      out += seq;
    } else if (kind < 72) {
      // sizeof counts the terminating zero, so one is taken off to keep it out of the draw.
      for (int i = 0; i < 9; ++i) out += kArt[next() % (sizeof kArt - 1)];
    } else if (kind < 80) {
      // A bare LF keeps the column, so the text after it starts in the middle of a row and wraps
      // at a different place than after CR LF.
      out += next() % 2 ? "\r\n" : "\n";
    } else if (kind < 86) {
      // Rows run from 1 to 26 and columns from 60 to 84. Some moves therefore aim past the screen
      // and have to be limited, and the others leave little room before column 80.
      std::snprintf(seq, sizeof seq, "\x1b[%u;%uH", 1 + next() % 26, 60 + next() % 25);
      out += seq;
    } else if (kind < 89) {
      out += next() % 2 ? "\x1b[K" : "\x1b[1K";
    } else if (kind < 92) {
      out += "\t";
    } else if (kind < 94) {
      out += "\b\b";
    } else if (kind < 96) {
      std::snprintf(seq, sizeof seq, "\x1b[%uA\x1b[%uC", next() % 4, next() % 30);
      out += seq;
    } else {
      // A run has 0 to 89 characters. More than 80 must cross the right edge whatever column it
      // starts in; a run of 0 adds nothing and the loop simply draws again.
      out += Repeat("=", static_cast<int>(next() % 90));
    }
  }
  return out;
}

// Kept apart from the text that follows because a hex escape takes in every hex digit after it:
// "\x1bC" would be read as one number, while kEsc + "C" stays two bytes.
constexpr const char* kEsc = "\x1b";
// Needed for the same reason before text such as "abcjklmn" or "after", whose first letter is a
// hex digit.
constexpr const char* kShiftOut = "\x0e";
constexpr const char* kShiftIn = "\x0f";

const BlockCase kCases[] = {
    {"TextWrapsAtColumn80", 0, kNone, Repeat("abcdefghij", 25) + "\r\nnext"},
    {"FullLineThenCrLfSwallowsTheLf", 0, kNone, Repeat("x", 80) + "\r\n" + Repeat("y", 80) + "\n"},
    {"WrapAtTheBottomRowScrolls", 0, kNone, Repeat(Repeat("w", 83) + "\r\n", 30)},
    {"WrapAtTheBottomRowOfTheWholeScreen", 1, kStatusHidden, Repeat(Repeat("q", 97), 30)},
    {"WrapOffOverwritesColumn80", 1, kWrapOff, Repeat("z", 200) + "\r\n" + Repeat("k", 90)},
    {"WrapSwitchedOffBySequence", 1, kNone,
     "\x1b[?7l" + Repeat("m", 120) + "\x1b[?7h" + Repeat("n", 120)},
    {"AutoLinefeedAfterWrap", 0, kAutoLinefeed, Repeat(Repeat("a", 80) + "\r", 3) + "b\rc"},
    {"ScrollRegionKeepsTextInside", 1, kNone,
     "\x1b[5;10r" + Repeat("inside the region " + Repeat("r", 70) + "\r\n", 12)},
    {"CursorBelowTheRegionUsesTheWholeArea", 1, kNone,
     "\x1b[3;8r\x1b[20;70H" + Repeat("below", 8) + "\x1b[5;1H" + Repeat("back", 30) +
         "\x1b[1;75Habove" + Repeat("x", 20)},
    {"OriginModeCountsInsideTheRegion", 1, kNone,
     "\x1b[4;12r\x1b[?6h\x1b[2;70H" + Repeat("origin", 10) + "\x1b[?6l" + Repeat("o", 85)},
    {"ColoursAndAttributes", 0, kNone,
     "\x1b[1;31mred\x1b[5;42mblink\x1b[7mrev\x1b[8mhid\x1b[4mund\x1b[0mplain\x1b[1;5;37;44m" +
         Repeat("bright ", 15) + "\x1b[m"},
    {"VtEraseUsesOnlineColours", 1, kNone,
     "\x1b[33;41m" + Repeat("y", 100) + "\x1b[1;50H\x1b[K\x1b[2;10H\x1b[1K\x1b[J" +
         Repeat("z", 90)},
    {"CodePage437Art", 0, kNone, Repeat("\xDB\xDB\xB2\xB1\xB0\xDC\xDF\xC9\xCD\xBB\xFF", 20)},
    {"SpecialGraphicsSetG0", 1, kNone,
     "\x1b(0lqqqk\r\nx a x\r\nmqqqj " + Repeat("_`abcdefghijklmnopqrstuvwxyz{|}~\xff", 4) +
         "\x1b(B" + Repeat("`az{|}~", 12)},
    {"SpecialGraphicsSetG1WithShiftOut", 1, kNone,
     std::string("\x1b)0ab") + kShiftOut + "abcjklmn" + Repeat("q", 85) + kShiftIn + "jklm" +
         kShiftOut + "~}|{" + kShiftIn},
    {"Vt52Addressing", 2, kNone,
     "\x1bY%%" + Repeat("vt52 ", 20) + "\x1bY8o" + Repeat("e", 30) + kEsc + "H" + kEsc + "A" +
         kEsc + "C" + "end"},
    {"Vt52ToAnsiAndBack", 2, kNone,
     Repeat("t", 50) + "\x1b<" + Repeat("u", 50) + "\x1b[2l" + Repeat("v", 50)},
    {"InsertMode", 1, kNone,
     Repeat("base", 20) + "\x1b[1;5H\x1b[4h" + Repeat("ins", 5) + "\x1b[4l" + "over" +
         "\x1b[1;70H\x1b[4h" + Repeat("end", 6)},
    {"TabsBackspacesAndGlyphs", 0, kNone,
     "a\tb\tc\t\t\t\t\t\t\t\td\bX\x01\x02\x03\x04\x06\x10\x12\x14\x15\x16\x17\x18\x19\x1c\x1d\x1e"
     "\x1f" +
         std::string("\x00\x11\x13\x1a\x7f", 5) + "end\x1b[1;79H\t\tafter"},
    {"FormFeedClearsTheWindow", 0, kNone, Repeat("f", 100) + "\x0c" + Repeat("g", 100)},
    {"CaptureTakesShownText", 0, kCapture, Mixed(11, 3000)},
    {"CaptureWithReplies", 1, kCapture, "abc\x1b[6n" + Repeat("d", 90) + "\x1b[c\x1bZ"},
    {"PrinterEchoPaginates", 0, kPrinter, Repeat("print me " + Repeat("p", 75) + "\r\n", 8)},
    {"PrinterControllerHidesText", 1, kNone,
     "shown\x1b[5ihidden text\r\n" + Repeat("h", 90) + "\x1b[4iback" + Repeat("s", 85)},
    {"PrinterEchoBySequence", 1, kNone, "\x1b[?5i" + Repeat("echo", 30) + "\x1b[?4i" + "quiet"},
    {"MusicBetweenText", 0, kNone,
     std::string("before\x1b[MFT200L8CDEFG") + kShiftOut + "after" + Repeat("m", 80) +
         "\x1b[MBO3A\rGFE" + kShiftOut + "x"},
    {"MusicSwallowedWhenOff", 0, kMusicOff,
     "a\x1b[MFCDE\x0e"
     "b" +
         Repeat("c", 82)},
    {"UnknownSequenceShownAsText", 0, kNone, "x\x1b[?7hmore" + Repeat("y", 80) + "\x1b[1;2;3zq"},
    {"OverlongSequenceIsDropped", 0, kNone,
     "a\x1b[" + Repeat("12;", 100) + "mtext" + Repeat("t", 80)},
    {"ParametersPastTheTableAreDropped", 1, kNone,
     "\x1b[" + Repeat("1;", 60) + "31;44mcolours" + Repeat("c", 80)},
    {"RepliesToTheHost", 1, kNone,
     "\x1b[5;10H\x1b[6n" + Repeat("n", 75) + "\x1b[6n\x1b[c\x1bZ\x1b{b"},
    {"ScreenResetBySequence", 1, kNone,
     "\x1b[1;34m" + Repeat("r", 100) +
         "\x1b"
         "c" +
         Repeat("s", 100)},
    {"BiosTextOutput", 0, kBiosText, Mixed(23, 2500)},
    {"MixedVideoOutput", 1, kMixedVideo, Mixed(29, 2500)},
    {"ControlsShownAsCaretPairs", 0, kShowControls, "ab\x01\x1b[1mc\r\n\xff" + Repeat("d", 90)},
    {"MixedStreamAnsi", 0, kNone, Mixed(1, 6000)},
    {"MixedStreamVt100", 1, kNone, Mixed(2, 6000)},
    {"MixedStreamVt52", 2, kNone, Mixed(3, 6000)},
    {"MixedStreamWholeScreen", 0, kStatusHidden, Mixed(4, 6000)},
    {"MixedStreamInARegion", 1, kNone, "\x1b[6;18r" + Mixed(5, 6000)},
    {"MixedStreamWithEverythingEchoed", 1, kCapture | kPrinter, Mixed(6, 4000)},
    {"DownloadAnnouncementsAndZeros", 0, kCapture,
     "L000001\x18"
     "B00" +
         Repeat("0123456789", 30) +
         "\x18"
         "B0x\x18"
         "A00\x18\x18"
         "B0\x18"
         "B00" +
         Repeat("after ", 40) + "\x18"},
    {"CansInAMixedStream", 1, kNone,
     Repeat(Mixed(7, 500) +
                "\x18"
                "B00" +
                Mixed(8, 300) +
                "\x18"
                "0x",
            4)},
};

// Block sizes: single bytes, sizes that cut runs and sequences at odd places, a row and more,
// and the block of the replay tool.
const int kBlockSizes[] = {1, 2, 3, 7, 16, 79, 81, 200, 4096};

// Everything the emulation leaves behind, as text, so a difference reads as a diff.
struct Outcome {
  // The screen and attrs texts are there to be read in a failure message, while cells holds the
  // raw video memory and so also catches changes outside the rows those two cover.
  std::string screen, attrs, cells, cursor, window, state, captured, printed, sent, music;
  std::string unprintedState;  // the state without the printer's part
};

// Feed runs a case from a full reset and returns its Outcome, and ExpectSame compares two of them.
// The Feed here hides the fixture's Feed for plain strings, so tests of this class pass a
// BlockCase and a block size.
class EmulationBlocksTest : public EmuTest {
 protected:
  // The order matters: the full reset comes first, then the case's settings and emulation, then
  // ResetEmulation and ClearWindow, which thus start from the case's values and not from the
  // defaults.
  void Prepare(const BlockCase& c) {
    ResetCase();
    // Without this, tones recorded for an earlier case could turn up in this one's music.
    speaker.tones.clear();
    // ResetCase has just set 24, so this has to come after it.
    if (c.setup & kStatusHidden) TermBottomRow = 25;
    if (c.setup & kWrapOff) std::strcpy(Settings.autoWrap, "FALSE");
    if (c.setup & kAutoLinefeed) std::strcpy(Settings.autoLinefeed, "TRUE");
    if (c.setup & kBiosText) std::strcpy(Settings.biosVideo, "TRUE");
    if (c.setup & kMixedVideo) std::strcpy(Settings.biosVideo, "MIXED");
    if (c.setup & kMusicOff) std::strcpy(Settings.playMusic, "FALSE");
    // Pagination is set for all cases and not only for those with kPrinter, because a stream can
    // start printing by itself with ESC [5i or ESC [?5i.
    std::strcpy(Settings.paginatePrinter, "TRUE");
    Settings.linesPerPage = 3;
    Emulation = static_cast<uint8_t>(c.emulation);
    ResetEmulation();
    ClearWindow();
    // Capture, printer echo and caret display are switched on last, so that the resets above
    // cannot undo them.
    if (c.setup & kCapture) CaptureStart(1);
    if (c.setup & kPrinter) PrinterEcho = 1;
    if (c.setup & kShowControls) ShowControls = 1;
  }

  // Feeds the case byte by byte (block 0) or in blocks of the size.
  Outcome Feed(const BlockCase& c, int block) {
    // Each feed starts from a full reset, so the same case can be run again and again and its
    // outcomes compared.
    Prepare(c);
    const auto* data = reinterpret_cast<const uint8_t*>(c.input.data());
    const int size = static_cast<int>(c.input.size());
    // Zero means the byte entry; a block of 1 still goes through TermPutBlock, so the two entries
    // are compared at that size too.
    if (block == 0) {
      for (int i = 0; i < size; ++i) TermPutChar(data[i]);
    } else {
      // The last block holds what is left: 250 bytes in blocks of 200 go in as 200 and 50. An
      // empty input makes no call.
      for (int at = 0; at < size; at += block)
        TermPutBlock(data + at, size - at < block ? size - at : block);
    }
    Outcome out = Snapshot();
    ShowControls = 0;
    return out;
  }

  // Screen, cursor and state are read before Sent, which drains the transmitter and polls the
  // machine ten times, so that work cannot affect them.
  Outcome Snapshot() {
    Outcome out;
    out.screen = ScreenText(25);
    out.attrs = ScreenAttrs(25);
    // The length is passed because video memory may contain zero bytes.
    out.cells.assign(reinterpret_cast<const char*>(pcVideo.mem.data()), pcVideo.mem.size());
    char text[160];
    // The model counts the cursor from 0, and the text counts from 1 like the fixture's other
    // positions.
    std::snprintf(text, sizeof text, "cursor %d,%d shape %04X", pcVideo.cursorCol + 1,
                  pcVideo.cursorRow + 1, pcVideo.cursorShape);
    out.cursor = text;
    std::snprintf(text, sizeof text, "window %d,%d-%d,%d attr %02X", WinLeft, WinTop, WinRight,
                  WinBottom, CurrentAttr);
    out.window = text;
    out.state = State(true);
    out.unprintedState = State(false);
    // The capture is a chain of pages, joined here in order; each page's own length says how much
    // of its text is used.
    for (const CapturePage* page = FirstPage; page; page = page->next)
      out.captured.append(page->text, page->length);
    out.printed = printer.printed;
    out.sent = Sent();
    for (const std::string& tone : speaker.Lines()) out.music += tone + "\n";
    return out;
  }

  // Lists the emulation's variables as name=value pairs. Without the printer, echo and
  // printedLines are left out, so a run with echo can be compared with one without.
  static std::string State(bool withPrinter) {
    std::string s;
    char text[64];
    const auto add = [&s, &text](const char* name, int value) {
      std::snprintf(text, sizeof text, "%s=%d ", name, value);
      s += text;
    };
    add("emulation", Emulation);
    add("inEscape", InEscape);
    // The collected bytes of a sequence are compared as well, which shows a difference when a
    // stream ends inside one.
    s += "seq='" + std::string(SeqText, SeqLength) + "' ";
    add("intro", SeqIntro);
    add("params", ParamCount);
    // Bounded by the table size as well as by the count, so that a count that has run too far
    // cannot make the loop read past Params.
    for (int i = 0; i < ParamCount && i < kMaxParams; ++i) add("p", Params[i]);
    add("vt52Addr", Vt52Addr);
    add("vt52Count", Vt52AddrCount);
    add("fg", AttrFg);
    add("bg", AttrBg);
    add("bold", Bold);
    add("blink", Blink);
    for (uint16_t colour : ColorMap) add("map", colour);
    add("top", ScrollTop);
    add("bottom", ScrollBottom);
    add("height", ScrollHeight);
    add("outside", OutsideRegion);
    add("origin", OriginMode);
    add("insert", InsertMode);
    add("wrap", LineWrap);
    add("wrapPending", WrapPending);
    add("newLine", NewLineMode);
    add("autoLf", AutoLinefeed);
    add("display", DisplayOn);
    if (withPrinter) {
      add("echo", PrinterEcho);
      add("printedLines", PrintedLines);
    }
    add("keypad", KeypadApp);
    add("cursorApp", CursorApp);
    add("g0", G0Graphics);
    add("g1", G1Graphics);
    add("useG1", UseG1);
    // Only the stops that are set are listed, by column, starting at 1.
    for (int col = 1; col < kTabStopCount; ++col)
      if (TabStops[col]) add("tab", col);
    add("savedCol", SavedCol);
    add("savedRow", SavedRow);
    add("savedFg", SavedFg);
    add("savedBg", SavedBg);
    add("noLog", NoLogOnce);
    add("tempo", Tempo);
    add("length", NoteLength);
    add("octave", Octave);
    add("on", OnFraction);
    add("off", OffFraction);
    return s;
  }

  // The checks are EXPECTs, so one run reports each part that differs. The reduced state without
  // the printer is not compared here.
  static void ExpectSame(const Outcome& want, const Outcome& got, const std::string& what) {
    EXPECT_EQ(want.screen, got.screen) << what;
    EXPECT_EQ(want.attrs, got.attrs) << what;
    // Compared as a plain condition so that a failure does not print the whole video memory.
    EXPECT_TRUE(want.cells == got.cells) << what << ": cells beyond the terminal area differ";
    EXPECT_EQ(want.cursor, got.cursor) << what;
    EXPECT_EQ(want.window, got.window) << what;
    EXPECT_EQ(want.state, got.state) << what;
    EXPECT_EQ(want.captured, got.captured) << what;
    EXPECT_EQ(want.printed, got.printed) << what;
    EXPECT_EQ(want.sent, got.sent) << what;
    EXPECT_EQ(want.music, got.music) << what;
  }
};

// The byte-by-byte outcome is taken once per case and serves as the reference for each block size.
TEST_F(EmulationBlocksTest, BlocksLeaveWhatSingleBytesLeave) {
  for (const BlockCase& c : kCases) {
    const Outcome single = Feed(c, 0);
    for (int block : kBlockSizes)
      ExpectSame(single, Feed(c, block),
                 std::string(c.name) + " in blocks of " + std::to_string(block));
  }
}

int blockDownloads = 0;

class RxDrainBlocksTest : public EmulationBlocksTest {
 protected:
  void SetUp() override {
    EmulationBlocksTest::SetUp();
    blockDownloads = 0;
  }
  // The case's bytes arrive on the line in pieces of the size; after each piece the terminal
  // takes what waits in the receive ring, with RxDrain (blocks) or one byte at a time through
  // the probe, as the loop took them before. Every byte taken gets its background poll.
  Outcome Drain(const BlockCase& c, size_t piece, bool blocks) {
    Prepare(c);
    clock.SetTime(PcDateTime{2026, 12, 18, 10, 0, 0, 0, 5});
    blockDownloads = 0;
    terminalHooks.autoDownload = [] {
      ++blockDownloads;
      return 1;
    };
    serialHooks.backgroundPoll = [](int activity) { BackgroundPoll(activity); };
    serialHooks.backgroundPollQuiet = BackgroundPollQuiet;
    for (size_t at = 0; at < c.input.size(); at += piece) {
      line.Arrive(c.input.substr(at, piece));
      FakeLinePoll([&] { return line.rx.empty(); }, 1000);
      for (int i = 0; i < 100000; ++i) {
        if (blocks) {
          if (RxDrain() == 0) break;
        } else {
          const int b = ComGetByte();
          if (b < 0) break;
          RxByte(static_cast<uint8_t>(b));
        }
      }
    }
    Outcome out = Snapshot();
    out.state += " downloads=" + std::to_string(blockDownloads) +
                 " dropped=" + std::to_string(comPort.rxDropped);
    serialHooks = SerialHooks{};
    terminalHooks = TerminalHooks{};
    ShowControls = 0;
    return out;
  }
};

TEST_F(RxDrainBlocksTest, RxDrainLeavesWhatTheProbeAndSingleBytesLeave) {
  // The loop hands each received run to the block path while the download probe lets it; the
  // screen (status line included), capture, printer, replies, music and downloads are those
  // of the bytes taken one at a time.
  for (const BlockCase& c : kCases) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{300}, size_t{1024}}) {
      if (piece == 1 && c.input.size() > 1200) continue;  // one byte a wait: long enough cut
      const Outcome single = Drain(c, piece, false);
      ExpectSame(single, Drain(c, piece, true),
                 std::string(c.name) + " arriving in pieces of " + std::to_string(piece));
    }
  }
  // The probe's cases find what they are named for.
  for (const BlockCase& c : kCases) {
    if (std::strcmp(c.name, "DownloadAnnouncementsAndZeros") != 0) continue;
    Outcome out = Drain(c, 300, true);
    // The wraps at column 80 put their line ends into the capture too.
    std::string text;
    for (char ch : out.captured)
      if (ch != '\r' && ch != '\n') text += ch;
    out.captured = text;
    EXPECT_NE(std::string::npos, out.state.find("downloads=2")) << out.state;
    EXPECT_EQ(0u, out.captured.find("L000001\x18"
                                    "B0123456789"));
    EXPECT_NE(std::string::npos, out.captured.find("\x18"
                                                   "B0x\x18"
                                                   "A00\x18\x18"
                                                   "B0\x18"
                                                   "Bafter"))
        << out.captured;
  }
}

TEST_F(EmulationBlocksTest, PrinterEchoChangesNothingOnTheScreen) {
  // With printer echo on, every byte takes the interpreter's general way (the printer must see
  // each one); the screen, the state, the capture and the replies must be those of the same
  // bytes without.
  for (const BlockCase& c : kCases) {
    // Such streams print on their own or switch printing on and off by sequence, so the run
    // without kPrinter would not be one without printing.
    if (c.setup & kPrinter || std::strstr(c.name, "Printer")) continue;
    BlockCase echoed = c;
    echoed.setup |= kPrinter;
    const Outcome plain = Feed(c, 0);
    Outcome general = Feed(echoed, 0);
    // Makes sure the echo was really on, since otherwise the comparison would prove nothing. The
    // case with shown control bytes is exempt.
    EXPECT_TRUE(general.printed.size() > 0 || c.setup & kShowControls) << c.name;
    // Only the printer's own part may differ.
    general.printed = plain.printed;
    // The full state contains the echo flag and the line count, which must differ here. It is
    // replaced for ExpectSame, and the reduced state checked next covers the other variables.
    general.state = plain.state;
    EXPECT_EQ(plain.unprintedState, general.unprintedState) << c.name;
    ExpectSame(plain, general, std::string(c.name) + " with printer echo");
  }
}

TEST_F(EmulationBlocksTest, CasesReachTheEdgesTheyAreNamedFor) {
  // The table is only worth its name if its streams get where they say: a few spot checks.
  const auto find = [](const char* name) -> const BlockCase& {
    for (const BlockCase& c : kCases)
      if (std::strcmp(c.name, name) == 0) return c;
    // An unknown name falls back to the first case, so renaming a case in the table means renaming
    // it here too.
    return kCases[0];
  };
  // The stream has 30 * 97 = 2910 characters, which is 36 full rows and 30 more. After scrolling,
  // row 24 is full and row 25 holds 30. A row takes 81 characters in the screen text, so row 24
  // starts at 23 * 81.
  Outcome out = Feed(find("WrapAtTheBottomRowOfTheWholeScreen"), 4096);
  EXPECT_EQ(std::string(80, 'q'), out.screen.substr(23 * 81, 80));
  EXPECT_EQ(std::string(30, 'q'), out.screen.substr(24 * 81, 30));
  out = Feed(find("SpecialGraphicsSetG0"), 4096);
  // These are the code page 437 line pieces that "lqqqk" turns into.
  EXPECT_EQ("\xDA\xC4\xC4\xC4\xBF", out.screen.substr(0, 5));
  out = Feed(find("PrinterEchoPaginates"), 4096);
  // Eight lines at three to a page have to put a form feed into the printed bytes.
  EXPECT_NE(std::string::npos, out.printed.find('\x0c'));
  out = Feed(find("MusicBetweenText"), 4096);
  EXPECT_FALSE(out.music.empty());
  out = Feed(find("RepliesToTheHost"), 4096);
  // The first report follows the move to row 5, column 10. The second, after 75 more characters,
  // gives another position and is not checked here.
  EXPECT_NE(std::string::npos, out.sent.find("\x1b[5;10R"));
  out = Feed(find("CursorBelowTheRegionUsesTheWholeArea"), 4096);
  // Row 20 starts at 19 * 81. From column 70 only 11 of the 40 characters fit on it,
  // "belowbelowb", and the others wrap to row 21.
  EXPECT_NE(std::string::npos, out.screen.substr(19 * 81, 80).find("below"));
}

}  // namespace
