// The start-up sequence, the outer loop and the shutdown, in their fixed order.
#include <cstring>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/startup.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/timing.h"
#include "config/config.h"
#include "config/macros.h"
#include "config/screentext.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "directory/directory.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/uart_model.h"
#include "serial/modem.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/emulation.h"
#include "terminal/remotekeys.h"
#include "terminal/terminal.h"
#include "transfer/framing.h"
#include "utility/utility.h"

namespace {

// The screen-lines setting; either change closes the windows and clears the screen.
void ApplyTallScreen() {
  bool tall = Settings.tallScreen[0] == 'T';
  if (tall && ScreenRows < 43) {
    SetRows8x8();
  } else if (!tall && ScreenRows > 25) {
    SetRows25();
  } else {
    return;
  }
  WinCloseAll();
  ClearWindow();
  WinReset();
}

}  // namespace

void RunProgram() {
  ClearWindow();
  CursorHide();
  ConPrintAt(34, 11, "Initializing");
  CalibrateDelay();
  SavedDirectory[0] = '\0';
  ProgramDirectory[0] = '\0';
  ProgramDirectoryFromKxpath();
  int resume = InitializeAll();
  CursorShow();
  TerminalScreenReset();
  ShowSignOn();
  if (resume == 1) {
    ExecMode = 0;
    OpenDirectoryAtStart = 0;
    ComSetLine(static_cast<uint32_t>(ExecLineRate), static_cast<uint32_t>(ExecLinkRate),
               ExecStopBits, ExecDataBits, ExecParity);
    DoorReturn();
  }
  CommandLineDial();
  while (QuitRequested == 0) TerminalPass(1);
  Shutdown();
  if (LogOpen) LogReset();
}

int InitializeAll() {
  InstallHooks();
  SettingsReset();
  CopyBounded(DisplayName, "KXO RELAY ");
  CopyBounded(VersionText, "16.00");
  FormatText(ShortName, sizeof ShortName, "KX %s", VersionText);
  ResetEmulation();
  StatusRefresh();

  CurrentDirectoryText(StartDirectory, sizeof StartDirectory);
  CopyBounded(SavedDirectory, StartDirectory);
  if (ProgramDirectory[0] == '\0') {
    if (!ProgramDirectoryDefault(ProgramDirectory, sizeof ProgramDirectory, true)) {
      // As for an invalid KXPATH: the message, one key, and the current directory.
      ShowCannot("use the configuration directory; the current directory is used");
      char key[kKeyTextSize];
      StartupKeyGet(key);
    }
    NormalizeHostPath(ProgramDirectory);
  }
  HostSettingsLoad(ProgramDirectory);
  // The machine defaults: monochrome colours, the PCjr's SLOW disk mode (model byte FDh), and
  // the directory, log and capture paths set to the program directory.
  SettingsMachineDefaults(VideoMode);
  // A screen found tall at start-up (a host terminal of 43 or 50 rows) keeps its rows unless
  // KX.CNF asks for 25.
  if (ScreenRows > 25) CopyBounded(Settings.tallScreen, "TRUE");
  ConfigRead("KX.CNF");
  CommandLineRunSettings();

  SetColor(Settings.onlineFg, Settings.onlineBg);
  SetWindow(1, 1, 80, ScreenRows);
  WinDefaults();
  SaveCursorDefaults();

  CopyBounded(TimeFixStart, TimeString());
  CopyBounded(CallStart, TimeString());

  // The rings, the macro table and the disk buffer are fixed arrays of their owners.
  OutOfMemoryCheck(54);

  // The line settings in force when the port opens: the default speed within the limits and
  // the default word format (the port is programmed with them by ComOpen).
  ComStoreLineRate(BaudClamp(static_cast<uint32_t>(Settings.defaultBaud)));
  ComStoreStopBits(Settings.stopBits == 2 ? 2 : 1);
  ComStoreDataBits(Settings.dataBits == 7 ? 7 : 8);
  ComStoreParity(Settings.parity >= 0 && Settings.parity <= 3 ? Settings.parity : 0);

  ScreenTextLoad();
  ParseCommandLine(0, nullptr);
  if (ExecComPort >= 1 && ExecComPort <= 4) Settings.comPort = ExecComPort;
  if (LogPrinterAtStart != 0) LogPrinter = 1;

  ComOpen();
  MacroLoad();
  ApplyTallScreen();
  DirSetScreenRows(ScreenRows);

  ClearWindow();
  ComFlushRx();
  StatusLineDraw();

  if (Settings.modemInit[0] != '\0' && ExecMode == 0) {
    ConPrintAt(31, 11, "Initializing Modem");
    ModemSend(Settings.modemInit);
  }
  CaptureStart(ExecCaptureState);
  if (ExecMode != 0 && OpenDirectoryAtStart != 0) return 1;
  DosPutEnv("PROMPT=Exit to KX RELAY$_$p$g");
  return 0;
}

void ShowSignOn() {
  SetWindow(1, 1, 80, ScreenRows);
  ConPrintAt(1, 1, "%s%s", DisplayName, VersionText);
  ConPrintAt(1, 6, "Free Memory: %dk", FreeMemoryKb());
  ConPrintAt(1, 7, "Speed Index: %ld", static_cast<long>(LoopsPerMs));
  ShowUartStatus(1, 8);
  DesqviewReport(1, 9);
  // Keys typed before this screen showed are kept back for the terminal (main holds them from
  // the start): only a key typed while it shows ends the wait, and that key is taken.
  PcPoll();
  PcKeysPassNew();
  WaitKeyTimed(ExecMode != 0 ? 100 : 500);
  PcKeysRelease();
  // The sign-on used the whole screen; the terminal loop that follows writes only in the
  // terminal area, so the status line stays on the last row from the first pass on.
  TermRegionWindow();
}

void PortDown() {
  if (comPort.vectorsInstalled) {
    uint8_t mcr = static_cast<uint8_t>(comPort.mcrShadow & ~kMcrOut2);
    if (KeepDtr == 0) mcr = static_cast<uint8_t>(mcr & ~(kMcrDtr | kMcrRts));
    PcOutPort(static_cast<uint16_t>(comPort.base + kUartMcr), mcr);
  }
  ComClose();
}

void Shutdown() {
  EndCall();
  ComLineDefaults();
  PortDown();
  RecordCloseAll();
  ScreenTextFree();
  if (CaptureState != 0) CaptureAtExit();
  SetWindow(1, 1, 80, ScreenRows);
  SetColor(7, 0);
  ClearWindow();
  ChangeDirectory(StartDirectory);
  if (ScreenRows > StartRows) SetRows25();
}
