// Transfer statistics: the transfer window rows, the send and receive status lines, the
// progress bar and estimate, the performance rating and the session-log lines of a file.
//
// Rows and columns are inside the transfer window (1-based, column first).
#pragma once
#include <cstddef>
#include <cstdint>

// Column up to which the progress bar is drawn; 6 at the start of a file.
extern int16_t progressColumn;
void StatsReset();

// Draws the divider with " [Esc] to exit transfer " on row 14.
void DrawTransferDivider();
// Draws the field labels of row 2 (screen text section 5 for send, 4 for receive).
void DrawFieldLabels(bool sending);
// Shows "%ld Blocks.  %s Transfer Time." for a size at column 2, row 12.
void ShowEstimate(int32_t size);
// Right part of the status line: elapsed, time left, rate; advances the progress bar.
void StatusTail(char* out, size_t size, int32_t fileSize, int32_t bytesLeft, const char* startTime);
// The whole status line at column 5, row 6.
void SendStatus();
void ReceiveStatus();
// Prints a message at column 2, row 8 (errors, waits); clears the rest of that row.
void ShowTransferMessage(const char* text);
// Rating, call counters and log line at the end of a good file; returns the byte result.
int32_t FileResult(int handle, const char* logText);
// Logs the lines of a two-way external protocol's own log file.
void ExternalLog(const char* logFile, const char* title);
