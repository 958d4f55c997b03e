// The directory screen's drawing and commands, shared inside the directory folder.
#pragma once
#include "directory/directory.h"

// Rows of the directory window for entry positions: position i is on row i + 2.
inline int DirRowOf(int position) {
  return position + 2;
}
// Loads the current page when it is not the one held, then draws the rows of the page from
// a position to its end (without highlight; the highlight is redrawn at the next loop).
void DirScreenDrawRows(int fromPosition);
// The whole screen: headings of the view, the rows, the rule and the command bar.
void DirScreenDrawAll();
// Draws one entry row (normal or highlight colours).
void DirScreenDrawRow(int position, bool highlighted);
// Moves the highlight to dirState.position at once.
void DirScreenHighlight();
// The prefix and suffix strings of the six indicator characters (Manual and Auto Dial).
void ShowPrefixTable();
// "\r\n Enter the # to %s: " offered with the highlighted entry's number; the number typed, 0
// for Esc or an empty answer.
int DirEntryNumberPrompt(const char* verb);
// The entry editor on the window row given; totals: the "Clear Totals?" question is asked.
void DirEditEntry(DirEntry* entry, int number, int row, bool totals);
// The screen's commands.
void DirAdd();
void DirChange();
void DirChangeDate();
void DirKill();
void DirExchange();
void DirLocateFirst();
void DirLocateNext();
void DirMarkList();
// The protocol column of an entry (3 characters and the terminator).
void DirProtocolLabel(uint8_t key, char* out);
// "CONNECT with %s" on the window line; wait: "Press Any Key..." and the alarm until a key.
void DirConnectMessage(bool wait);
