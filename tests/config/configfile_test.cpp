// KX.CNF: the writer's exact image, reading it back, the reader's rules and the file handling.
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/config/config_fixture.h"

namespace {

// The file the built-in defaults give, listed by hand from the key table (colour display,
// program directory "PD" for the three paths that default to it).
std::string DefaultImage(const std::string& dir) {
  // Each line is a two-character key, an equals sign and the value, ended by CR and LF. The order
  // counts, because the tests compare the whole file byte for byte.
  std::string s =
      "CM=1\r\nST=1\r\nDA=8\r\nPA=0\r\nSR=FALSE\r\nBA=1200\r\nLB=300\r\nMH=300\r\nMB=19200\r\n"
      "CS=FALSE\r\nRS=FALSE\r\nCL=16\r\n"
      "P0=\r\nP1=\r\nP2=\r\nP3=\r\nP4=\r\nP5=\r\nP6=\r\nP7=\r\n"
      "S2=\r\nS3=\r\nS4=\r\nS5=\r\nS6=\r\nS7=\r\nS8=\r\nS9=\r\nS1=\r\n"
      "PR=ATDT\r\nHU=~+++~ATH|\r\nPF=\r\nP+=\r\nP*=\r\nP!=\r\nP?=\r\nP&=\r\nPO=|~\r\n"
      "MI=AT V1 Q0 E0 X1 S0=0 S2=43|\r\nSY=\r\nSN=\r\nRT=90\r\n"
      "HY=ATH0|\r\nHN=ATH1|\r\nFC=FALSE\r\nAR=TRUE\r\nCT=60\r\nDP=" +
      dir +
      "\r\nTP=\r\nUP=\r\nSP=\r\n"
      "LN=0\r\nLD=\r\nLR=\r\n"
      "E0=J,N,N,N,JM,Jmodem\r\nE1=K,Y,N,N,KR,Kermit\r\nE2=Z,Y,N,N,ZM,Zmodem\r\n"
      "E3=I,Y,Y,Y,BI,BiModem\r\n";
  // The slot letters skip D, because the key ED belongs to the ASCII line delay. With the four
  // named protocols these twelve make sixteen, each unused one written as blanks between its
  // commas.
  for (const char* slot : {"4", "5", "6", "7", "8", "9", "A", "B", "C", "E", "F", "G"})
    s += std::string("E") + slot + "= , , , ,  ,\r\n";
  s += "LF=FALSE\r\nLO=" + dir + "\r\nTL=1000\r\nBL=250\r\nCP=" + dir +
       "\r\nXO=17\r\nXF=19\r\nVT=FALSE\r\n"
       "EW=FALSE\r\nWN=FALSE\r\nSO=FALSE\r\nBK=TRUE\r\nLS=FALSE\r\n"
       "FG=7\r\nBG=0\r\nCC=;\r\nMX=8\r\nPC=\r\nEL=CR\r\nBP=FALSE\r\nWF=2\r\nWB=0\r\nWR=1\r\n"
       "WS=0\r\nWU=14\r\nWV=4\r\nDU=11\r\nDV=0\r\nCR=11\r\nCF=2\r\nHF=14\r\nHB=0\r\n"
       "OF=6\r\nOB=0\r\nTF=3\r\nTB=6\r\nLG=FALSE\r\nAD=0\r\nAE=FALSE\r\nMD=0\r\nED=0\r\nPD=KX\r\n"
       "DM=FAST\r\nFD=FALSE\r\n"
       "MM=TRUE\r\n"
       "LP=60\r\nKY=KX\r\nBS=FALSE\r\nAW=TRUE\r\nCK=TRUE\r\nSB=0\r\nAS=ATA|\r\nPG=FALSE\r\n"
       "EQ=\r\n"
       "RC=0,0,OK\r\nRC=1,1,CONNECT\r\nRC=2,2,RING\r\nRC=3,3,NO CARRIER\r\nRC=4,4,ERROR\r\n"
       "RC=5,5,CONNECT 1200\r\nRC=6,6,NO DIAL TONE\r\nRC=7,7,BUSY\r\nRC=8,8,NO ANSWER\r\n"
       "RC=9,9,CONNECT 4800\r\nRC=10,10,CONNECT 2400\r\nRC=11,11,RINGING\r\nRC=12,12,VOICE\r\n"
       "RC=13,13,CONNECT 9600\r\nRC=14,14,CONNECT 4800/ARQ\r\nRC=15,15,CONNECT 1200/ARQ\r\n"
       "RC=16,16,CONNECT 2400/ARQ\r\nRC=17,17,CONNECT 9600/ARQ\r\nRC=18,18,CONNECT 19200/ARQ\r\n";
  return s;
}

// Every field given a value unlike its default.
void FillEveryField() {
  SettingsRecord& s = Settings;
  // The values have to be ones that the reader stores unchanged, such as a port from 1 to 4, 7 or
  // 8 data bits and a parity inside its table. Otherwise the record read back would differ
  // although nothing was lost.
  s.comPort = 3;
  s.stopBits = 2;
  s.dataBits = 7;
  s.parity = 2;
  s.defaultBaud = 9600;
  s.minBaud = 2400;
  s.maxBaud = 38400;
  CopyBounded(s.ctsFlow, "TRUE");
  CopyBounded(s.rtsFlow, "TRUE");
  CopyBounded(s.fixedDteRate, "TRUE");
  CopyBounded(s.stripEighthBit, "TRUE");
  s.xonChar = 11;
  s.xoffChar = 13;
  s.breakMs = 500;
  CopyBounded(s.modemInit, "ATZ|~AT&F E0 M1 L2 S0=0 S7=45 S11=55 X4|");
  CopyBounded(s.dialPrefix, "ATDP");
  CopyBounded(s.dialSuffix, "~|");
  CopyBounded(s.hangupString, "ATH0|");
  CopyBounded(s.onHookString, "ATH|");
  CopyBounded(s.offHookString, "ATH9|");
  CopyBounded(s.speakerOn, "ATM1|");
  CopyBounded(s.speakerOff, "ATM0|");
  CopyBounded(s.answerString, "ATA0|");
  s.tildeDelayMs = 333;
  // The comma inside the value checks that the reader keeps the whole text after the equals sign.
  for (int i = 0; i < kDialIndicatorCount; ++i) FormatText(s.dialIndicator[i], 31, "ind%d,x", i);
  // The stored text starts with its own number because the file line carries another in front:
  // entry 5 is written as RC=5,5,WORD 5|ALT, and the reader stores what follows the first comma.
  for (int i = 0; i < kResultCodeCount; ++i)
    FormatText(s.resultCodes[i], 54, "%d,WORD %d|ALT", i, i);
  for (int i = 0; i < kFormatCommandCount; ++i) FormatText(s.formatCommand[i], 16, "fmt%d", i);
  for (int i = 0; i < kSpeedCommandCount; ++i) FormatText(s.speedCommand[i], 16, "spd%d", i);
  s.redialSeconds = 45;
  s.carrierTimeout = 30;
  CopyBounded(s.autoRedialOnBusy, "FALSE");
  CopyBounded(s.carrierForced, "TRUE");
  CopyBounded(s.directoryName, "HOME");
  // This text also decides the derived emulation number, which the round-trip test expects to be
  // 2.
  CopyBounded(s.emulation, "VT52");
  CopyBounded(s.autoLinefeed, "TRUE");
  CopyBounded(s.autoWrap, "FALSE");
  CopyBounded(s.swapBackspace, "TRUE");
  // Forty characters, just within the 41 that the reader keeps of this value.
  CopyBounded(s.enqAnswerBack, "answer back text, forty characters long!");
  CopyBounded(s.playMusic, "FALSE");
  s.captureKb = 64;
  CopyBounded(s.keepLog, "TRUE");
  s.blankMinutes = 5;
  CopyBounded(s.biosVideo, "MIXED");
  CopyBounded(s.biosKeyboard, "FALSE");
  CopyBounded(s.tallScreen, "TRUE");
  CopyBounded(s.explodingWindows, "TRUE");
  CopyBounded(s.stopWindowWhistle, "TRUE");
  int16_t* colours[] = {
      &s.onlineFg, &s.onlineBg, &s.windowFg,    &s.windowBg,    &s.frameFg,      &s.frameBg,
      &s.titleFg,  &s.titleBg,  &s.dirHiliteFg, &s.dirHiliteBg, &s.chatRemoteFg, &s.chatLocalFg,
      &s.hiliteFg, &s.hiliteBg, &s.loliteFg,    &s.loliteBg,    &s.statusFg,     &s.statusBg};
  int16_t c = 1;
  // The 18 fields get 1 to 15, then 0, 1 and 2. Fields next to each other in the list differ, so
  // two colour keys exchanged between foreground and background show up.
  for (int16_t* colour : colours) *colour = c++ % 16;
  CopyBounded(s.pacingChar, ">");
  CopyBounded(s.asciiEolMode, "CRLF");
  s.asciiLineDelayMs = 100;
  s.asciiCharDelayMs = 7;
  CopyBounded(s.asciiLocalEcho, "TRUE");
  CopyBounded(s.padEmptyLines, "TRUE");
  s.macroCharDelayMs = 20;
  s.macroCommentChar = '#';
  CopyBounded(s.macroFileName, "OTHER");
  s.xmodemBuffers = 32;
  CopyBounded(s.dmaMode, "SLOW");
  CopyBounded(s.checkDiskSpace, "FALSE");
  for (int i = 0; i < kExternalProtocolCount; ++i) {
    ExternalProtocol& p = s.externalProtocols[i];
    // The menu letters run from A to P, one for each slot, so a slot read into the wrong place is
    // noticed.
    p.menuChar = char('A' + i);
    p.batchXfer = 'Y';
    p.twoWay = i % 2 ? 'Y' : 'N';
    p.overlay = 'N';
    // Size 3 is two characters and the terminator: AZ for the first slot, BY for the second.
    FormatText(p.batCode, 3, "%c%c", 'A' + i, 'Z' - i);
    // The name is 14 characters long, the most that fits in 15 bytes, so a column lost at either
    // end would show.
    FormatText(p.name, 15, "Protocol-%02d_xy", i);
  }
  CopyBounded(s.directoryPath, "/dir/phone");
  CopyBounded(s.uploadPath, "/up");
  CopyBounded(s.downloadPath, "/down");
  CopyBounded(s.scriptPath, "/scripts");
  CopyBounded(s.capturePath, "/cap");
  CopyBounded(s.logPath, "/logs");
  s.pidNumber = 4;
  // Eight characters, within the nine that the reader keeps of this name.
  CopyBounded(s.pidName, "STATION4");
  CopyBounded(s.lanPath, "/lan/share");
  s.linesPerPage = 66;
  CopyBounded(s.paginatePrinter, "TRUE");
}

// Field-by-field comparison of two records (every field of the record is listed).
void ExpectSameSettings(const SettingsRecord& a, const SettingsRecord& b) {
// The field's own source text goes into the failure message. EXPECT lets the comparison go on, so
// one run lists all the fields that differ. A field added to the record needs a line here and a
// value in FillEveryField, or the round trip does not cover it.
#define SAME_INT(f) EXPECT_EQ(a.f, b.f) << #f
// Compares the characters, since the texts are arrays and plain equality would compare their
// addresses.
#define SAME_TEXT(f) EXPECT_STREQ(a.f, b.f) << #f
  SAME_INT(comPort);
  SAME_INT(stopBits);
  SAME_INT(dataBits);
  SAME_INT(parity);
  SAME_INT(defaultBaud);
  SAME_INT(minBaud);
  SAME_INT(maxBaud);
  SAME_TEXT(ctsFlow);
  SAME_TEXT(rtsFlow);
  SAME_TEXT(fixedDteRate);
  SAME_TEXT(stripEighthBit);
  SAME_INT(xonChar);
  SAME_INT(xoffChar);
  SAME_INT(breakMs);
  SAME_TEXT(modemInit);
  SAME_TEXT(dialPrefix);
  SAME_TEXT(dialSuffix);
  SAME_TEXT(hangupString);
  SAME_TEXT(onHookString);
  SAME_TEXT(offHookString);
  SAME_TEXT(speakerOn);
  SAME_TEXT(speakerOff);
  SAME_TEXT(answerString);
  SAME_INT(tildeDelayMs);
  for (int i = 0; i < kDialIndicatorCount; ++i) SAME_TEXT(dialIndicator[i]);
  for (int i = 0; i < kResultCodeCount; ++i) SAME_TEXT(resultCodes[i]);
  for (int i = 0; i < kFormatCommandCount; ++i) SAME_TEXT(formatCommand[i]);
  for (int i = 0; i < kSpeedCommandCount; ++i) SAME_TEXT(speedCommand[i]);
  SAME_INT(redialSeconds);
  SAME_INT(carrierTimeout);
  SAME_TEXT(autoRedialOnBusy);
  SAME_TEXT(carrierForced);
  SAME_TEXT(directoryName);
  SAME_TEXT(emulation);
  SAME_TEXT(autoLinefeed);
  SAME_TEXT(autoWrap);
  SAME_TEXT(swapBackspace);
  SAME_TEXT(enqAnswerBack);
  SAME_TEXT(playMusic);
  SAME_INT(captureKb);
  SAME_TEXT(keepLog);
  SAME_INT(blankMinutes);
  SAME_TEXT(biosVideo);
  SAME_TEXT(biosKeyboard);
  SAME_TEXT(tallScreen);
  SAME_TEXT(explodingWindows);
  SAME_TEXT(stopWindowWhistle);
  SAME_INT(onlineFg);
  SAME_INT(onlineBg);
  SAME_INT(windowFg);
  SAME_INT(windowBg);
  SAME_INT(frameFg);
  SAME_INT(frameBg);
  SAME_INT(titleFg);
  SAME_INT(titleBg);
  SAME_INT(dirHiliteFg);
  SAME_INT(dirHiliteBg);
  SAME_INT(chatRemoteFg);
  SAME_INT(chatLocalFg);
  SAME_INT(hiliteFg);
  SAME_INT(hiliteBg);
  SAME_INT(loliteFg);
  SAME_INT(loliteBg);
  SAME_INT(statusFg);
  SAME_INT(statusBg);
  SAME_TEXT(pacingChar);
  SAME_TEXT(asciiEolMode);
  SAME_INT(asciiLineDelayMs);
  SAME_INT(asciiCharDelayMs);
  SAME_TEXT(asciiLocalEcho);
  SAME_TEXT(padEmptyLines);
  SAME_INT(macroCharDelayMs);
  SAME_INT(macroCommentChar);
  SAME_TEXT(macroFileName);
  SAME_INT(xmodemBuffers);
  SAME_TEXT(dmaMode);
  SAME_TEXT(checkDiskSpace);
  // The four single letters of a slot compare as numbers, the code and the name as texts.
  for (int i = 0; i < kExternalProtocolCount; ++i) {
    SAME_INT(externalProtocols[i].menuChar);
    SAME_INT(externalProtocols[i].batchXfer);
    SAME_INT(externalProtocols[i].twoWay);
    SAME_INT(externalProtocols[i].overlay);
    SAME_TEXT(externalProtocols[i].batCode);
    SAME_TEXT(externalProtocols[i].name);
  }
  SAME_TEXT(directoryPath);
  SAME_TEXT(uploadPath);
  SAME_TEXT(downloadPath);
  SAME_TEXT(scriptPath);
  SAME_TEXT(capturePath);
  SAME_TEXT(logPath);
  SAME_INT(pidNumber);
  SAME_TEXT(pidName);
  SAME_TEXT(lanPath);
  SAME_INT(linesPerPage);
  SAME_TEXT(paginatePrinter);
#undef SAME_INT
#undef SAME_TEXT
}

// Adds the path of KX.CNF to the configuration fixture. That fixture has made the temporary
// directory the program directory, so a bare name given to ConfigRead is found there.
class ConfigFileTest : public ConfigTest {
 protected:
  std::string CnfPath() { return TempPath("KX.CNF"); }
  // Reads a file of the given contents into defaults, then normalises when asked.
  void ReadText(const std::string& contents, bool normalise) {
    WriteTempFile("KX.CNF", contents);
    // A failure here leaves only this helper, not the test that called it.
    ASSERT_EQ(ConfigRead("KX.CNF"), 0);
    // Reading and repairing are separate steps. Some rules hold as soon as a line is read, others
    // only after ConfigNormalise, and the flag lets a case tell which.
    if (normalise) ConfigNormalise();
  }
};

TEST_F(ConfigFileTest, DefaultsWriteTheListedImage) {
  // 3 is the colour text mode. The call also fills the paths that default to the program
  // directory, so that directory has to be set before it.
  SettingsMachineDefaults(3);
  ASSERT_EQ(ConfigWrite(), 0);
  EXPECT_EQ(ReadFile(CnfPath()), DefaultImage(TempDir()));
}

TEST_F(ConfigFileTest, MissingFileIsCreatedFromTheCurrentValues) {
  SettingsMachineDefaults(3);
  // Changed after the defaults are in place, so the file created below must come from the current
  // values and not from the built-in ones.
  Settings.comPort = 2;
  // The missing file is no failure: the call writes one and returns 0.
  ASSERT_EQ(ConfigRead("KX.CNF"), 0);
  std::string expected = DefaultImage(TempDir());
  // The image begins with CM=1, so replacing four characters changes the port alone.
  expected.replace(0, 4, "CM=2");
  EXPECT_EQ(ReadFile(CnfPath()), expected);
  EXPECT_EQ(Screen().find("ERROR"), std::string::npos) << "a missing file gives no message";
}

TEST_F(ConfigFileTest, MonochromeDisplayTakesTheMonoColours) {
  // 7 is the monochrome text mode.
  SettingsMachineDefaults(7);
  // The order is that of the list below, foreground and background in turn except for the two chat
  // colours.
  const int16_t expected[] = {15, 0, 7, 0, 0, 7, 0, 7, 11, 2, 15, 0, 7, 0, 0, 7};
  const int16_t actual[] = {
      Settings.windowFg,     Settings.windowBg,    Settings.frameFg,     Settings.frameBg,
      Settings.titleFg,      Settings.titleBg,     Settings.dirHiliteFg, Settings.dirHiliteBg,
      Settings.chatRemoteFg, Settings.chatLocalFg, Settings.hiliteFg,    Settings.hiliteBg,
      Settings.loliteFg,     Settings.loliteBg,    Settings.statusFg,    Settings.statusBg};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(actual[i], expected[i]) << "colour " << i;
  // The online foreground is the same 7 that the colour defaults give.
  EXPECT_EQ(Settings.onlineFg, 7);
  EXPECT_STREQ(Settings.directoryPath, TempDir().c_str());
}

TEST_F(ConfigFileTest, WritingAndReadingBackReproducesEveryField) {
  FillEveryField();
  // A copy, because writing, resetting and reading all work on the one global record.
  const SettingsRecord written = Settings;
  ASSERT_EQ(ConfigWrite(), 0);
  // Without this the old values would still be in place, and a key that the reader ignores would
  // pass.
  SettingsReset();
  ASSERT_EQ(ConfigRead("KX.CNF"), 0);
  ExpectSameSettings(Settings, written);
  // Derived values are outside the record, so the comparison does not reach them. The reader has
  // to work this one out from the text VT52.
  EXPECT_EQ(SettingsDerivedValues.emulation, 2);
}

TEST_F(ConfigFileTest, AnotherFileBecomesTheCurrentName) {
  WriteTempFile("OTHER.CNF", "CM=4\r\n");
  ASSERT_EQ(ConfigRead("OTHER.CNF"), 0);
  EXPECT_EQ(Settings.comPort, 4);
  // Reading makes the name the current one, and ConfigWrite, which takes no name, writes to it.
  EXPECT_STREQ(ConfigFileName, "OTHER.CNF");
  Settings.comPort = 2;
  ASSERT_EQ(ConfigWrite(), 0);
  EXPECT_EQ(ReadFile(TempPath("OTHER.CNF")).substr(0, 6), "CM=2\r\n");
  // -1 says that no such file exists, so the write went to the other name alone.
  EXPECT_EQ(DosGetAttributes(CnfPath().c_str()), -1) << "KX.CNF itself is not touched";
  EXPECT_EQ(ReadFile(CnfPath()), "");
}

// One rule of the reader: the file's contents, whether to normalise after reading, and a check
// that looks at the global settings. The name also becomes part of the test's name.
struct ReadCase {
  const char* name;
  std::string file;
  bool normalise;
  std::function<void()> check;
};

// Each case starts from fresh defaults, so its file needs only the lines that matter. The line CM
// = 3 shows how they combine: the key is CM, the blank after it is dropped as the third character,
// the value left is "= 3", its number is 0 because it starts with no digit, and a port outside 1
// to 4 becomes 1.
const ReadCase kReadCases[] = {
    {"OnlyCmGivesEveryOtherDefault", "CM=2\r\n", false,
     [] {
       // A new record carries the built-in defaults, so every field but the port must be as if no
       // file had been read.
       SettingsRecord expected{};
       expected.comPort = 2;
       ExpectSameSettings(Settings, expected);
     }},
    {"KeyIsCaseInsensitive", "cm=3\r\n", false, [] { EXPECT_EQ(Settings.comPort, 3); }},
    {"ThirdCharacterIsDroppedWhateverItIs", "CM = 3\r\n", true,
     [] { EXPECT_EQ(Settings.comPort, 1); }},
    {"ValuesKeepTheirCase", "PR=atdp\r\n", false,
     [] { EXPECT_STREQ(Settings.dialPrefix, "atdp"); }},
    {"RateNineteenMeans19200", "BA=19\r\n", true, [] { EXPECT_EQ(Settings.defaultBaud, 19200); }},
    // A number too large for 32 bits is the largest, never its low bits (99999999999 would
    // read as 1215752191, shown as if it were a rate); normalising repairs it.
    {"NumberTooLargeReadsAsTheLargestNotItsLowBits", "MB=99999999999\r\nLB=-99999999999\r\n", false,
     [] {
       EXPECT_EQ(Settings.maxBaud, INT32_MAX);
       // The limit works the same way downwards: a number too small becomes the smallest one.
       EXPECT_EQ(Settings.minBaud, INT32_MIN);
     }},
    {"NumberTooLargeIsRepairedByNormalising", "MB=99999999999\r\n", true,
     [] { EXPECT_EQ(Settings.maxBaud, Settings.defaultBaud); }},
    {"Rate600FallsBackTo1200", "BA=600\r\n", true, [] { EXPECT_EQ(Settings.defaultBaud, 1200); }},
    {"Rate57600LowestFallsBackToDefault", "BA=2400\r\nLB=57600\r\n", true,
     [] { EXPECT_EQ(Settings.minBaud, 2400); }},
    {"CaptureBelow8Becomes8", "CL=4\r\n", true, [] { EXPECT_EQ(Settings.captureKb, 8); }},
    {"CaptureAbove256Becomes256", "CL=1000\r\n", true, [] { EXPECT_EQ(Settings.captureKb, 256); }},
    {"BuffersAbove255Become255", "MX=300\r\n", true,
     [] { EXPECT_EQ(Settings.xmodemBuffers, 255); }},
    {"BuffersBelow4Become4", "MX=2\r\n", true, [] { EXPECT_EQ(Settings.xmodemBuffers, 4); }},
    {"BuffersAreSafeAsSoonAsRead", "MX=-5\r\n", false,
     [] { EXPECT_EQ(Settings.xmodemBuffers, 4); }},
    {"ResultLineStoresTextAfterTheFirstComma", "RC=5,5,CONNECT 1200|CARRIER\r\n", false,
     [] { EXPECT_STREQ(Settings.resultCodes[5], "5,CONNECT 1200|CARRIER"); }},
    {"ResultCode19IsIgnored", "RC=19,19,FOO\r\n", false,
     [] { EXPECT_STREQ(Settings.resultCodes[18], "18,CONNECT 19200/ARQ"); }},
    {"ResultWithoutCommaIsIgnored", "RC=5\r\n", false,
     [] { EXPECT_STREQ(Settings.resultCodes[5], "5,CONNECT 1200"); }},
    {"ResultTextIsCutTo52", "RC=1," + std::string(60, 'W') + "\r\n", false,
     [] { EXPECT_EQ(std::strlen(Settings.resultCodes[1]), 52u); }},
    {"EdIsTheAsciiLineDelayNotASlot", "ED=100\r\n", false,
     [] {
       EXPECT_EQ(Settings.asciiLineDelayMs, 100);
       // The first four slots have built-in protocols; the check starts at 4, where a slot still
       // holding its blank proves that ED was not taken for one.
       for (int i = 4; i < kExternalProtocolCount; ++i)
         EXPECT_EQ(Settings.externalProtocols[i].menuChar, ' ');
     }},
    {"ProtocolLineTakesFixedColumns", "EB=x,y,n,y,ab,My Proto!Long name here\r\n", false,
     [] {
       // B is slot 11, counting on from 9 with A as 10. The value is cut by column: single letters
       // at 0, 2, 4 and 6, the code at 8 and 9, and the name from 11 on, of which 14 characters
       // are kept.
       const ExternalProtocol& p = Settings.externalProtocols[11];
       EXPECT_EQ(p.menuChar, 'x');
       EXPECT_EQ(p.batchXfer, 'y');
       EXPECT_EQ(p.twoWay, 'n');
       EXPECT_EQ(p.overlay, 'y');
       EXPECT_STREQ(p.batCode, "ab");
       EXPECT_STREQ(p.name, "My Proto!Long ");
     }},
    {"ProtocolLineIsCleanedByNormalise", "EB=x,y,n,y,a,My Proto!\r\n", true,
     [] {
       const ExternalProtocol& p = Settings.externalProtocols[11];
       EXPECT_EQ(p.menuChar, 'X');
       EXPECT_EQ(p.batchXfer, 'Y');
       EXPECT_EQ(p.overlay, 'Y');
       // The code has one letter here, so the fixed columns slip by one: the code takes "a," and
       // the M falls in the column of the comma. Normalising makes letters of the code capital and
       // turns the comma, the blank and the exclamation mark into underscores, which gives A_ and
       // y_Proto_.
       EXPECT_STREQ(p.batCode, "A_");
       EXPECT_STREQ(p.name, "y_Proto_");
     }},
    {"ProtocolWithoutLetterIsCleared", "E0=*,Y,Y,Y,JM,Jmodem\r\n", true,
     [] {
       // A menu character that is no letter empties the whole slot, however good the rest is. The
       // result has the same blanks as an unused slot.
       const ExternalProtocol& p = Settings.externalProtocols[0];
       EXPECT_EQ(p.menuChar, ' ');
       EXPECT_EQ(p.batchXfer, ' ');
       EXPECT_EQ(p.twoWay, ' ');
       EXPECT_EQ(p.overlay, ' ');
       EXPECT_STREQ(p.batCode, "  ");
       EXPECT_STREQ(p.name, "");
     }},
    {"Vt52SelectsVt52", "VT=vt52\r\n", false,
     [] { EXPECT_EQ(SettingsDerivedValues.emulation, 2); }},
    {"Number52SelectsVt52", "VT= 52 \r\n", false,
     [] { EXPECT_EQ(SettingsDerivedValues.emulation, 2); }},
    {"TrueSelectsVt100", "VT=TRUE\r\n", false,
     [] { EXPECT_EQ(SettingsDerivedValues.emulation, 1); }},
    {"Number100SelectsVt100", "VT=100\r\n", false,
     [] { EXPECT_EQ(SettingsDerivedValues.emulation, 1); }},
    {"OnSelectsVt100", "VT=on\r\n", false, [] { EXPECT_EQ(SettingsDerivedValues.emulation, 1); }},
    {"FalseSelectsPlain", "VT=TRUE\r\nVT=FALSE\r\n", false,
     [] { EXPECT_EQ(SettingsDerivedValues.emulation, 0); }},
    {"FdYesIsNotFalseButNotTrue", "FD=YES\r\n", true,
     [] {
       // The two flag tests are not opposites: YES is neither FALSE nor on, and normalising leaves
       // it so. Code that reads this setting has to choose its test with that in mind.
       EXPECT_TRUE(FlagNotFalse(Settings.fixedDteRate));
       EXPECT_FALSE(FlagOn(Settings.fixedDteRate));
     }},
    {"CtrlZLinesAreSkippedAndReadingGoesOn",
     "\x1a"
     "CM=4\r\nCM=2\r\n\x1a\r\nRT=5\r\n",
     false,
     [] {
       // The file text is split after the first Ctrl-Z because C++ would otherwise take the C of
       // CM as another hexadecimal digit. A line that starts with Ctrl-Z is passed over without
       // ending the file, so the RT line after the second one still counts.
       EXPECT_EQ(Settings.comPort, 2);
       EXPECT_EQ(Settings.redialSeconds, 5);
     }},
    {"LongLineIsReadInPieces", "EQ=" + std::string(251, 'x') + "CM=3\r\n", false,
     [] {
       // The key, the equals sign and 251 letters make 254 characters, which is one piece. What
       // follows on the same line is read as a line of its own, so CM=3 takes effect, and the long
       // value is cut to 41.
       EXPECT_EQ(std::strlen(Settings.enqAnswerBack), 41u);
       EXPECT_EQ(Settings.comPort, 3);
     }},
    {"SevenDataBitsOrEight", "DA=7\r\n", false, [] { EXPECT_EQ(Settings.dataBits, 7); }},
    {"AnyOtherDataBitsIsEight", "DA=9\r\n", false, [] { EXPECT_EQ(Settings.dataBits, 8); }},
    {"TwoStopBitsOrOne", "ST=2\r\n", false, [] { EXPECT_EQ(Settings.stopBits, 2); }},
    {"AnyOtherStopBitsIsOne", "ST=0\r\n", false, [] { EXPECT_EQ(Settings.stopBits, 1); }},
    {"ParityOutsideTheTableIsNone", "PA=7\r\n", false, [] { EXPECT_EQ(Settings.parity, 0); }},
    {"PortOutsideOneToFourIsOne", "CM=9\r\n", false, [] { EXPECT_EQ(Settings.comPort, 1); }},
    {"IntKeepsTheLow16Bits", "RT=65537\r\n", false, [] { EXPECT_EQ(Settings.redialSeconds, 1); }},
    {"NumberStopsAtTheFirstNonDigit", "RT= -12x5\r\n", false,
     [] { EXPECT_EQ(Settings.redialSeconds, -12); }},
    {"EmptyNumberIsZero", "SB=\r\n", false, [] { EXPECT_EQ(Settings.blankMinutes, 0); }},
    {"MhLineReadsAsNothing", "MH=1234\r\n", false,
     [] { ExpectSameSettings(Settings, SettingsRecord{}); }},
    {"FormatDigitsMapToFormatIndex", "P3=eight-none\r\nP6=seven-mark\r\n", false,
     [] {
       // The digit in the key is not the index: P3 goes to entry 4 and P6 to entry 3.
       EXPECT_STREQ(Settings.formatCommand[4], "eight-none");
       EXPECT_STREQ(Settings.formatCommand[3], "seven-mark");
     }},
    {"SpeedDigitsMapToRates", "S1=fast\r\nS2=slow\r\nS9=38k\r\n", false,
     [] {
       // S2 to S9 fill entries 0 to 7 and S1 comes last, in entry 8, the same order in which the
       // writer lists them.
       EXPECT_STREQ(Settings.speedCommand[8], "fast");
       EXPECT_STREQ(Settings.speedCommand[0], "slow");
       EXPECT_STREQ(Settings.speedCommand[7], "38k");
     }},
    {"CommentCharIsTheFirstCharacter", "CC=#!\r\n", false,
     [] { EXPECT_EQ(Settings.macroCommentChar, '#'); }},
    {"TextsAreCutToTheirSize", "LD=ABCDEFGHIJKL\r\n", false,
     [] { EXPECT_STREQ(Settings.pidName, "ABCDEFGHI"); }},
    {"LaterLineOverrides", "RT=10\r\nrt=20\r\n", false,
     [] { EXPECT_EQ(Settings.redialSeconds, 20); }},
    {"UnknownKeysAndShortLinesAreIgnored", "ZZ=1\r\nC\r\n\r\n=\r\nE\r\nCM=2\r\n", false,
     [] { EXPECT_EQ(Settings.comPort, 2); }},
    {"LineEndsWithoutCr", "CM=2\nRT=7\n", false,
     [] {
       // A lone newline ends a line as well as CR and LF do.
       EXPECT_EQ(Settings.comPort, 2);
       EXPECT_EQ(Settings.redialSeconds, 7);
     }},
};

// Joins the file fixture with a table row. Each row runs as its own test with its own set-up, so
// no setting carries over from one case to the next.
class ConfigReadCase : public ConfigFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ConfigReadCase, Reads) {
  ReadText(GetParam().file, GetParam().normalise);
  GetParam().check();
}

