// The grid's test seam: its records, stores, queue and loaders. The grid offers no operation
// that names an image's source; tests name them here to drive the loader.
#pragma once

#include "imaging/core/qxvirtualimagelist.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/vantrelmview.h"
#include "imaging/views/vantrelmview_internal.h"
#include "platform/threads.h"

#include <mutex>
#include <vector>

namespace imaging {

// Static helpers that reach into a TVantrelMView's members so tests can give images a source name,
// select them and watch the loading machinery. Queue, Running, Tags and HasPicture read shared
// loader state under FGridLock and return copies or counts, so a test may poll them while loaders
// run; the other helpers take no lock.
struct TQXMViewTestSeam {
    static TQXMViewImage* Image(TVantrelMView& g, int i) { return g.GetImage(i); }
    static TQXVirtualImageList* IList(TVantrelMView& g) { return g.FIList.get(); }
    static TQXVirtualImageList* ICache(TVantrelMView& g) { return g.FICache.get(); }
    // Writes the name straight into the record GetImage returns, with no null check and no lock,
    // so i must name an existing image.
    static void Name(TVantrelMView& g, int i, const plat::WideString& name) { g.GetImage(i)->fileName = name; }
    static void Select(TVantrelMView& g, int i) { g.GridSelect(i); }
    static void DeselectAll(TVantrelMView& g) { g.GridDeselectAllNoUpdate(); }
    static bool IOAborting(TVantrelMView& g) { return g.FIO->Aborting(); }
    static std::vector<int> Queue(TVantrelMView& g)
    {
        std::lock_guard<plat::TCriticalSection> lock(g.FGridLock);
        return g.FLoadQueue;
    }
    static size_t Running(TVantrelMView& g)
    {
        std::lock_guard<plat::TCriticalSection> lock(g.FGridLock);
        return g.FRunningLoaders.size();
    }
    static std::vector<intptr_t> Tags(TVantrelMView& g)
    {
        std::lock_guard<plat::TCriticalSection> lock(g.FGridLock);
        std::vector<intptr_t> out;
        // Tags follow FRunningLoaders' order, one per running loader.
        for (auto& l : g.FRunningLoaders) out.push_back(l->IO->Tag());
        return out;
    }
    static bool HasPicture(TVantrelMView& g, int i)
    {
        std::lock_guard<plat::TCriticalSection> lock(g.FGridLock);
        // False both when index i has no record and when its record has no picture yet.
        return g.GetImage(i) != nullptr && g.GetImage(i)->image != nullptr;
    }
    static uint64_t Passes(TVantrelMView& g) { return g.FStarter->Passes(); }
};

}  // namespace imaging
