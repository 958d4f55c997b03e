// Host terminal sequences to PC key strokes. Expected words are those of the classic PC BIOS
// keyboard tables (interrupt 16h function 00h), cursor-block keys with E0 as on the
// enhanced keyboard; each stroke reads "scan word shift" in hex.
#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Decode makes a std::string from bytes, which ends at the first NUL, so a row cannot hold a zero
// byte. An empty strokes list means the input must produce nothing at all.
struct DecodeCase {
  const char* name;
  const char* bytes;
  std::vector<std::string> strokes;
};

// Each call starts a new decoder, so no half-read sequence leaks from one case into the next.
// Flush stands for the time-out after the last byte; with flush false, whatever is still undecided
// stays in the decoder and is missing from the result.
std::vector<std::string> Decode(const std::string& bytes, bool flush = true) {
  KeyDecoder d;
  std::vector<PcKeyStroke> out;
  d.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out);
  if (flush) d.Flush(&out);
  std::vector<std::string> lines;
  for (const PcKeyStroke& k : out) {
    char text[32];
    // Comparing text makes a failed expectation print readable strokes: scan 1E, word 1E61 and
    // shift 00 become "1E 1E61 00".
    std::snprintf(text, sizeof text, "%02X %04X %02X", k.scan, k.biosWord, k.shift);
    lines.emplace_back(text);
  }
  return lines;
}

// The same bytes arriving one read at a time.
std::vector<std::string> DecodeByteByByte(const std::string& bytes) {
  KeyDecoder d;
  std::vector<PcKeyStroke> out;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    d.Feed(&b, 1, &out);
  }
  // Flushing inside the loop would defeat the test: after the first byte of "\x1b[A" it would give
  // a lone Esc, and the rest would come out as typed characters instead of Up.
  d.Flush(&out);
  std::vector<std::string> lines;
  for (const PcKeyStroke& k : out) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %04X %02X", k.scan, k.biosWord, k.shift);
    lines.emplace_back(text);
  }
  return lines;
}

// Every row is decoded both in one read and byte by byte, and both must give the same strokes. The
// checks are EXPECT, so a failing row does not hide the ones after it.
void RunCases(const DecodeCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Decode(cases[i].bytes), cases[i].strokes) << cases[i].name;
    EXPECT_EQ(DecodeByteByByte(cases[i].bytes), cases[i].strokes)
        << cases[i].name << " byte by byte";
  }
}

// The high byte of each word is the scan code and the low byte the character: 'a' is scan 1E and
// character 61, hence 1E61. Shift 02 appears where a US keyboard needs Shift, 04 where the byte is
// a Ctrl code. Carriage return, tab, 08 and Esc belong to their own keys, but line feed stays
// Ctrl+J, so it must not turn into Enter.
const DecodeCase kPlain[] = {
    {"LowerLetter", "a", {"1E 1E61 00"}},
    {"UpperLetterHoldsShift", "Q", {"10 1051 02"}},
    {"Digit", "7", {"08 0837 00"}},
    {"ShiftedDigit", "@", {"03 0340 02"}},
    {"Space", " ", {"39 3920 00"}},
    {"Punctuation", ";'/", {"27 273B 00", "28 2827 00", "35 352F 00"}},
    {"ShiftedPunctuation", "{|?", {"1A 1A7B 02", "2B 2B7C 02", "35 353F 02"}},
    {"Backquote", "`~", {"29 2960 00", "29 297E 02"}},
    {"Enter", "\r", {"1C 1C0D 00"}},
    {"TabKey", "\t", {"0F 0F09 00"}},
    {"BackspaceDel", "\x7f", {"0E 0E08 00"}},
    {"BackspaceCtrlH", "\x08", {"0E 0E08 00"}},
    {"LoneEscAfterTimeOut", "\x1b", {"01 011B 00"}},
    {"CtrlA", "\x01", {"1E 1E01 04"}},
    {"CtrlZ", "\x1a", {"2C 2C1A 04"}},
    {"CtrlC", "\x03", {"2E 2E03 04"}},
    {"CtrlJIsLineFeed", "\n", {"24 240A 04"}},
    {"CtrlBackslash", "\x1c", {"2B 2B1C 04"}},
};

TEST(KeyDecoder, PlainKeys) {
  RunCases(kPlain, std::size(kPlain));
}

TEST(KeyDecoder, CtrlAtIsCtrl2) {
  // The explicit length keeps the zero byte; from the bare literal the string would be empty.
  EXPECT_EQ(Decode(std::string("\0", 1)), std::vector<std::string>{"03 0300 04"});
}

