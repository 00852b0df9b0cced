/*
 * Tests the base view through a minimal subclass. Bitmap-change handlers are called in
 * registration order, with code 0 when called directly and code 1 when the view is destroyed, and
 * removing one during the walk is honoured. A zero DPI argument keeps the old value, and the
 * border and Ctl3D settings turn into window styles. The gradient helper fills a DIB and rejects a
 * null DC, and the shared cursor and display-metric tables are loaded. The subclass stubs the pure
 * alpha and paint-lock methods and reads styles by running CreateParams on a fresh TCreateParams.
 */
#include "imaging/views/qxview.h"

#include "platform/forms.h"
#include "platform/gdi.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;
using namespace plat;

// The smallest concrete view.
class TTestView : public TQXView {
public:
    using TQXView::TQXView;
    // These overrides do nothing, so each check here sees only the base class's own behaviour.
    TQXBitmap* GetAlphaChannel() override { return nullptr; }
    bool HasAlphaChannel() override { return false; }
    void RemoveAlphaChannel(bool) override {}
    void LockPaint() override {}
    int UnlockPaint() override { return 0; }
    int ReleasePaintLock() override { return 0; }
    // Each reader fills a fresh TCreateParams through the view's CreateParams, so it shows the
    // border and Ctl3D settings in force at the moment of the call.
    DWORD ExStyle()
    {
        TCreateParams p;
        CreateParams(p);
        return p.ExStyle;
    }
    DWORD Style()
    {
        TCreateParams p;
        CreateParams(p);
        return p.Style;
    }
    DWORD ClassStyle()
    {
        TCreateParams p;
        CreateParams(p);
        return p.WindowClassStyle;
    }
};

TEST(QXView, HandlersHearChangesInOrderAndDestructionOnce)
{
    std::vector<std::string> log;
    // The view is held by unique_ptr so that reset() can destroy it in the middle of the test, and
    // the log then records the destruction notification.
    auto view = std::make_unique<TTestView>(nullptr);
    // Only the first handler's returned token is kept, for the removal below; each log entry is a
    // letter per handler followed by the code it received.
    auto a = view->AddBitmapChangeHandler([&](TObject*, int code) { log.push_back("a" + std::to_string(code)); });
    view->AddBitmapChangeHandler([&](TObject*, int code) { log.push_back("b" + std::to_string(code)); });
    // The same method twice hears everything twice.
    auto same = [&](TObject*, int code) { log.push_back("c" + std::to_string(code)); };
    view->AddBitmapChangeHandler(same);
    view->AddBitmapChangeHandler(same);
    // A direct call sends code 0, so every registration, including both copies of `same`, logs its
    // letter followed by 0.
    view->CallBitmapChangeHandlers();
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "c0", "c0"}));

    log.clear();
    // Removing an already removed token, or nullptr, changes nothing, which leaves the count at
    // three.
    view->RemoveBitmapChangeHandler(a);
    view->RemoveBitmapChangeHandler(a);        // gone already: nothing
    view->RemoveBitmapChangeHandler(nullptr);  // nothing
    EXPECT_EQ(view->BitmapChangeHandlerCount(), 3);
    // Destroying the view sends code 1 to the three remaining registrations in order, and the
    // removed `a` hears nothing.
    view.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"b1", "c1", "c1"}));
}

TEST(QXView, HandlerRemovingAnotherDuringTheWalkIsSafe)
{
    // Declared before the view: its destructor still calls the handlers, which use them.
    int calls = 0;
    // Cleared by the first handler once it is removed, so the first handler removes it no more
    // than once.
    TQXBitmapChangeHandler second = nullptr;
    TTestView view(nullptr);
    view.AddBitmapChangeHandler([&](TObject*, int code) {
        ++calls;
        // The removal happens only on code 0; during the view's destruction the first handler only
        // counts.
        if (code == 0 && second) {
            view.RemoveBitmapChangeHandler(second);
            second = nullptr;
        }
    });
    second = view.AddBitmapChangeHandler([&](TObject*, int) { ADD_FAILURE() << "removed handler called"; });
    view.CallBitmapChangeHandlers();
    // A count of one shows that the walk skipped the handler removed during it; the destruction
    // call comes after this check.
    EXPECT_EQ(calls, 1);
}