// The row names become test names, so they have to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, ConfigReadCase, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFileTest, FailedWriteKeepsTheOldFileAndTheSettings) {
  WriteTempFile("KX.CNF", "CM=2\r\n");
  Settings.comPort = 3;
  // The written image is longer than 100 bytes, so the disk fills part way through it.
  DosTestLimitWrites(100);  // the disk fills after 100 bytes
  EXPECT_LT(ConfigWrite(), 0);
  DosTestLimitWrites(-1);
  // The new contents go to KX.CN$ first and the old file is removed only after that has succeeded,
  // which is why a failed write cannot harm it.
  EXPECT_EQ(ReadFile(CnfPath()), "CM=2\r\n");
  EXPECT_EQ(ReadFile(TempPath("KX.CN$")), "") << "the temporary file is removed";
  // The settings in memory stay as the user made them, so saving can be tried again.
  EXPECT_EQ(Settings.comPort, 3);
  EXPECT_NE(Screen().find("ERROR: unable to write"), std::string::npos) << Screen();
}

// The file-size limit of the process (ulimit -f): set to bytes, or back to what it was.
rlimit savedFileSizeLimit{};
void LimitFileSize(rlim_t bytes) {
  // The old limit is kept for UnlimitFileSize, so the two calls belong in pairs; a second call in
  // between would save the lowered limit instead.
  getrlimit(RLIMIT_FSIZE, &savedFileSizeLimit);
  rlimit limit = savedFileSizeLimit;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
  // again without special rights.
  limit.rlim_cur = bytes;
  // Writing past this limit also raises a signal that by default ends the process, so ConfigWrite
  // can return a failure only where that signal is ignored or handled.
  setrlimit(RLIMIT_FSIZE, &limit);
}
void UnlimitFileSize() {
  setrlimit(RLIMIT_FSIZE, &savedFileSizeLimit);
}

