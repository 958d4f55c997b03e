// The terminal loop: the state it keeps, one pass of the loop, the received-byte path with the
// automatic-download probe, the start-up key injection, the dispatch of typed keys, the local
// echo and the paced send, and the background work that rides on every keyboard poll.
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/timing.h"
#include "config/menus.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "platform/events.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"

uint8_t Emulation = 0;
uint8_t HalfDuplex = 0;
uint16_t PrinterEcho = 0;
uint16_t CarrierState = 0;
uint16_t LastCarrier = 0;
uint16_t ChecksumMode = 0;
uint8_t ScriptActive = 0;
uint8_t StatusFrozen = 0;
uint8_t ShowControls = 0;
uint8_t RemoteKeys = 0;
uint8_t SplitScreen = 0;
uint8_t SplitRow = 18;
char ChatLine[kChatLineMax + 1] = {};
uint8_t NameChanged = 1;
uint8_t Connected = 0;
char CallTimer[6] = " 0:00";
char SpeedText[6] = "     ";
uint8_t KeyFlags = 0;
uint8_t LastDrawnFlags = kStatusForceRedraw;
uint16_t PollCount = 0;
uint16_t PollsPerTick = kPollsPerTick;
uint8_t Activity = 1;  // the blank timer starts at the first tick
uint32_t BlankStart = 0;
uint32_t BlankDelay = 0;
DownloadProbeRecord DownloadProbe = {};
uint8_t PendingStart = 1;
uint8_t CaptureAtStart = 0;
uint16_t LogonScriptPending = 0;
constinit TerminalHooks terminalHooks{};

void TerminalHooksReset() {
  terminalHooks = TerminalHooks{};
}
TermCursor LocalCursor = {1, 19};
TermCursor RemoteCursor = {1, 2};

void TerminalReset() {
  Emulation = 0;
  SetTermBottomRow(24);
  HalfDuplex = 0;
  PrinterEcho = 0;
  CarrierState = 0;
  LastCarrier = 0;
  ChecksumMode = 0;
  ScriptActive = 0;
  StatusFrozen = 0;
  ShowControls = 0;
  RemoteKeys = 0;
  SplitScreen = 0;
  SplitRow = 18;
  ChatLine[0] = 0;
  NameChanged = 1;
  Connected = 0;
  std::memcpy(CallTimer, " 0:00", 6);
  std::memcpy(SpeedText, "     ", 6);
  KeyFlags = 0;
  LastDrawnFlags = kStatusForceRedraw;
  PollCount = 0;
  PollsPerTick = kPollsPerTick;
  Activity = 1;
  BlankStart = 0;
  BlankDelay = 0;
  DownloadProbe = DownloadProbeRecord{};
  PendingStart = 1;
  CaptureAtStart = 0;
  LogonScriptPending = 0;
  LocalCursor = {1, 19};
  RemoteCursor = {1, 2};
}

namespace {

// Two-byte keys are told apart by the terminator alone: ESC by itself gives 1 and goes to the
// line, ESC plus a code gives 2 and runs a command.
int KeyLength(const char* key) {
  return key[0] == 0 ? 0 : (key[1] == 0 ? 1 : 2);
}

bool CaptureOn() {
  return CaptureState == 1;
}

// The split-screen windows: received text in the rows between the dividers, typed text below.
void SelectRemoteWindow() {
  CursorHide();
  // With the default divider row 18 this covers rows 2 to 17; the typing window then takes rows 19
  // to TermBottomRow.
  SetRegionWindow(1, 2, 80, SplitRow - 1);
  GotoAbs(RemoteCursor.col, RemoteCursor.row);
}

void SelectLocalWindow() {
  // Must come before SetWindow and GotoAbs move the cursor, or the next received text would
  // continue at the typing position.
  GetCursorAbs(&RemoteCursor.col, &RemoteCursor.row);
  SetWindow(1, SplitRow + 1, 80, TermBottomRow);
  GotoAbs(LocalCursor.col, LocalCursor.row);
  CursorShow();
}

void ShowChatLength() {
  char text[8];
  std::snprintf(text, sizeof text, "[%3d]", static_cast<int>(std::strlen(ChatLine)));
  ConWriteAt(71, SplitRow, text);
}

// The key trace for end-to-end tests: one line of decimal bytes per key.
void TraceKey(const char* key) {
  const std::string path = HostSetting("KEYTRACE");
  if (path.empty()) return;
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return;
  std::fputs("key", f);
  for (int i = 0; i < 2 && key[i] != 0; ++i) std::fprintf(f, " %d", static_cast<uint8_t>(key[i]));
  std::fputc('\n', f);
  std::fclose(f);
}

// A command key, then the settings the setup menus changed are put into effect.
}  // namespace

