// The screen text file "KX.WIN": up to ten numbered texts ("sections") read at start-up — the
// help page (0), the colour chart (2), the directory-creation message (3), the field labels of
// the receive (4) and send (5) windows, the protocol names (6: 15 characters a slot) and the
// protocol menu lines (7: 23 characters a slot). Each section carries a 16-bit check value;
// a missing file or a section that fails its check (or is too long, or a protocol table too
// short for its slots) stops start-up with exit status 1.
//
// File format: a header line "@S" with the section number from column 3 and four hexadecimal
// digits of the check value in columns 8 to 11 (0-based); the body lines up to the next line
// starting with "@", which ends the section and is consumed. In the body ";" starts a comment
// (";O" and ";R" lines give body text from column 2), the quotation mark is dropped, and a
// backslash escapes: \n CR LF, \r CR, \a BEL, \0 NUL, anything else itself. Line ends add
// nothing. The check is a bitwise CRC-16 (polynomial 0x1021, bits shifted in at the low end)
// of the decoded bytes (the CR of a \n left out) from kScreenTextCrcSeed, followed by two zero
// bytes, XORed with kScreenTextCrcXor.
//
// State: the section table, owned here; ScreenTextFree empties it (shutdown, tests).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kScreenSections = 10;
constexpr size_t kScreenSectionBuffer = 8192;  // the decoded text and its terminator
constexpr int kScreenLineMax = 251;            // characters of a file line read at once
constexpr uint16_t kScreenTextCrcSeed = 0x4B58;
constexpr uint16_t kScreenTextCrcXor = 0x1600;

constexpr int kProtocolSlots = 28;      // slots "A" to "\\"
constexpr int kProtocolNameWidth = 15;  // section 6: one name per slot
constexpr int kProtocolMenuWidth = 23;  // section 7: marker byte and 22 characters per slot

// Section numbers.
constexpr int kSectionHelp = 0, kSectionColours = 2, kSectionDirCreate = 3,
              kSectionReceiveFields = 4, kSectionSendFields = 5, kSectionProtocolNames = 6,
              kSectionProtocolMenu = 7;

// The section table: nullptr or the section's decoded text (zero-terminated).
extern char* ScreenSections[kScreenSections];
// Decoded length of each loaded section (the text may contain NUL bytes from "\0").
extern size_t ScreenSectionLength[kScreenSections];

// One step of the check: shifts the byte's bits into the register, most significant first.
uint16_t ScreenTextCrcByte(uint16_t reg, uint8_t byte);
// The end of the check: two zero bytes through the register, then the XOR constant.
uint16_t ScreenTextCrcFinish(uint16_t reg, uint16_t xorValue);

// Result of reading the file.
enum ScreenTextResult { kScreenTextOk = 0, kScreenTextMissing = -1, kScreenTextBad = -2 };
// Reads the file at path into the section table (the table is emptied first). kScreenTextBad
// when a section fails its check, is longer than the buffer, or sections 6 and 7 are missing
// or shorter than the protocol slots; the sections read are kept either way.
ScreenTextResult ScreenTextReadFile(const char* path);
// Start-up step: finds "KX.WIN" (the program directory, then the installed data directory,
// then the source tree's data directory) and reads it; prints "ERROR cannot find the KX.WIN
// file!" or "ERROR while reading KX.WIN file!" and ends the program with status 1 on failure.
void ScreenTextLoad();
// Frees every section (the table entries become nullptr).
void ScreenTextFree();
// Prints a section at the cursor of the active window; nothing for a section not loaded.
void ShowScreenText(int section);
// The 15-character protocol name and the 23-character menu line of slot 0..27 (not
// terminated; writable, for the external protocols' entries), or nullptr when not loaded.
char* ProtocolNameSlot(int slot);
char* ProtocolMenuSlot(int slot);
// Rebuilds the entries of external protocol `external` (0..15, slots "M" to "\\") from
// Settings.externalProtocols: when used, the menu line gets its marker blank, the menu
// character at position 3 and the name at positions 8 to 22, and the name table the name in
// capitals; when not used, the menu line is marked "x". Nothing while KX.WIN is not loaded.
void ScreenTextProtocolSlot(int external, bool used);