TEST_F(ConfigFileTest, FailedSaveLeavesNoTemporaryFileBehind) {
  // However the write fails (a disk full at once, full part way, a file-size limit), the
  // temporary file goes: an empty KX.CN$ would be taken for the saved file at the next start.
  struct Failure {
    // Each row switches its failure on with start and off with end. These are plain function
    // pointers, which the lambdas fit because they capture nothing.
    const char* name;
    void (*start)();
    void (*end)();
  };
  // A limit of 0 fails on the first byte. 100 and 200 are shorter than the image, so there part of
  // the temporary file has been written when the failure comes.
  const Failure failures[] = {
      {"full at once", [] { DosTestLimitWrites(0); }, [] { DosTestLimitWrites(-1); }},
      {"full part way", [] { DosTestLimitWrites(100); }, [] { DosTestLimitWrites(-1); }},
      {"file-size limit part way", [] { LimitFileSize(200); }, UnlimitFileSize},
      {"file-size limit at once", [] { LimitFileSize(0); }, UnlimitFileSize},
  };
  for (const Failure& f : failures) {
    // The old file is written anew before the failure is switched on, because the limit would stop
    // this write as well.
    WriteTempFile("KX.CNF", "CM=2\r\n");
    f.start();
    const int result = ConfigWrite();
    // The failure is switched off before the checks, so that neither their output nor the next row
    // runs under it.
    f.end();
    EXPECT_LT(result, 0) << f.name;
    // Asks for the attributes because reading would give the same empty text for an empty file as
    // for none.
    EXPECT_EQ(DosGetAttributes(TempPath("KX.CN$").c_str()), -1) << f.name;
    EXPECT_EQ(ReadFile(CnfPath()), "CM=2\r\n") << f.name;
  }
}

