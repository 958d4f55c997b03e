// The terminal loop's state: the flags every part of the program reads, and their reset.
#include "terminal/terminal.h"

uint8_t Emulation = 0;
uint8_t TermBottomRow = 24;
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
char ConnectedName[kConnectedNameMax + 1] = {};
uint8_t NameChanged = 0;
uint8_t Connected = 0;
char CallTimer[6] = " 0:00";
char SpeedText[6] = "     ";
uint8_t KeyFlags = 0;
uint8_t LastDrawnFlags = kStatusForceRedraw;
uint16_t PollCount = 0;
uint16_t PollsPerTick = kPollsPerTick;
uint8_t Activity = 0;
uint32_t BlankStart = 0;
uint32_t BlankDelay = 0;
DownloadProbeRecord DownloadProbe = {};
uint8_t PendingStart = 1;
uint8_t CaptureAtStart = 0;
uint16_t LogonScriptPending = 0;
uint8_t SettingsChanged = 0;
void (*AutoDownloadHook)() = nullptr;
