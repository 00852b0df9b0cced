// Engine-wide definitions every imaging unit shares: the grey weights (held with the grey
// routines), the background of the parameter-preview dialog and the version text the views show.
#pragma once

#include "platform/types.h"

#include <cstdint>

namespace imaging {

// Background of the parameter-preview dialog: 0 plain, 1 striped, 2 brushed.
extern int32_t DialogBackgroundStyle;
extern plat::ByteString EngineVersionText;

// The definitions unit's start hook: grey weights 21, 71, 8, a plain dialog background and the
// version text "3.1.2". DoneBaseDefinitions, its stop hook, has nothing to release.
void InitBaseDefinitions();
void DoneBaseDefinitions();

}  // namespace imaging