TEST_F(ConfigFileTest, MessagesShowHostPathsWithOneKindOfSeparator) {
  // With no room at all the message appears at once, which is all this test needs.
  DosTestLimitWrites(0);
  EXPECT_LT(ConfigWrite(), 0);
  DosTestLimitWrites(-1);
  // The program joins its directory and a file name with a backslash, but the message shows the
  // host's slash throughout.
  EXPECT_NE(Screen().find("ERROR: unable to write: " + TempDir() + "/KX.CNF"), std::string::npos)
      << Screen();
  EXPECT_EQ(Screen().find("\\KX.CNF"), std::string::npos) << Screen();
}

TEST_F(ConfigFileTest, ReplacementLeftUnderTheTemporaryNameIsRecovered) {
  // The program stopped after removing the old file and before renaming the new one.
  WriteTempFile("KX.CN$", "CM=4\r\n");
  // With KX.CNF missing and KX.CN$ present, the reader takes the temporary file as the finished
  // replacement and gives it the real name before reading.
  ASSERT_EQ(ConfigRead("KX.CNF"), 0);
  EXPECT_EQ(Settings.comPort, 4);
  // The file still holds its single line, so it was renamed and not written out again from the
  // settings, which would have made it a full image.
  EXPECT_EQ(ReadFile(CnfPath()), "CM=4\r\n");
  EXPECT_EQ(DosGetAttributes(TempPath("KX.CN$").c_str()), -1);
}

