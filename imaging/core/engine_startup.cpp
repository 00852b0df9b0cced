/*
 * Builds the start and stop hooks of every engine unit and drives them through one process-wide
 * TQXEngineLifecycle, reached only through EngineStartup, EngineShutdown and EngineStartCount.
 * That lifecycle is created on its first use inside Engine(), so no hook runs before main() calls
 * in. Its count and lock are the only state the calls share. Hooks run only when the count goes
 * from 0 to 1 and from 1 back to 0.
 */
#include "imaging/core/engine_startup.h"

#include "imaging/codecs/ccitt_fax.h"
#include "imaging/codecs/jpeg2000_codec.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxblend.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/core/qxkdefs.h"
#include "imaging/core/qxkutils_messages.h"
#include "imaging/core/qxkutils_osversion.h"
#include "imaging/core/qxthreadpool.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/proc/vantrelproc_dib.h"
#include "imaging/vect/qxvect_unit.h"
#include "imaging/views/qxview.h"

#include <exception>

namespace imaging {

TQXEngineHookTable EngineUnitHooks()
{
    // Value-initialised, so any unit left out of the list keeps two null hooks, and Startup and
    // Shutdown skip them.
    TQXEngineHookTable hooks{};
    hooks[euGdiPlus] = {StartGdiPlusUnit, StopGdiPlusUnit};
    hooks[euDefinitions] = {InitBaseDefinitions, DoneBaseDefinitions};
    hooks[euCore] = {SetEngineDefaults, ReleaseEngineDefaults};
    hooks[euJpeg2000] = {StartQXJ2000Unit, StopQXJ2000Unit};
    hooks[euVectorObjects] = {StartQXVectUnit, StopQXVectUnit};
    hooks[euImageIO] = {StartVantrelIOUnit, StopVantrelIOUnit};
    hooks[euProcessing] = {StartVantrelProcUnit, StopVantrelProcUnit};
    hooks[euViews] = {StartViewUnit, StopViewUnit};
    hooks[euFaxTrees] = {InitFaxCodeTrees, FreeFaxCodeTrees};
    hooks[euTextControl] = {StartQXTextCUnit, StopQXTextCUnit};
    return hooks;
}

void TQXEngineLifecycle::Startup()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FCount == 0) {
        // The index of the next hook to run. When hook 3 throws, started is still 3, so only hooks
        // 2, 1 and 0 are stopped; the unit that failed gets no stop.
        int started = 0;
        try {
            for (; started < kEngineUnitCount; ++started)
                if (FHooks[started].Start) FHooks[started].Start();
        } catch (...) {
            for (int unit = started - 1; unit >= 0; --unit) {
                try {
                    if (FHooks[unit].Stop) FHooks[unit].Stop();
                } catch (...) {
                    // The start failure is the one the caller needs to see.
                }
            }
            throw;
        }
    }
    // Reached only after every start hook has returned, so a failed start leaves the count at 0.
    ++FCount;
}

void TQXEngineLifecycle::Shutdown()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FCount == 0) return;
    // The count is lowered before any stop hook runs, so a throwing stop hook still leaves it at
    // 0.
    if (--FCount > 0) return;
    std::exception_ptr failure;
    for (int unit = kEngineUnitCount - 1; unit >= 0; --unit) {
        try {
            if (FHooks[unit].Stop) FHooks[unit].Stop();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

int32_t TQXEngineLifecycle::StartCount()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FCount;
}

namespace {

TQXEngineLifecycle& Engine()
{
    // A function-local static is built once, on the first call, and the language makes that safe
    // across threads.
    static TQXEngineLifecycle engine(EngineUnitHooks());
    return engine;
}

}  // namespace

void EngineStartup() { Engine().Startup(); }

void EngineShutdown() { Engine().Shutdown(); }

int32_t EngineStartCount() { return Engine().StartCount(); }

TQXEngineScope::~TQXEngineScope()
{
    try {
        EngineShutdown();
    } catch (...) {
        // The program is ending; a unit that cannot release has no one left to tell.
    }
}

void SetEngineDefaults()
{
    ResetProcessorCoreCount();
    OSVersionCode = GetOSVersionCode();
    // WideFileExists in imaging_utils reads this flag to choose between the wide and the 8-bit
    // file query.
    UseWideFileAPI = OSVersionCode > 2;
    FillMessageTables();
    BitmapMemoryThreshold = -1;
    BitmapFileFallback = true;
    BitmapSegmentedAllocation = true;
    CosineWeights();  // built here rather than in the middle of a first render
}

void ReleaseEngineDefaults() { UnbindColorManagement(); }  // a later start binds again

}  // namespace imaging
