// The bounded string operations.
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the bounded string operations by their exact results, mostly through tables whose row
// name is printed on failure. Sizes include the terminator, and where no size is given the length
// of the destination array is the bound. Positions in the cutting, deleting and inserting calls
// count from 1, while FindText answers with an offset from 0. The operations that edit in place
// get a fresh copy of the row's input through CopyBounded.
TEST(CopyBounded, Size62CopiesAtMost61Characters) {
  std::string longText(100, 'x');
  char out[80];
  // A known filler shows whether any byte past the size was touched.
  std::memset(out, '#', sizeof out);
  CopyBounded(out, longText.c_str(), 62);
  EXPECT_EQ(std::strlen(out), 61u);
  EXPECT_EQ(out[61], '\0');
  EXPECT_EQ(out[62], '#');  // nothing written past the size
}

TEST(CopyBounded, ShortTextCopiedWhole) {
  char out[10];
  CopyBounded(out, "abc");
  EXPECT_STREQ(out, "abc");
}

TEST(CopyBounded, SizeOneGivesEmptyText) {
  char out[4] = "zzz";
  // Size 1 has room for the terminator alone, so the old text is emptied, not left standing.
  CopyBounded(out, "abc", 1);
  EXPECT_STREQ(out, "");
}

// first counts from 1 and length is the most characters to take: 7 and 5 on HELLO WORLD give
// WORLD.
struct SubCase {
  const char* name;
  const char* in;
  int first;
  int length;
  const char* out;
};
const SubCase kSub[] = {
    {"FromStart", "HELLO WORLD", 1, 5, "HELLO"},      {"FromMiddle", "HELLO WORLD", 7, 5, "WORLD"},
    {"PastTheEndGivesTheRest", "HELLO", 4, 10, "LO"}, {"FirstBeyondTextIsEmpty", "HELLO", 9, 2, ""},
    {"ZeroLengthIsEmpty", "HELLO", 2, 0, ""},
};

TEST(SubText, Table) {
  for (const SubCase& c : kSub) {
    char out[32];
    SubText(out, c.in, c.first, c.length);
    EXPECT_STREQ(out, c.out) << c.name;
  }
}

TEST(SubText, BoundedByTheDestination) {
  char out[4];
  // Six characters are asked for, but four bytes hold three and the terminator.
  SubText(out, "ABCDEFGH", 2, 6);
  EXPECT_STREQ(out, "BCD");
}

struct DeleteCase {
  const char* name;
  const char* in;
  int position;
  int count;
  const char* out;
};
// Positions 0 and past the end change nothing, while a count that is too large stops at the end: 5
// and 10 on ABCDEF remove just E and F.
const DeleteCase kDelete[] = {
    {"Middle", "ABCDEF", 3, 2, "ABEF"},
    {"First", "ABCDEF", 1, 1, "BCDEF"},
    {"CountPastEnd", "ABCDEF", 5, 10, "ABCD"},
    {"PositionPastEndDoesNothing", "ABC", 7, 1, "ABC"},
    {"ZeroPositionDoesNothing", "ABC", 0, 1, "ABC"},
};

TEST(DeleteText, Table) {
  for (const DeleteCase& c : kDelete) {
    char text[32];
    CopyBounded(text, c.in);
    DeleteText(text, c.position, c.count);
    EXPECT_STREQ(text, c.out) << c.name;
  }
}

struct InsertCase {
  const char* name;
  const char* in;
  const char* insertion;
  int position;
  const char* out;
};
// The insertion goes before the character at the position; a position past the end appends.
const InsertCase kInsert[] = {
    {"BeforeFirst", "WORLD", "HELLO ", 1, "HELLO WORLD"},
    {"Middle", "ACD", "B", 2, "ABCD"},
    {"PastEndAppends", "AB", "CD", 9, "ABCD"},
};

TEST(InsertText, Table) {
  for (const InsertCase& c : kInsert) {
    char text[32];
    CopyBounded(text, c.in);
    InsertText(text, c.insertion, c.position);
    EXPECT_STREQ(text, c.out) << c.name;
  }
}

TEST(InsertText, CutAtTheArraySize) {
  char text[8] = "ABCDEF";
  // The full result AXYZBCDEF has nine characters and seven fit, so the end of the old text is
  // lost and the insertion stays whole.
  InsertText(text, "XYZ", 2);
  EXPECT_STREQ(text, "AXYZBCD");
}