TEST_F(ConfigFileTest, StaleTemporaryFileDoesNotReplaceTheFile) {
  WriteTempFile("KX.CNF", "CM=2\r\n");
  WriteTempFile("KX.CN$", "CM=4\r\n");
  // As long as KX.CNF exists it wins, whatever the temporary file holds.
  ASSERT_EQ(ConfigRead("KX.CNF"), 0);
  EXPECT_EQ(Settings.comPort, 2);
  // The next save uses the same temporary name, so it replaces the stale contents and leaves no
  // file under that name.
  ASSERT_EQ(ConfigWrite(), 0);
  EXPECT_EQ(ReadFile(CnfPath()).substr(0, 6), "CM=2\r\n");
  EXPECT_EQ(DosGetAttributes(TempPath("KX.CN$").c_str()), -1);
}

TEST_F(ConfigFileTest, UnwritableProgramDirectoryReportsAndKeepsSettings) {
  WriteTempFile("plain", "not a directory");
  // A path that leads through a plain file can be neither opened nor created, whatever rights the
  // user running the test has.
  CopyBounded(ProgramDirectory, TempPath("plain/sub").c_str());
  Settings.comPort = 3;
  CopyBounded(Settings.dialPrefix, "ATDP");
  // The result is left alone here; what counts is the message and that the settings survive both
  // the failed read and the failed write.
  ConfigRead("KX.CNF");
  EXPECT_NE(Screen().find("ERROR: unable to"), std::string::npos) << Screen();
  EXPECT_EQ(Settings.comPort, 3);
  EXPECT_STREQ(Settings.dialPrefix, "ATDP");
  EXPECT_LT(ConfigWrite(), 0);
  EXPECT_EQ(Settings.comPort, 3);
}

