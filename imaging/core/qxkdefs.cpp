#include "imaging/core/qxkdefs.h"

#include "imaging/proc/proc_routines.h"

namespace imaging {

int32_t DialogBackgroundStyle = 0;
plat::ByteString EngineVersionText;

void InitBaseDefinitions()
{
    RedWeight = 21;
    GreenWeight = 71;
    BlueWeight = 8;
    DialogBackgroundStyle = 0;
    EngineVersionText = "3.1.2";
}

void DoneBaseDefinitions() {}

}  // namespace imaging