// Alt+letter keeps the scan code and has a zero character byte. The digit row does not: its high
// byte is the scan code plus 76h, so Alt+1 is 02 + 76 = 78 and Alt+0 is 0B + 76 = 81. Word 0000
// still means a stroke, one with a scan code and shift state but no BIOS word. A set top bit
// equals an Esc prefix: F8 is 80 + 78, Alt+x. Literals such as "\x1b" "a" are split because the
// hex escape would otherwise swallow the next digit.
const DecodeCase kAlt[] = {
    {"AltQ", "\x1bq", {"10 1000 08"}},
    {"AltP", "\x1bp", {"19 1900 08"}},
    {"AltA",
     "\x1b"
     "a",
     {"1E 1E00 08"}},
    {"AltL", "\x1bl", {"26 2600 08"}},
    {"AltZ", "\x1bz", {"2C 2C00 08"}},
    {"AltM", "\x1bm", {"32 3200 08"}},
    {"AltUpperXHoldsShift", "\x1bX", {"2D 2D00 0A"}},
    {"Alt1",
     "\x1b"
     "1",
     {"02 7800 08"}},
    {"Alt9",
     "\x1b"
     "9",
     {"0A 8000 08"}},
    {"Alt0",
     "\x1b"
     "0",
     {"0B 8100 08"}},
    {"AltMinus", "\x1b-", {"0C 8200 08"}},
    {"AltEquals", "\x1b=", {"0D 8300 08"}},
    {"AltSpace", "\x1b ", {"39 3920 08"}},
    {"AltPunctuationHasNoWord", "\x1b;", {"27 0000 08"}},
    {"AltCtrlLetterHasNoWord", "\x1b\x01", {"1E 0000 0C"}},
    {"MetaBitX", "\xf8", {"2D 2D00 08"}},
    {"MetaBitDigit", "\xb1", {"02 7800 08"}},
    {"EscEscIsEscTwice", "\x1b\x1b", {"01 011B 00", "01 011B 00"}},
    {"EscEscLetter", "\x1b\x1bx", {"01 011B 00", "2D 2D00 08"}},
};

TEST(KeyDecoder, AltKeys) {
  RunCases(kAlt, std::size(kAlt));
}

// The modifier parameter is one more than a sum of Shift 1, Alt 2 and Ctrl 4. In "1;6" the 6
// leaves 5, Ctrl and Shift, which is shift state 06; 7 leaves 6, Ctrl and Alt, state 0C. Shift
// leaves the word alone, Ctrl picks another one or 0000, and Alt gives 0000. The rxvt forms put
// the modifier in the last byte instead: ^ is Ctrl, $ is Shift and @ is both.
const DecodeCase kCursor[] = {
    {"UpCsi", "\x1b[A", {"48 48E0 00"}},
    {"DownCsi", "\x1b[B", {"50 50E0 00"}},
    {"RightCsi", "\x1b[C", {"4D 4DE0 00"}},
    {"LeftCsi", "\x1b[D", {"4B 4BE0 00"}},
    {"UpSs3", "\x1bOA", {"48 48E0 00"}},
    {"LeftSs3", "\x1bOD", {"4B 4BE0 00"}},
    {"HomeCsiH", "\x1b[H", {"47 47E0 00"}},
    {"EndCsiF", "\x1b[F", {"4F 4FE0 00"}},
    {"HomeSs3", "\x1bOH", {"47 47E0 00"}},
    {"EndSs3", "\x1bOF", {"4F 4FE0 00"}},
    {"HomeTilde1", "\x1b[1~", {"47 47E0 00"}},
    {"HomeTilde7", "\x1b[7~", {"47 47E0 00"}},
    {"EndTilde4", "\x1b[4~", {"4F 4FE0 00"}},
    {"EndTilde8", "\x1b[8~", {"4F 4FE0 00"}},
    {"Insert", "\x1b[2~", {"52 52E0 00"}},
    {"Delete", "\x1b[3~", {"53 53E0 00"}},
    {"PageUp", "\x1b[5~", {"49 49E0 00"}},
    {"PageDown", "\x1b[6~", {"51 51E0 00"}},
    {"ShiftUpKeepsWord", "\x1b[1;2A", {"48 48E0 02"}},
    {"CtrlHome", "\x1b[1;5H", {"47 77E0 04"}},
    {"CtrlEnd", "\x1b[1;5F", {"4F 75E0 04"}},
    {"CtrlPageUp", "\x1b[5;5~", {"49 84E0 04"}},
    {"CtrlPageDown", "\x1b[6;5~", {"51 76E0 04"}},
    {"CtrlLeft", "\x1b[1;5D", {"4B 73E0 04"}},
    {"CtrlRight", "\x1b[1;5C", {"4D 74E0 04"}},
    {"CtrlDownHasNoWord", "\x1b[1;5B", {"50 0000 04"}},
    {"CtrlUpHasNoWord", "\x1b[1;5A", {"48 0000 04"}},
    {"CtrlShiftRight", "\x1b[1;6C", {"4D 74E0 06"}},
    {"AltUpHasNoWord", "\x1b[1;3A", {"48 0000 08"}},
    {"CtrlAltLeft", "\x1b[1;7D", {"4B 0000 0C"}},
    {"EscPrefixedArrowIsAlt", "\x1b\x1b[A", {"48 0000 08"}},
    {"OldSs3Modifier", "\x1bO5D", {"4B 73E0 04"}},
    {"ShiftTab", "\x1b[Z", {"0F 0F00 02"}},
    {"RxvtShiftUp", "\x1b[a", {"48 48E0 02"}},
    {"RxvtCtrlLeft", "\x1bOd", {"4B 73E0 04"}},
    {"RxvtCtrlDown", "\x1bOb", {"50 0000 04"}},
    {"RxvtCtrlPageUp", "\x1b[5^", {"49 84E0 04"}},
    {"RxvtShiftDelete", "\x1b[3$", {"53 53E0 02"}},
    {"RxvtCtrlShiftHome", "\x1b[7@", {"47 77E0 06"}},
};