TEST_F(ConfigFileTest, ExistingFileThatCannotBeOpenedIsReportedNotReplaced) {
  // A directory in the file's place: the open is refused (access denied) after its retries.
  ASSERT_EQ(DosMakeDirectory(CnfPath().c_str()), 0);
  // Differs from the default of 1, so a reader that reset the record before failing would be
  // noticed.
  Settings.comPort = 3;
  // Unlike a missing file, one that exists but cannot be opened makes the call fail, and nothing
  // is written in its place.
  EXPECT_LT(ConfigRead("KX.CNF"), 0);
  EXPECT_NE(Screen().find("ERROR: unable to open"), std::string::npos) << Screen();
  EXPECT_EQ(DosGetAttributes(TempPath("KX.CN$").c_str()), -1) << "no replacement was written";
  EXPECT_EQ(Settings.comPort, 3);
}

TEST_F(ConfigFileTest, ReaderIsCalledWithStatusRecord) {
  // With a LAN path and a status file, reading the configuration marks the station as being
  // in terminal mode.
  std::string lan = TempDir();
  // Two empty records of 384 bytes, numbered from 0.
  std::string record(384 * 2, '\0');
  WriteTempFile("PID_FILE.BBS", record);
  // LN is the station number, LD its name and LR the directory of the status file. Number 1
  // selects the second record, which starts at byte 384.
  WriteTempFile("KX.CNF", "LN=1\r\nLD=DESK\r\nLR=" + lan + "\r\n");
  ASSERT_EQ(ConfigRead("KX.CNF"), 0);
  // Closes the status file that reading the configuration opened, before the test looks at its
  // contents.
  CloseStatusFile();
  std::string after = ReadFile(TempPath("PID_FILE.BBS"));
  // The record is changed in place, so the size stays. The test stops here if it does not, as the
  // offsets below rely on it.
  ASSERT_EQ(after.size(), 768u);
  EXPECT_EQ(after[384], 3);
  // The name starts 2 bytes into the record, 384 + 2 = 386, and the text for the current activity
  // starts 36 bytes in, at 420.
  EXPECT_EQ(after.substr(386, 4), "DESK");
  EXPECT_EQ(after.substr(384 + 36, 13), "TERMINAL MODE");
}

}  // namespace
