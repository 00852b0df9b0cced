// The imaging engine's process-wide start-up and shut-down. Every unit that keeps process-wide
// state (codec hooks, the format registry, decoding tables, defaults) has a start and a stop hook;
// EngineStartup runs the start hooks once, in unit order, and EngineShutdown runs the stop hooks
// in exactly the reverse order. Both are reference-counted: only the first start and the last
// stop do work. Nothing runs from static constructors: main() starts the engine (TQXEngineScope).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace imaging {

// The engine's units in start order.
enum TQXEngineUnit : uint8_t {
    euGdiPlus = 0,        // GDI+ drawing switches
    euDefinitions = 1,    // grey weights and dialog defaults
    euCore = 2,           // SetEngineDefaults / ReleaseEngineDefaults
    euJpeg2000 = 3,       // colour tables and the JPEG 2000 library
    euVectorObjects = 4,  // clipboard format, shortcuts, plug-in classes
    euImageIO = 5,        // codec hooks and the file-format registry
    euProcessing = 6,     // tables, filter presets, clipboard format
    euViews = 7,          // screen metrics and shared drawing objects
    euFaxTrees = 8,       // the fax decoder's code trees
    euTextControl = 9,    // clipboard format
};
constexpr int kEngineUnitCount = 10;

// One unit's hooks; an empty hook is skipped.
struct TQXEngineUnitHooks {
    void (*Start)() = nullptr;
    void (*Stop)() = nullptr;
};
using TQXEngineHookTable = std::array<TQXEngineUnitHooks, kEngineUnitCount>;

// The hooks of every unit built into this program, indexed by TQXEngineUnit. The one place that
// names them: a unit that gains process-wide state is added here.
TQXEngineHookTable EngineUnitHooks();

// Reference-counted start and stop over one hook table, serialised by its own lock (starting and
// stopping may come from any thread).
class TQXEngineLifecycle {
public:
    explicit TQXEngineLifecycle(const TQXEngineHookTable& hooks) : FHooks(hooks) {}
    TQXEngineLifecycle(const TQXEngineLifecycle&) = delete;
    TQXEngineLifecycle& operator=(const TQXEngineLifecycle&) = delete;

    // The first start runs every start hook in unit order. When a hook raises, the units already
    // started are stopped in reverse order and the exception propagates with the count unchanged,
    // so the next start runs every hook again.
    void Startup();
    // The stop matching the first start runs every stop hook in reverse unit order; a stop with
    // nothing started does nothing. Every stop hook runs even when one raises; the first
    // exception is raised afterwards.
    void Shutdown();
    int32_t StartCount();

private:
    std::mutex FLock;
    const TQXEngineHookTable FHooks;
    int32_t FCount = 0;
};

// The engine's own start count over EngineUnitHooks().
void EngineStartup();
void EngineShutdown();
int32_t EngineStartCount();

// Starts the engine for its lifetime; the stop in its destructor never raises.
class TQXEngineScope {
public:
    TQXEngineScope() { EngineStartup(); }
    ~TQXEngineScope();
    TQXEngineScope(const TQXEngineScope&) = delete;
    TQXEngineScope& operator=(const TQXEngineScope&) = delete;
};

// The core unit's hooks. SetEngineDefaults forgets the cached processor-core count, reads the OS
// version code (and UseWideFileAPI from it) and sets the bitmap storage defaults (automatic
// memory threshold, file fallback, segmented allocation). ReleaseEngineDefaults drops the
// colour-management binding, so that a later start binds again.
void SetEngineDefaults();
void ReleaseEngineDefaults();

}  // namespace imaging