TEST(KeyDecoder, CursorBlock) {
  RunCases(kCursor, std::size(kCursor));
}

// F1 to F10 have consecutive high bytes in four groups starting at 3B plain, 54 with Shift, 5E
// with Ctrl and 68 with Alt. With several modifiers Alt wins over Ctrl and Ctrl over Shift, so
// Ctrl+Alt+F3 is 68 + 2 = 6A while the shift state still reports both. Numbers from 25 up stand
// for shifted keys, so 25~ must come out as F3 with Shift, not as a key of its own.
const DecodeCase kFunction[] = {
    {"F1Ss3", "\x1bOP", {"3B 3B00 00"}},
    {"F2Ss3", "\x1bOQ", {"3C 3C00 00"}},
    {"F3Ss3", "\x1bOR", {"3D 3D00 00"}},
    {"F4Ss3", "\x1bOS", {"3E 3E00 00"}},
    {"F1Tilde", "\x1b[11~", {"3B 3B00 00"}},
    {"F4Tilde", "\x1b[14~", {"3E 3E00 00"}},
    {"F5", "\x1b[15~", {"3F 3F00 00"}},
    {"F6", "\x1b[17~", {"40 4000 00"}},
    {"F7", "\x1b[18~", {"41 4100 00"}},
    {"F8", "\x1b[19~", {"42 4200 00"}},
    {"F9", "\x1b[20~", {"43 4300 00"}},
    {"F10", "\x1b[21~", {"44 4400 00"}},
    {"F11HasOnlyItsScan", "\x1b[23~", {"57 0000 00"}},
    {"F12HasOnlyItsScan", "\x1b[24~", {"58 0000 00"}},
    {"RxvtCtrlF1", "\x1b[11^", {"3B 5E00 04"}},
    {"RxvtShiftF12", "\x1b[24$", {"58 0000 02"}},
    {"LinuxShiftF3IsF13", "\x1b[25~", {"3D 5600 02"}},
    {"LinuxShiftF5IsF15", "\x1b[28~", {"3F 5800 02"}},
    {"LinuxShiftF10IsF20", "\x1b[34~", {"44 5D00 02"}},
    {"RxvtCtrlShiftF7", "\x1b[31^", {"41 6400 06"}},
    {"ShiftF1", "\x1b[1;2P", {"3B 5400 02"}},
    {"ShiftF10", "\x1b[21;2~", {"44 5D00 02"}},
    {"CtrlF1", "\x1b[1;5P", {"3B 5E00 04"}},
    {"CtrlF10", "\x1b[21;5~", {"44 6700 04"}},
    {"AltF1", "\x1b[1;3P", {"3B 6800 08"}},
    {"AltF10", "\x1b[21;3~", {"44 7100 08"}},
    {"AltShiftF5TakesAlt", "\x1b[15;4~", {"3F 6C00 0A"}},
    {"CtrlShiftF2TakesCtrl", "\x1b[1;6Q", {"3C 5F00 06"}},
    {"CtrlAltF3TakesAlt", "\x1b[13;7~", {"3D 6A00 0C"}},
    {"ShiftF11", "\x1b[23;2~", {"57 0000 02"}},
    {"CtrlF12", "\x1b[24;5~", {"58 0000 04"}},
    {"AltShiftF12", "\x1b[24;4~", {"58 0000 0A"}},
    {"CtrlAltShiftF11", "\x1b[23;8~", {"57 0000 0E"}},
    {"LinuxF1", "\x1b[[A", {"3B 3B00 00"}},
    {"LinuxF5", "\x1b[[E", {"3F 3F00 00"}},
    {"AltF2ByEscPrefix", "\x1b\x1bOQ", {"3C 6900 08"}},
    {"OldSs3ShiftF1", "\x1bO2P", {"3B 5400 02"}},
};

