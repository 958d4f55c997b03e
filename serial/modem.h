// The modem layer on top of the UART driver: command strings in the "|" (carriage return) and
// "~" (drain, then the tilde delay) notation, the result-code table of nineteen entries, the
// connect-rate handling, hang-up, the carrier check of transfers, the alarm tones and the
// timed key wait.
//
// State: none that lasts between calls apart from the settings (Settings.resultCodes and the
// command strings). Times: pauses in milliseconds, time-outs in hundredths of a second.
// Positions are 1-based window columns and rows; a column of 0 means "not shown".
#pragma once
#include <cstdint>

#include "base/settings.h"  // kResultCodeCount, Settings.resultCodes

constexpr int kResultCarriageReturn = 9998;  // the first byte received was a CR
constexpr int kResultNothing = 9999;         // nothing usable arrived

// Fixed attributes of each result-code index (not configurable).
struct ResultCodeAttr {
  uint16_t speedHundreds;  // connect speed / 100, 0 when the code is no CONNECT
  const char* words;       // shown for a numeric reply ("" for OK; CONNECT codes show the rate)
  bool alarm;              // ERROR, NO DIAL TONE, VOICE sound the alarm
};
extern const ResultCodeAttr kResultCodeAttrs[kResultCodeCount];

// The modem layer's calls up into the higher layers are slots of serialHooks (serial/uart.h).

// Sends a command string; "|" is CR, "~" drains and pauses Settings.tildeDelayMs. After the
// string a 400 ms pause and a receive flush drop the echo and the reply.
void ModemSend(const char* command);
// Reads one result line; returns its index 0-18, kResultCarriageReturn or kResultNothing.
// Shows it at column/row of the active window unless column is 0.
int ModemReadResult(int column, int row);
// Follows a CONNECT: linkRate, a lowered lineRate where allowed, ComSetLine, the CONNECT text.
void ModemConnect(uint32_t speed, int errorCorrected, const char* text);
// The "Hanging Up" window: hang-up string (or DTR drop), modem init, EndCall.
void ModemHangUp();
// Esc during a transfer runs the Continue prompt and returns its answer (NAK or CAN);
// otherwise a lost carrier is reported and ends the transfer. 0 when nothing happened.
int TransferAbortCheck();
// Alarm tone pairs, n x 17 (75 when n is 0); returns 1 when a key ended it.
int Alarm(int n);
// Alarm tone pairs until a key arrives (or 101 pairs for a script running ONLINE, n > 0).
void AlarmUntilKey(int n);
// Waits for a key up to the hundredths given; returns it upper-cased, or 'Y' on time-out.
int WaitKeyTimed(uint16_t hundredths);

// The bare continue question used until the transfer layer installs its ContinuePrompt:
// "\r\n Continue? y/n " in a small window; Y or Esc gives NAK, N gives CAN.
int ModemContinuePrompt();
