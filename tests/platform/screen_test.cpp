// Text dumps of the screen and the CP437 glyph table.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "platform/video.h"
#include "tests/support/pc_fixture.h"

namespace {

// CP437 80h-FFh as Python's cp437 codec decodes them, in UTF-8.
const char kHighHalfUtf8Hex[] =
    "c387c3bcc3a9c3a2c3a4c3a0c3a5c3a7c3aac3abc3a8c3afc3aec3acc384c385c389c3a6c386c3b4c3b6c3b2c3bb"
    "c3b9c3bfc396c39cc2a2c2a3c2a5e282a7c692c3a1c3adc3b3c3bac3b1c391c2aac2bac2bfe28c90c2acc2bdc2bc"
    "c2a1c2abc2bbe29691e29692e29693e29482e294a4e295a1e295a2e29596e29595e295a3e29591e29597e2959d"
    "e2959ce2959be29490e29494e294b4e294ace2949ce29480e294bce2959ee2959fe2959ae29594e295a9e295a6"
    "e295a0e29590e295ace295a7e295a8e295a4e295a5e29599e29598e29592e29593e295abe295aae29498e2948c"
    "e29688e29684e2968ce29690e29680ceb1c39fce93cf80cea3cf83c2b5cf84cea6ce98cea9ceb4e2889ecf86ceb5"
    "e288a9e289a1c2b1e289a5e289a4e28ca0e28ca1c3b7e28988c2b0e28899c2b7e2889ae281bfc2b2e296a0c2a0";

// Turns the hex digits into bytes and then the bytes into code points, so the expected values do
// not depend on the mapping under test. The input must be well-formed UTF-8, since continuation
// bytes are neither checked nor counted.
std::vector<char32_t> DecodeUtf8Hex(const char* hex) {
  std::string bytes;
  for (const char* p = hex; p[0] && p[1]; p += 2) {
    unsigned value = 0;
    std::from_chars(p, p + 2, value, 16);
    bytes += static_cast<char>(value);
  }
  std::vector<char32_t> out;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // Each continuation byte adds six bits. For E2 82 AC the lead leaves 2, then 2 << 6 | 02 is
    // 82, and 82 << 6 | 2C is 20AC.
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

TEST(Cp437, HighHalfMatchesTheCodepage) {
  std::vector<char32_t> want = DecodeUtf8Hex(kHighHalfUtf8Hex);
  // Must stop the test on failure, because the loop indexes want up to 127.
  ASSERT_EQ(want.size(), 128u);
  for (int i = 0; i < 128; ++i)
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(0x80 + i)), want[i]) << std::hex << 0x80 + i;
}

TEST(Cp437, ControlRangeShowsThePcGlyphs) {
  // The glyphs of the PC character generator for 01h-1Fh and 7Fh.
  const char32_t want[] = {0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8,
                           0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA,
                           0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191,
                           0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
  for (int i = 1; i < 0x20; ++i)
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(i)), want[i - 1]) << i;
  EXPECT_EQ(Cp437ToUnicode(0x7F), 0x2302u);
  // Code 00 shows as a blank, the same character as 20h.
  EXPECT_EQ(Cp437ToUnicode(0x00), 0x20u);
  for (int c = 0x20; c < 0x7F; ++c)
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(c)), static_cast<char32_t>(c));
}

TEST(Cp437, ReverseMapping) {
  for (int c = 1; c < 256; ++c) {
    // 00 and 20h both map to U+0020, so a round trip cannot return both; they are left out. Zero
    // is also the answer for a character with no code, as the last check shows.
    if (c == 0x20) continue;
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(c))), c) << c;
  }
  EXPECT_EQ(UnicodeToCp437(0x20AC), 0);  // the euro sign has no CP437 code
}

class ScreenTest : public PcTest {};

TEST_F(ScreenTest, TextDumpKeepsTrailingBlanksRowKeepsNone) {
  // Column 2, row 1, both counted from zero, while ScreenRow below counts from 1 and finds the
  // same line as row 2.
  BiosSetCursorPos(2, 1);
  BiosWriteCharAttr('Z', 0x1F, 2);
  std::string text = ScreenText(3);
  // A dumped row is 80 characters and a newline, so row 1 starts at offset 81.
  ASSERT_EQ(text.size(), 3u * 81);
  EXPECT_EQ(text.substr(81, 81), "  ZZ" + std::string(76, ' ') + "\n");
  EXPECT_EQ(ScreenRow(2), "  ZZ");
  std::string attrs = ScreenAttrs(2);
  // Attributes take two hex digits a cell, making a row 2 * 80 + 1 = 161 long. The ten digits
  // cover columns 0 to 4: two untouched cells, the two written with 1F, and one untouched.
  EXPECT_EQ(attrs.substr(161, 10), "07071F1F07");
  EXPECT_EQ(ScreenText().size(), 25u * 81);
}

TEST_F(ScreenTest, HeadlessRendererReportsItsHostRows) {
  HeadlessSetHostRows(43);
  EXPECT_EQ(HeadlessRenderer()->HostRows(), 43);
  // The renderer knows its row count beforehand; the value in pcVideo is checked only once Open
  // has run.
  HeadlessRenderer()->Open();
  EXPECT_EQ(pcVideo.hostMaxRows, 43);
}

}  // namespace
