// Fuzzes the text control's paste and key handling: the input gives the control's text, one
// clipboard block (the private "VANTREL TEXTMEMO" format or CF_TEXT) with arbitrary bytes, and
// a run of keys through the control's key table (with clicks and double clicks at points from
// the input); the control pastes, takes the keys, and is laid out into 128 x 128.
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/vect/qxtextc.h"
#include "imaging/vect/qxvect_unit.h"
#include "platform/clipboard.h"
#include "platform/graphics.h"
#include "platform/gui_session.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Start()
{
    static char arg0[] = "fuzz_text_paste";
    static char* argv[] = {arg0, nullptr};
    static int argc = 1;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static plat::TGuiSession session(argc, argv);
    static imaging::TQXEngineScope engine;
}

class TFuzzControl : public imaging::TQXTextControl {
public:
    TFuzzControl() : imaging::TQXTextControl(nullptr) {}
    using imaging::TQXTextControl::KeyDown;
    using imaging::TQXTextControl::KeyPress;
};

struct TKey {
    plat::WORD Key;
    plat::TShiftState Shift;
};

// The keys the control acts on; the dialogs (Ctrl+F, Ctrl+G) wait for a person and stay out.
constexpr TKey kKeys[] = {
    {plat::VK_LEFT, 0},   {plat::VK_RIGHT, 0},  {plat::VK_HOME, 0},   {plat::VK_END, 0},
    {plat::VK_UP, 0},     {plat::VK_DOWN, 0},   {plat::VK_BACK, 0},   {plat::VK_DELETE, 0},
    {plat::VK_RETURN, 0}, {plat::VK_INSERT, 0}, {plat::VK_F1, plat::ssShift}, {plat::VK_F2, plat::ssShift},
    {'L', plat::ssCtrl},  {'E', plat::ssCtrl},  {'R', plat::ssCtrl},  {'J', plat::ssCtrl},
    {'C', plat::ssCtrl},  {'X', plat::ssCtrl},  {'V', plat::ssCtrl},  {'B', plat::ssCtrl},
    {'I', plat::ssCtrl},  {'U', plat::ssCtrl},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

void PutBlock(uint32_t format, const uint8_t* data, size_t size)
{
    if (!plat::OpenClipboard(nullptr)) return;
    plat::EmptyClipboard();
    if (plat::HGLOBAL g = plat::GlobalAlloc(plat::GHND, size)) {
        if (size != 0) {
            std::memcpy(plat::GlobalLock(g), data, size);
            plat::GlobalUnlock(g);
        }
        if (plat::SetClipboardData(format, g) == nullptr) plat::GlobalFree(g);
    }
    plat::CloseClipboard();
}

void Layout(imaging::TQXTextControl& c, plat::TBitmap& bitmap)
{
    imaging::TQXCanvas canvas(bitmap.Canvas(), false, false);
    c.PaintTo(canvas, 0, 0, 128, 128);
}

}  // namespace

// Fontconfig keeps its font caches until the process ends; they are not leaks of this code.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (Start(), true);
    (void)started;
    if (size < 3) return 0;
    // Head: flags, the text's length and the block's length; then text, block and keys.
    const uint8_t flags = data[0];
    size_t textLength = std::min<size_t>(data[1], size - 3);
    const uint8_t* text = data + 3;
    size_t rest = size - 3 - textLength;
    const size_t blockLength = std::min<size_t>(size_t(data[2]) * 8, rest);
    const uint8_t* block = text + textLength;
    const uint8_t* keys = block + blockLength;
    size_t keyLength = std::min<size_t>(rest - blockLength, 96);

    TFuzzControl c;
    c.Font().SetName(u"Liberation Sans");
    c.Font().SetHeight(-11);
    c.SetSingleFormat((flags & 2) != 0);
    c.SetZoom((flags & 4) ? 2.0 : 1.0);
    c.SetDefaultAlignment(uint8_t((flags >> 3) & 3));
    c.AttachText();
    for (size_t i = 0; i < textLength; ++i)
        if (text[i] != 0) c.InsertChar(char(text[i]));

    const uint32_t memo = imaging::TextMemoClipboardFormat();
    PutBlock((flags & 1) ? memo : plat::CF_TEXT, block, blockLength);

    plat::TBitmap bitmap;
    bitmap.SetPixelFormat(plat::pf24bit);
    bitmap.SetSize(128, 128);
    Layout(c, bitmap);
    c.PasteFromClipboard();
    for (size_t i = 0; i < keyLength; ++i) {
        const uint8_t k = keys[i];
        if (k < kKeyCount) {
            plat::WORD key = kKeys[k].Key;
            c.KeyDown(key, kKeys[k].Shift);
        } else if (k < 2 * kKeyCount) {
            // With Shift: the selection moves along.
            plat::WORD key = kKeys[k - kKeyCount].Key;
            c.KeyDown(key, plat::TShiftState(kKeys[k - kKeyCount].Shift | plat::ssShift));
        } else if (k < 0x40 && i + 2 < keyLength) {
            // A click or a double click at the next two bytes.
            const int x = keys[i + 1], y = keys[i + 2];
            if (k & 1)
                c.Perform(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, plat::MAKELPARAM(x, y));
            else
                c.CaretFromPoint(x, y);
            i += 2;
        } else {
            char16_t ch = char16_t(k);
            c.KeyPress(ch);
        }
        if (i % 8 == 7) Layout(c, bitmap);
    }
    Layout(c, bitmap);
    c.RemoveUnusedFormats();
    // The structure must stay whole: one index per character, every index inside the list.
    if (int32_t(c.CharFormats().size()) != c.TextLength() || int32_t(c.Text().size()) != c.TextLength()) std::abort();
    for (int32_t f : c.CharFormats())
        if (f < 0 || size_t(f) >= c.Formats().size()) std::abort();
    if (c.CaretPos() < 0 || c.CaretPos() > c.TextLength()) std::abort();
    return 0;
}
