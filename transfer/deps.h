// Declarations of the operations this folder uses from the layers below, in the form their
// owners publish them. Each block goes away when the owner's header is on main.
#pragma once
#include <cstddef>
#include <cstdint>

// frame/timing.h
uint32_t ClockHundredths();
uint32_t ElapsedHundredths(uint32_t start);
void DelayMs(uint32_t ms);