int CommandKey(const char* key, int fromHelp) {
  TermTraceKey(key);
  const uint8_t code = static_cast<uint8_t>(key[1]);
  if (RemoteKeys && code != 164 && code != 150) {
    ComPutByte(key[0] == 27 ? 0 : static_cast<uint8_t>(key[0]));
    ComPutByte(code);
    return 0;
  }
  for (int i = 0; i < terminalHooks.commandKeyCount; ++i) {
    const CommandKeyEntry& entry = terminalHooks.commandKeys[i];
    if (entry.code != code) continue;
    return entry.run != nullptr ? entry.run(key, fromHelp) : 0;
  }
  return 0;
}

const CommandKeyEntry* CommandKeyTable(int* count) {
  *count = terminalHooks.commandKeyCount;
  return terminalHooks.commandKeys;
}

void TerminalEmulationChanged() {
  Emulation = SettingsDerivedValues.emulation;
}

void BlankerRestart() {
  BlankDelay = static_cast<uint32_t>(SettingsDerivedValues.blankHundredths);
  BlankStart = ClockHundredths();
}

namespace {

// A command key, then the settings the setup menus changed are put into effect.
void RunCommandKey(const char* key) {
  CommandKey(key, 0);
  if (SettingsChanged) SetupApply();
}

// CAN "B" "0" "0": the remote announces a download.
constexpr uint8_t kDownloadStart[4] = {24, 'B', '0', '0'};

}  // namespace

void TermTraceKey(const char* key) {
  TraceKey(key);
}

void TerminalPass(int receiveEnabled) {
  // Received text and local echo write only in the terminal area: a window reaching below it
  // (one a feature left behind) would scroll the status line into the text.
  if (!SplitScreen && WinCount == 0 && WinBottom > TermBottomRow) TermRegionWindow();
  if (SplitScreen) SelectRemoteWindow();
  const int received = receiveEnabled ? RxDrain() : 0;
  if (SplitScreen) SelectLocalWindow();
  char key[kKeyTextSize] = {};
  TermKeyPoll(key);
  if (key[0] == 0) {
    // Nothing came in either way: wait a little for the line or the keyboard (the screen is
    // shown meanwhile) instead of spinning.
    if (received == 0) PcIdleMs(20);
    return;
  }
  if (!SplitScreen) {
    DispatchKey(key);
    return;
  }
  SetColor(Settings.onlineFg, Settings.onlineBg);
  DispatchChatKey(key);
  SetColor(AttrFg, AttrBg);
}

namespace {

// The announcement seen so far: the probe's bytes are the first ones of CAN "B" "0" "0".
bool AnnouncementSoFar(const DownloadProbeRecord& probe) {
  return std::memcmp(probe.text, kDownloadStart, probe.count) == 0;
}

// The zeros held back as a possible part of the announcement go on to the screen after all.
void ReleaseHeldZeros() {
  while (DownloadProbe.held > 0) {
    --DownloadProbe.held;
    TermPutChar('0');
  }
}

}  // namespace

void RxByte(uint8_t b) {
  if (ExecMode) {
    TermPutChar(b);
    return;
  }
  if (b == 24) {
    ReleaseHeldZeros();
    DownloadProbe.count = 0;
  }
  if (DownloadProbe.count < 4) {
    DownloadProbe.text[DownloadProbe.count++] = b;
    DownloadProbe.text[DownloadProbe.count] = 0;
    // A "0" that continues CAN "B" may be part of the announcement: it waits until the match
    // is complete (then it is the download's) or fails (then it is text like any other).
    if (b == '0' && AnnouncementSoFar(DownloadProbe)) {
      if (DownloadProbe.count < 4) {
        ++DownloadProbe.held;
        return;
      }
      const bool started = terminalHooks.autoDownload != nullptr && terminalHooks.autoDownload();
      if (started) {
        DownloadProbe.held = 0;
        return;
      }
      ++DownloadProbe.held;
      ReleaseHeldZeros();
      return;
    }
  }
  ReleaseHeldZeros();
  TermPutChar(b);
}