TEST(QXView, DpiZeroKeepsTheOldValue)
{
    TTestView view(nullptr);
    // A zero keeps each axis's previous value: X stays 120 while Y takes the new 150.
    view.SetDpi(120, 240);
    view.SetDpi(0, 150);
    EXPECT_EQ(view.DpiX(), 120);
    EXPECT_EQ(view.DpiY(), 150);
}

TEST(QXView, BorderAndBackgroundDefaults)
{
    TTestView view(nullptr);
    EXPECT_EQ(view.Background(), clBtnFace);
    EXPECT_EQ(view.BorderStyle(), bsSingle);
    EXPECT_TRUE(view.GetCtl3D());
    // By default the view is opaque, has a client edge and does not ask for a full redraw on every
    // horizontal or vertical resize.
    EXPECT_TRUE(view.ControlStyle() & csOpaque);
    EXPECT_TRUE(view.ExStyle() & WS_EX_CLIENTEDGE);
    EXPECT_EQ(view.ClassStyle() & (CS_HREDRAW | CS_VREDRAW), 0u);
    // With Ctl3D off, the border becomes a plain WS_BORDER line instead of the client edge; bsNone
    // then removes both.
    view.SetCtl3D(false);
    EXPECT_TRUE(view.Style() & WS_BORDER);
    EXPECT_FALSE(view.ExStyle() & WS_EX_CLIENTEDGE);
    view.SetBorderStyle(bsNone);
    EXPECT_FALSE(view.Style() & WS_BORDER);
    EXPECT_FALSE(view.ExStyle() & WS_EX_CLIENTEDGE);
}

TEST(QXView, GradientFillPaintsBothEnds)
{
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 100;
    // A negative height makes the DIB top-down, so px[0] and px[99] are the left and right ends of
    // the first row.
    bi.bmiHeader.biHeight = -10;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bmp);
    HGDIOBJ old = SelectObject(dc, bmp);
    ASSERT_TRUE(GradientFillRect(TRect{0, 0, 100, 10}, dc, clRed, clBlue, false));
    const auto* px = static_cast<const uint32_t*>(bits);
    // A 32-bit DIB pixel read as uint32_t is 0x00RRGGBB, so red is masked with 0xFF0000 and blue
    // with 0xFF.
    EXPECT_GT(px[0] & 0xFF0000, 0xE00000u);  // red at the left
    EXPECT_GT(px[99] & 0xFF, 0xE0u);         // blue at the right
    // The old bitmap is selected back before DeleteObject, because GDI does not delete a bitmap
    // that is still selected into a DC.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    // With a null DC the helper returns false and draws nothing.
    EXPECT_FALSE(GradientFillRect(TRect{0, 0, 10, 10}, nullptr, clRed, clBlue, true));
}

TEST(QXView, CursorsAndMetricsAreLoaded)
{
    LoadViewCursors();
    for (int n = crQXFirstViewCursor; n <= crQXLastViewCursor; ++n) EXPECT_NE(Screen()->Cursors(n), nullptr) << n;
    // 1795 and 1796 share one image, as do 1805 and 1806.
    EXPECT_EQ(Screen()->Cursors(1795), Screen()->Cursors(1796));
    EXPECT_EQ(Screen()->Cursors(1805), Screen()->Cursors(1806));
    EXPECT_NE(Screen()->Cursors(1785), Screen()->Cursors(1791));
    // ASSERT rather than EXPECT, so that Mode() is never called through a null pen.
    ASSERT_NE(ViewDisplayMetrics().SharedXorPen, nullptr);
    EXPECT_EQ(ViewDisplayMetrics().SharedXorPen->Mode(), pmNot);
    EXPECT_EQ(ViewDisplayMetrics().DefaultViewDpiX, 300);
    EXPECT_EQ(ViewDisplayMetrics().VScrollWidth, 17);
}

}  // namespace
