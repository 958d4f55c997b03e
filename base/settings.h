// Settings: the one record of every user-adjustable value with its built-in defaults, the
// values derived from it, and the flag tests. A plain record at the floor of the program: every
// layer reads it; the configuration reader and writer, the normalisation pass and the setup
// menus (config/config.h), and a few script commands write it.
//
// State owned here: `Settings`, the derived switches in `SettingsDerivedValues`, and the name of
// the current configuration file.
// Conventions: a text field holds at most (array size - 1) characters and is always
// NUL-terminated; a flag is a text holding "TRUE" or "FALSE" and is tested by its first
// character only; ints are 16-bit, rates 32-bit.
#pragma once

#include <cstdint>

// One external protocol slot (22 bytes): the menu key, three Y/N switches, the two letters that
// name its batch files and the name shown in menus. A blank `menuChar` marks an empty slot.
struct ExternalProtocol {
  char menuChar = ' ';
  char batchXfer = ' ';
  char twoWay = ' ';
  char overlay = ' ';
  char batCode[3] = "  ";
  char name[15] = "";
};

constexpr int kResultCodeCount = 19;    // result codes 0..18 (RC lines)
constexpr int kFormatCommandCount = 8;  // P0..P7, indexed by the line format index
constexpr int kSpeedCommandCount =
    9;  // index 0 300 (S2), 1 600 (S3) .. 7 38400 (S9), 8 115200 (S1)
constexpr int kDialIndicatorCount = 6;  // "-", "+", "*", "!", "?", "&"
constexpr int kExternalProtocolCount = 16;

struct SettingsRecord {
  // Line.
  int16_t comPort = 1;               // CM
  int16_t stopBits = 1;              // ST
  int16_t dataBits = 8;              // DA
  int16_t parity = 0;                // PA: 0 none, 1 even, 2 odd, 3 mark
  int32_t defaultBaud = 1200;        // BA
  int32_t minBaud = 300;             // LB
  int32_t maxBaud = 19200;           // MB
  char ctsFlow[6] = "FALSE";         // CS
  char rtsFlow[6] = "FALSE";         // RS
  char fixedDteRate[6] = "FALSE";    // FD
  char stripEighthBit[6] = "FALSE";  // SR
  int16_t xonChar = 17;              // XO
  int16_t xoffChar = 19;             // XF
  int16_t breakMs = 250;             // BL

  // Modem.
  char modemInit[42] = "AT V1 Q0 E0 X1 S0=0 S2=43|";  // MI
  char dialPrefix[22] = "ATDT";                       // PR
  char dialSuffix[22] = "|~";                         // PO
  char hangupString[22] = "~+++~ATH|";                // HU
  char onHookString[22] = "ATH0|";                    // HY
  char offHookString[22] = "ATH1|";                   // HN
  char speakerOn[22] = "";                            // SY
  char speakerOff[22] = "";                           // SN
  char answerString[22] = "ATA|";                     // AS
  int16_t tildeDelayMs = 1000;                        // TL
  char dialIndicator[kDialIndicatorCount][31] = {};   // PF P+ P* P! P? P&
  char resultCodes[kResultCodeCount][54] = {"0,OK",
                                            "1,CONNECT",
                                            "2,RING",
                                            "3,NO CARRIER",
                                            "4,ERROR",
                                            "5,CONNECT 1200",
                                            "6,NO DIAL TONE",
                                            "7,BUSY",
                                            "8,NO ANSWER",
                                            "9,CONNECT 4800",
                                            "10,CONNECT 2400",
                                            "11,RINGING",
                                            "12,VOICE",
                                            "13,CONNECT 9600",
                                            "14,CONNECT 4800/ARQ",
                                            "15,CONNECT 1200/ARQ",
                                            "16,CONNECT 2400/ARQ",
                                            "17,CONNECT 9600/ARQ",
                                            "18,CONNECT 19200/ARQ"};  // RC
  char formatCommand[kFormatCommandCount][16] = {};                   // P0..P7 by format index
  char speedCommand[kSpeedCommandCount][16] = {};  // by rate: S2 300, S3 600 .. S9 38400, S1 115200

  // Dialing.
  int16_t redialSeconds = 90;         // RT
  int16_t carrierTimeout = 60;        // CT
  char autoRedialOnBusy[6] = "TRUE";  // AR
  char carrierForced[6] = "FALSE";    // FC
  char directoryName[14] = "KX";      // PD

  // Terminal.
  char emulation[6] = "FALSE";      // VT
  char autoLinefeed[6] = "FALSE";   // LF
  char autoWrap[6] = "TRUE";        // AW
  char swapBackspace[6] = "FALSE";  // BS
  char enqAnswerBack[42] = "";      // EQ
  char playMusic[6] = "TRUE";       // MM
  int16_t captureKb = 16;           // CL
  char keepLog[6] = "FALSE";        // LG
  int16_t blankMinutes = 0;         // SB