int RxDrain() {
  int handled = 0;
  uint8_t run[kRxPassBytes];
  while (handled < kRxPassBytes) {
    // While the probe does not watch (four bytes since the last CAN, nothing held), the bytes
    // up to the next CAN go to the emulation as one block: the same screen, capture and
    // replies as one by one, at a fraction of the cost.
    if (ExecMode || DownloadProbe.count >= 4) {
      const size_t room = static_cast<size_t>(kRxPassBytes - handled);
      const size_t span =
          ExecMode ? std::min(room, static_cast<size_t>(ComRxCount())) : ComRxSpanBefore(24, room);
      if (span > 0) {
        const size_t got = ComGetBytes(run, span);
        TermPutBlock(run, static_cast<int>(got));
        handled += static_cast<int>(got);
        continue;
      }
    }
    // A CAN and the bytes that follow it are the probe's, one at a time, so that a download
    // it starts finds the rest of the line still in the ring.
    const int b = ComGetByte();
    if (b < 0) break;
    ++handled;
    RxByte(static_cast<uint8_t>(b));
  }
  return handled;
}

namespace {

void InjectKey(char* key, uint8_t code) {
  key[0] = 27;
  key[1] = static_cast<char>(code);
  key[2] = 0;
}

}  // namespace

void TermKeyPoll(char* key) {
  key[0] = key[1] = key[2] = 0;
  if (PendingStart == 0) {
    char polled[16] = {};
    KeyPoll(polled);
    key[0] = polled[0];
    key[1] = polled[0] != 0 ? polled[1] : 0;
    return;
  }
  // Keys typed before the start-up actions have run wait for them in the type-ahead buffer
  // (taking one here would lose it); the background work of the poll still runs.
  BackgroundPoll(0);
  if (CaptureAtStart) {
    CaptureAtStart = 0;
    InjectKey(key, 46);
  } else if (StartupScriptPending) {
    OpenDirectoryAtStart = 0;
    StartupScriptPending = 0;
    PendingStart = 0;
    if (terminalHooks.runStartupScript != nullptr) terminalHooks.runStartupScript();
  } else if (OpenDirectoryAtStart) {
    OpenDirectoryAtStart = 0;
    InjectKey(key, 32);
  } else if (LogonScriptPending) {
    InjectKey(key, 122);
  } else {
    if (ExecMode)
      ComSetLine(static_cast<uint32_t>(ExecLineRate), static_cast<uint32_t>(ExecLinkRate),
                 ExecStopBits, ExecDataBits, ExecParity);
    PendingStart = 0;
  }
}

void DispatchKey(const char* key) {
  if (KeyLength(key) == 2) {
    RunCommandKey(key);
    return;
  }
  TraceKey(key);
  uint8_t c = static_cast<uint8_t>(key[0]);
  // The CR goes out here and c becomes LF, so the common send below completes the CR LF pair.
  if (c == 13 && NewLineMode) {
    ComPutByte(13);
    c = 10;
  } else if (SettingsDerivedValues.swapBackspace && (c == 8 || c == 127)) {
    c = c == 8 ? 127 : 8;
  }
  ComPutByte(c);
  if (HalfDuplex) LocalEcho(c, AutoLinefeed);
}

void DispatchChatKey(const char* key) {
  if (KeyLength(key) == 2) {
    RunCommandKey(key);
    return;
  }
  TraceKey(key);
  const uint8_t c = static_cast<uint8_t>(key[0]);
  size_t length = std::strlen(ChatLine);
  // Backspace on an empty line has nothing to take back, on the screen or in the line.
  if (c == 8 && length == 0) return;
  LocalEcho(c, 1);
  GetCursorAbs(&LocalCursor.col, &LocalCursor.row);
  if (c == 8) {
    ChatLine[--length] = 0;
  } else {
    ChatLine[length++] = static_cast<char>(c);
    ChatLine[length] = 0;
  }
  // At 255 characters the terminator occupies ChatLine[255], the last element, so the line must be
  // sent and emptied before another key is stored. A CR is already in the line at this point and
  // is sent with it.
  if (length >= kChatLineMax || c == 13) {
    SendPaced(ChatLine);
    ChatLine[0] = 0;
  }
  ShowChatLength();
}

