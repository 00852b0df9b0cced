// The operating-system version code the engine's defaults depend on.
#pragma once

#include <cstdint>

namespace imaging {

// The original's Windows family codes: 0 Windows 95, 1 98, 2 Me, 3 NT 4, 4 2000, 5 XP, 6
// version 5.2, 7 Vista, 8 Windows 7, 9 anything later or unknown. Every system this program runs
// on is a modern one with Unicode file names, so the answer is 9.
uint8_t GetOSVersionCode();

// The code as the engine start-up last read it (9 until then).
extern uint8_t OSVersionCode;

}  // namespace imaging
