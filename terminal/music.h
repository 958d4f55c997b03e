// ANSI music: the music strings of the TTY/ANSI emulation played on the PC speaker. The note
// settings persist from one string to the next (a string continues with the tempo, length,
// octave and style the previous one left); MusicReset restores the start-up values.
//
// Conventions: durations in milliseconds of DelayMs; frequencies in Hz.
#pragma once
#include <cstdint>

extern uint16_t Tempo;        // quarter notes a minute, 32-255 [120]
extern uint16_t NoteLength;   // default note length (4 = quarter) [4]
extern uint16_t Octave;       // 0-6 [4]
extern uint16_t OnFraction;   // 128ths of a note the tone sounds [112]
extern uint16_t OffFraction;  // 128ths of a note of silence after it [16]

// Music settings back to 120, 4, 4, 112, 16 (start-up and tests).
void MusicReset();
// Plays a music string unless the playMusic setting begins with "F"; the speaker is off at the
// end. A key pressed meanwhile stops it at once (the key is taken); the line goes on filling
// the receive ring while it plays.
void PlayMusic(const char* text);