TEST(InsertText, CutAt510Characters) {
  static char text[1024];
  std::string start(500, 'a');
  CopyBounded(text, start.c_str());
  // 500 and 50 make 550 characters, which the array could hold; InsertText has its own limit of
  // 510 besides the array size.
  InsertText(text, std::string(50, 'b').c_str(), 1);
  EXPECT_EQ(std::strlen(text), 510u);
  EXPECT_EQ(text[0], 'b');
}

// The pattern comes before the text in the call. LD in WORLD is at offset 3, and -1 means absent.
struct FindCase {
  const char* name;
  const char* pattern;
  const char* text;
  int result;
};
const FindCase kFind[] = {
    {"Found", "LD", "WORLD", 3},
    {"AtStart", "WO", "WORLD", 0},
    {"Absent", "XY", "WORLD", -1},
    {"EmptyPatternIsZero", "", "WORLD", 0},
    {"LongerThanText", "WORLDS", "WORLD", -1},
};

TEST(FindText, Table) {
  for (const FindCase& c : kFind) EXPECT_EQ(FindText(c.pattern, c.text), c.result) << c.name;
}

TEST(PadRight, AppendsBlanksToTheWidth) {
  char text[16] = "AB";
  PadRight(text, 5);
  EXPECT_STREQ(text, "AB   ");
}

TEST(PadRight, TerminatesAtTheWidth) {
  char text[16] = "ABCDEFG";
  PadRight(text, 3);
  EXPECT_STREQ(text, "ABC");
}

TEST(PadRight, WidthBeyondTheArrayStopsAtItsEnd) {
  char text[6] = "A";
  // Six bytes take the A, four blanks and the terminator, whatever width is asked for.
  PadRight(text, 40);
  EXPECT_STREQ(text, "A    ");
}

struct TrimCase {
  const char* name;
  const char* in;
  const char* out;
};
const TrimCase kTrim[] = {
    {"BothEnds", "  AB C  ", "AB C"},
    {"AllBlanks", "    ", ""},
    {"Nothing", "ABC", "ABC"},
};

TEST(Trim, Table) {
  for (const TrimCase& c : kTrim) {
    char text[32];
    CopyBounded(text, c.in);
    Trim(text);
    EXPECT_STREQ(text, c.out) << c.name;
  }
}

struct PathCase {
  const char* name;
  const char* in;
  const char* path;
  const char* hostPath;
};
// Both functions drop outer blanks and a trailing backslash and give a lone drive letter its
// colon. They differ in that NormalizePath makes capitals and keeps a trailing slash, while
// NormalizeHostPath keeps the case and drops the slash unless it is the whole path.
const PathCase kPaths[] = {
    {"TrailingBackslashAndBlanks", "  c:\\kx\\  ", "C:\\KX", "c:\\kx"},
    {"DriveLetterGetsColon", "C", "C:", "C:"},
    {"LowerDriveLetter", " d ", "D:", "d:"},
    {"HostPathKeepsCase", "/home/Kx/", "/HOME/KX/", "/home/Kx"},
    {"RootStays", "/", "/", "/"},
};

TEST(NormalizePath, Table) {
  for (const PathCase& c : kPaths) {
    char upper[64], host[64];
    CopyBounded(upper, c.in);
    CopyBounded(host, c.in);
    NormalizePath(upper);
    NormalizeHostPath(host);
    EXPECT_STREQ(upper, c.path) << c.name;
    EXPECT_STREQ(host, c.hostPath) << c.name;
  }
}

TEST(FormatText, CutAtTheBufferSize) {
  char out[8];
  // The result is the length stored, 7, not the 11 characters that the whole text would need, as
  // snprintf would answer.
  int n = FormatText(out, sizeof out, "%s-%d", "ABCDEFGH", 42);
  EXPECT_STREQ(out, "ABCDEFG");
  EXPECT_EQ(n, 7);
}

TEST(AppendText, AddsAtTheEndWithinTheBuffer) {
  char out[10] = "AB";
  // The size is that of the whole buffer, not of the room left: two characters are there already,
  // so seven of the eight new ones fit.
  AppendText(out, sizeof out, "%d%s", 123, "XYZWV");
  EXPECT_STREQ(out, "AB123XYZW");
}

}  // namespace
