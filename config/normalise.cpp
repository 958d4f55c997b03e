// ConfigNormalise: makes the settings safe to use after they were read or edited, and sets the
// switches derived from them.
#include <cstring>

#include "base/settings.h"
#include "base/text.h"
#include "config/config.h"
#include "platform/dos.h"
#include "serial/uart.h"

namespace {

void TrimUpper(char* text) {
  Trim(text);
  UpperText(text);
}

// Changes ASCII letters only: 'a' (97) becomes 'A' (65), while digits, blanks and other bytes come
// back unchanged.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// Lower-case letters fail this test, so the caller has to pass the character through Upper first.
bool Alphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters a batch-file code and a protocol name may keep; the rest become "_".
bool NameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '&' || c == '-' || c == '_';
}

// Replaces in place and keeps the length: "my proto.1" becomes "my_proto_1", and an empty text
// stays empty.
void CleanName(char* text) {
  for (; *text; ++text)
    if (!NameChar(*text)) *text = '_';
}

void NormaliseProtocol(int slot) {
  ExternalProtocol& p = Settings.externalProtocols[slot];
  p.menuChar = Upper(p.menuChar);
  // The menu character alone decides whether the slot counts as used; a letter or digit keeps the
  // entry, anything else clears it.
  if (Alphanumeric(p.menuChar)) {
    p.batchXfer = Upper(p.batchXfer);
    p.twoWay = Upper(p.twoWay);
    p.overlay = Upper(p.overlay);
    PadRight(p.batCode, 2);
    // Cleaning follows the padding, so a blank in the code also turns into "_".
    CleanName(p.batCode);
    CleanName(p.name);
    UpperText(p.batCode);
    // Called once the fields are final, because a handler that reads the slot, as
    // ScreenTextProtocolSlot does, must find the cleaned values.
    if (configHooks.protocolSlot) configHooks.protocolSlot(slot, true);
  } else {
    // A blank menu character fails the test above again, so a repeated run leaves a cleared slot
    // cleared.
    p.menuChar = p.batchXfer = p.twoWay = p.overlay = ' ';
    CopyBounded(p.batCode, "  ");
    p.name[0] = '\0';
    if (configHooks.protocolSlot) configHooks.protocolSlot(slot, false);
  }
}

// A rate normalised with a chosen fallback for the rates that are not supported.
int32_t RateWithFallback(int32_t rate, int32_t fallback) {
  // The global default serves as the fallback during the call and is put back afterwards. The rate
  // is passed by value, so even defaultBaud itself can be normalised this way.
  int32_t saved = Settings.defaultBaud;
  Settings.defaultBaud = fallback;
  int32_t result = int32_t(BaudNormalise(uint32_t(rate)));
  Settings.defaultBaud = saved;
  return result;
}

}  // namespace

void ConfigNormalise() {
  ComCtsHoldClear();

  char* flags[] = {Settings.ctsFlow,        Settings.rtsFlow,           Settings.carrierForced,
                   Settings.fixedDteRate,   Settings.autoRedialOnBusy,  Settings.autoLinefeed,
                   Settings.asciiEolMode,   Settings.padEmptyLines,     Settings.asciiLocalEcho,
                   Settings.keepLog,        Settings.dmaMode,           Settings.stripEighthBit,
                   Settings.autoWrap,       Settings.stopWindowWhistle, Settings.explodingWindows,
                   Settings.playMusic,      Settings.swapBackspace,     Settings.checkDiskSpace,
                   Settings.biosKeyboard,   Settings.biosVideo,         Settings.tallScreen,
                   Settings.paginatePrinter};
  // Must precede the flag tests below; code elsewhere, such as BiosKeyboard, compares the first
  // character with a capital 'T', so "t" has to become "T".
  for (char* flag : flags) TrimUpper(flag);
  SettingsDerivedValues.autoLinefeed = FlagOn(Settings.autoLinefeed);
  SettingsDerivedValues.stripHighBit = FlagOn(Settings.stripEighthBit);
  SettingsDerivedValues.autoWrap = FlagNotFalse(Settings.autoWrap);
  SettingsDerivedValues.swapBackspace = FlagOn(Settings.swapBackspace);
  SettingsDerivedValues.emulation = EmulationFromText(Settings.emulation);

  // Paths keep their case: names on the host are case-sensitive.
  NormalizeHostPath(Settings.directoryPath);
  NormalizeHostPath(Settings.logPath);
  NormalizeHostPath(Settings.uploadPath);
  NormalizeHostPath(Settings.downloadPath);
  NormalizeHostPath(Settings.scriptPath);
  NormalizeHostPath(Settings.capturePath);
  NormalizeHostPath(Settings.lanPath);

  for (auto& code : Settings.resultCodes) Trim(code);
  for (int slot = 0; slot < kExternalProtocolCount; ++slot) NormaliseProtocol(slot);

  Trim(Settings.dialPrefix);
  Trim(Settings.hangupString);
  Trim(Settings.dialSuffix);
  Trim(Settings.modemInit);
  Trim(Settings.speakerOn);
  Trim(Settings.speakerOff);
  Trim(Settings.onHookString);
  Trim(Settings.offHookString);

  if (Settings.comPort < 1 || Settings.comPort > 4) Settings.comPort = 1;
  // Only ports 3 and 4 can still be caught here, and they fall back to 1; port 2 stays.
  if (PcMachineModel() == 0xFD && Settings.comPort > 2) Settings.comPort = 1;

  // The default comes first because the minimum and maximum rates use the normalised value as
  // their fallback.
  Settings.defaultBaud = RateWithFallback(Settings.defaultBaud, 1200);
  Settings.minBaud = RateWithFallback(Settings.minBaud, Settings.defaultBaud);
  Settings.maxBaud = RateWithFallback(Settings.maxBaud, Settings.defaultBaud);

  // One minute is 6000 hundredths of a second, so 5 minutes give 30000.
  SettingsDerivedValues.blankHundredths = int32_t(Settings.blankMinutes) * 6000;
  // Runs after the derived switches are set but before ConfigCheckRanges, so a handler sees the
  // settings as they stand ahead of that call.
  if (configHooks.settingsApplied) configHooks.settingsApplied();

  ConfigCheckRanges();
}