TEST(KeyDecoder, FunctionKeys) {
  RunCases(kFunction, std::size(kFunction));
}

// A character without a key of its own gets scan 00 and its CP437 code as the word: C3 A9 is
// U+00E9, code 82. A complete but unknown sequence vanishes without harming the 'x' behind it. A
// sequence cut off by the time-out is not lost: two bytes become an Alt key, while a longer one is
// replayed as Esc and typed characters.
const DecodeCase kText[] = {
    {"Utf8EAcute", "\xc3\xa9", {"00 0082 00"}},
    {"Utf8Pound", "\xc2\xa3", {"00 009C 00"}},
    {"Utf8BoxCorner", "\xe2\x95\x94", {"00 00C9 00"}},
    {"Utf8WithoutCp437IsDropped", "\xe2\x82\xac", {}},
    {"Utf8ThenAscii", "\xc3\xbcx", {"00 0081 00", "2D 2D78 00"}},
    {"BrokenUtf8IsMetaShiftC", "\xc3x", {"2E 2E00 0A", "2D 2D78 00"}},
    {"UnknownSequenceDropped", "\x1b[99~x", {"2D 2D78 00"}},
    {"ControlByteBreaksASequence", "\x1b[1\r", {"1C 1C0D 00"}},
    {"PrivateReplyDropped", "\x1b[?1;2cx", {"2D 2D78 00"}},
    {"FocusReportDropped", "\x1b[Ix", {"2D 2D78 00"}},
    {"KeypadEnterInApplicationMode", "\x1bOM", {"1C 1C0D 00"}},
    {"AltBracketOnTimeOut", "\x1b[", {"1A 0000 08"}},
    {"AltShiftOOnTimeOut", "\x1bO", {"18 1800 0A"}},
    {"IncompleteCsiOnTimeOut", "\x1b[1;", {"01 011B 00", "1A 1A5B 00", "02 0231 00", "27 273B 00"}},
};

TEST(KeyDecoder, TextAndOddities) {
  RunCases(kText, std::size(kText));
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForTheRest) {
  KeyDecoder d;
  std::vector<PcKeyStroke> out;
  const uint8_t first[] = {0x1B, '[', '1'};
  d.Feed(first, sizeof first, &out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  const uint8_t rest[] = {';', '5', 'C'};
  // Together the two reads spell "\x1b[1;5C", Ctrl+Right.
  d.Feed(rest, sizeof rest, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].biosWord, 0x74E0);
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, LoneEscWaitsUntilFlush) {
  EXPECT_TRUE(Decode("\x1b", false).empty());
  KeyDecoder d;
  std::vector<PcKeyStroke> out;
  const uint8_t utf8Lead[] = {0xC3};
  // C3 could begin a two-byte character or be a meta key, so the decoder has to hold it until
  // another byte or the flush decides.
  d.Feed(utf8Lead, 1, &out);
  EXPECT_TRUE(out.empty());
  d.Flush(&out);
  ASSERT_EQ(out.size(), 1u);                        // a lead byte nothing followed is a meta key
  EXPECT_EQ(out[0].shift, kShiftAlt | kShiftLeft);  // C3 is meta + 'C'
}

TEST(KeyDecoder, OverlongGarbageDoesNotStall) {
  std::string junk = "\x1b[";
  junk += std::string(100, '1');
  // A decoder still collecting the sequence would take 'x' as its final byte, so seeing both
  // letters shows it had given up before the digits ended.
  junk += "xy";
  std::vector<std::string> got = Decode(junk);
  // With fewer than two strokes, size() - 2 below would wrap round to a huge index. How the digits
  // themselves come out is left open.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2], "2D 2D78 00");
  EXPECT_EQ(got.back(), "15 1579 00");
}

}  // namespace