void LocalEcho(int ch, int crToCrlf) {
  char out[4] = {};
  if (ch == 13 && crToCrlf) {
    std::memcpy(out, "\r\n", 3);
  } else if (ch == 8) {
    // Step back, overwrite with a space, step back again. All three bytes also go to the capture
    // and the printer when those are on.
    std::memcpy(out, "\b \b", 4);
  } else if (ch == 17 || ch == 19 || ch == 26) {
    return;
  } else {
    out[0] = static_cast<char>(ch);
  }
  for (const char* p = out; *p != 0; ++p) {
    const uint8_t b = static_cast<uint8_t>(*p);
    // A bell sounds but is neither shown, captured nor printed.
    if (b == 7) {
      Beep();
      continue;
    }
    ConPutc(b);
    if (CaptureOn()) CaptureChar(b);
    if (PrinterEcho) PrintByte(b);
  }
}

void SendPaced(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    const uint8_t b = static_cast<uint8_t>(*p);
    ComPutByte(b);
    if (CaptureOn()) CaptureChar(b);
    DelayMs(10);
  }
}

void StatusRefresh() {
  LastDrawnFlags = kStatusForceRedraw;
}

void StatusSpeedText(const char* text) {
  std::snprintf(SpeedText, sizeof SpeedText, "%s", text);
  StatusRefresh();
}

namespace {

bool BlankCheck() {
  // Worked out again at each tick, so a changed blankMinutes takes effect without a restart: 5
  // minutes give 30000 hundredths.
  BlankDelay = static_cast<uint32_t>(Settings.blankMinutes) * 6000u;
  if (BlankDelay == 0) return false;
  // The clock is read at the tick that finds the flag set, not at the key itself, so the blank
  // time counts from that tick.
  if (Activity) {
    Activity = 0;
    BlankStart = ClockHundredths();
    return false;
  }
  if (ElapsedHundredths(BlankStart) <= BlankDelay) return false;
  ScreenBlanker();
  return true;
}

}  // namespace

int BackgroundPoll(int activity) {
  CritRepeat = 0;
  if (activity) Activity = 1;
  CarrierState = static_cast<uint16_t>(ComCarrier());
  if (CarrierState != LastCarrier) {
    StatusRefresh();
    if (LastCarrier && Settings.carrierForced[0] != 'T') {
      if (serialHooks.endCall != nullptr) serialHooks.endCall();
      Beep();
    }
  }
  LastCarrier = CarrierState;
  bool blanked = false;
  if (++PollCount > PollsPerTick) {
    PollCount = 0;
    StatusRefresh();
    blanked = BlankCheck();
  }
  KeyFlags = BiosData()[kBiosShiftFlags] & 0xF0;
  if (KeyFlags != LastDrawnFlags) {
    LastDrawnFlags = KeyFlags;
    StatusLineDraw();
  }
  return blanked ? 1 : 0;
}

int BackgroundPollQuiet(int count) {
  if (count <= 0 || PollCount >= PollsPerTick) return 0;
  // Stops just short of the tick: with PollCount 990 and count 50 it accounts for 10 polls and
  // leaves PollCount at 1000, so the next BackgroundPoll completes the tick.
  const int quiet = std::min(count, static_cast<int>(PollsPerTick - PollCount));
  CritRepeat = 0;
  Activity = 1;
  PollCount = static_cast<uint16_t>(PollCount + quiet);
  return quiet;
}

void TerminalSettingsApplied() {
  // The log directory or the keep-log setting may have changed: the next entry reopens it.
  LogClose();
  BlankDelay = static_cast<uint32_t>(Settings.blankMinutes) * 6000u;
  BlankStart = ClockHundredths();
  Activity = 0;
  SplitScreen = 0;
  SetScrollRows(1, TermBottomRow, TermBottomRow);
}