  // Screen.
  char biosVideo[6] = "FALSE";          // SO: TRUE, FALSE or MIXED
  char biosKeyboard[6] = "TRUE";        // BK
  char tallScreen[6] = "FALSE";         // LS
  char explodingWindows[6] = "FALSE";   // EW
  char stopWindowWhistle[6] = "FALSE";  // WN
  int16_t onlineFg = 7;                 // FG
  int16_t onlineBg = 0;                 // BG
  int16_t windowFg = 2;                 // WF
  int16_t windowBg = 0;                 // WB
  int16_t frameFg = 1;                  // WR
  int16_t frameBg = 0;                  // WS
  int16_t titleFg = 14;                 // WU
  int16_t titleBg = 4;                  // WV
  int16_t dirHiliteFg = 11;             // DU
  int16_t dirHiliteBg = 0;              // DV
  int16_t chatRemoteFg = 11;            // CR
  int16_t chatLocalFg = 2;              // CF
  int16_t hiliteFg = 14;                // HF
  int16_t hiliteBg = 0;                 // HB
  int16_t loliteFg = 6;                 // OF
  int16_t loliteBg = 0;                 // OB
  int16_t statusFg = 3;                 // TF
  int16_t statusBg = 6;                 // TB

  // ASCII transmit and macros.
  char pacingChar[6] = "";           // PC
  char asciiEolMode[6] = "CR";       // EL: LF, CR or CRLF
  int16_t asciiLineDelayMs = 0;      // ED
  int16_t asciiCharDelayMs = 0;      // AD
  char asciiLocalEcho[6] = "FALSE";  // AE
  char padEmptyLines[6] = "FALSE";   // BP
  int16_t macroCharDelayMs = 0;      // MD
  char macroCommentChar = ';';       // CC
  char macroFileName[14] = "KX";     // KY

  // Transfers.
  int16_t xmodemBuffers = 8;        // MX: 4..255 blocks of 128 bytes per disk write
  char dmaMode[6] = "FAST";         // DM: FAST or SLOW
  char checkDiskSpace[6] = "TRUE";  // CK
  ExternalProtocol externalProtocols[kExternalProtocolCount] = {
      {'J', 'N', 'N', 'N', "JM", "Jmodem"},
      {'K', 'Y', 'N', 'N', "KR", "Kermit"},
      {'Z', 'Y', 'N', 'N', "ZM", "Zmodem"},
      {'I', 'Y', 'Y', 'Y', "BI", "BiModem"},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {}};  // E0..E9, EA..EC, EE..EG

  // Paths.
  char directoryPath[62] = "";  // DP
  char uploadPath[62] = "";     // UP
  char downloadPath[62] = "";   // TP
  char scriptPath[62] = "";     // SP
  char capturePath[62] = "";    // CP
  char logPath[62] = "";        // LO

  // Network.
  int16_t pidNumber = 0;  // LN
  char pidName[10] = "";  // LD
  char lanPath[62] = "";  // LR

  // Printer.
  int16_t linesPerPage = 60;          // LP
  char paginatePrinter[6] = "FALSE";  // PG
};

// Values derived from the settings by ConfigNormalise (and, for the emulation, by the reader as
// soon as a VT line is read). The terminal and emulation take their switches from here.
struct SettingsDerived {
  uint8_t emulation = 0;        // 0 plain teletype/ANSI, 1 VT100, 2 VT52 (from `emulation`)
  uint8_t autoLinefeed = 0;     // `autoLinefeed` begins with T
  uint8_t autoWrap = 1;         // `autoWrap` does not begin with F
  uint8_t stripHighBit = 0;     // `stripEighthBit` begins with T
  uint8_t swapBackspace = 0;    // `swapBackspace` begins with T
  int32_t blankHundredths = 0;  // `blankMinutes` x 6000; 0 never blanks
};

extern SettingsRecord Settings;
extern SettingsDerived SettingsDerivedValues;

// The name of the configuration file that ConfigRead last read and ConfigWrite writes
// (initially "KX.CNF"; a script may name another file of the same format).
extern char ConfigFileName[14];

// The built-in defaults (colour display, empty directories); no file is touched.
void SettingsReset();

// The emulation number (0, 1, 2) that an emulation text selects.
uint8_t EmulationFromText(const char* text);

// True when the flag text begins with T (most flags) / does not begin with F (the six flags
// that count anything but F as true).
bool FlagOn(const char* flag);
bool FlagNotFalse(const char* flag);

// Stores "TRUE" or "FALSE" in a flag field.
void FlagSet(char (&flag)[6], bool on);
