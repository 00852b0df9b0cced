// The single-image view's selection snapshot reader: every count and size in the record is held
// to the bytes that follow. The first byte picks the load mode (0, 1 or 2) and whether the view
// shows a larger or a smaller image than the snapshot was probably taken on.
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/views/vantrelview.h"
#include "platform/gui_session.h"
#include "platform/streams.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct TFuzzWorld {
    std::unique_ptr<plat::TGuiSession> Gui;
    std::unique_ptr<imaging::TQXEngineScope> Engine;
    std::unique_ptr<imaging::TVantrelView> View;
};

// Never destroyed: the GUI session must not be torn down after Qt's own statics at exit.
TFuzzWorld& World()
{
    static TFuzzWorld* w = new TFuzzWorld;
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The fuzzer's own options stay out of Qt's reach.
    static int argc = 1;
    static char name[] = "fuzz_view_selection_snapshot";
    static char* argv[] = {name, nullptr};
    TFuzzWorld& w = World();
    w.Gui = std::make_unique<plat::TGuiSession>(argc, argv);
    w.Engine = std::make_unique<imaging::TQXEngineScope>();
    w.View = std::make_unique<imaging::TVantrelView>(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    imaging::TVantrelView& v = *World().View;
    const uint8_t selector = data[0];
    v.Deselect();
    v.GetCurrentQXBitmap()->Allocate(selector & 0x80 ? 24 : 64, selector & 0x40 ? 16 : 48, imaging::qx24RGB);
    v.Update();
    plat::TMemoryStream s;
    s.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
    s.SetPosition(0);
    v.LoadSelectionFromStream(&s, selector % 3);
    return 0;
}
