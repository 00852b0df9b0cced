// Window handles, the message queue and the windows' widgets, surfaces and non-client areas.
#include "platform/ui_internal.h"

#include "platform/exceptions.h"
#include "platform/gdi_internal.h"
#include "platform/threads.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace plat {

namespace ui {

namespace {

QPoint ToQ(TPoint p)
{
    return QPoint(p.X, p.Y);
}

QRect ToQ(const TRect& r)
{
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

TRect FromQ(const QRect& r)
{
    return r.isEmpty() ? TRect{} : Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

QRegion& RegionOf(const Window* w)
{
    return gdi::AsRegion(w->invalid)->region;
}

// ---- Handle registry (any thread may ask whether a handle is live) ----

std::mutex gRegistryMutex;
std::unordered_map<uintptr_t, Window*> gWindows;
std::atomic<uintptr_t> gNextId{0x100};

// ---- The queue: Qt's posted events to one object on the GUI thread ----

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::User + 613);
const QEvent::Type kCall = static_cast<QEvent::Type>(QEvent::User + 614);

struct PostedMessage final : QEvent {
    PostedMessage(uintptr_t id, UINT msg, WPARAM w, LPARAM l) : QEvent(kPostedMessage), id(id), msg(msg), w(w), l(l) {}
    uintptr_t id;
    UINT msg;
    WPARAM w;
    LPARAM l;
};

struct CallEvent final : QEvent {
    explicit CallEvent(std::function<void()> fn) : QEvent(kCall), fn(std::move(fn)) {}
    std::function<void()> fn;
};

int gHandlerDepth = 0;
std::vector<QObject*> gGraveyard;

void EmptyGraveyard()
{
    auto dead = std::move(gGraveyard);
    gGraveyard.clear();
    for (QObject* o : dead) delete o;
}

class Pump final : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == kPostedMessage) {
            auto* m = static_cast<PostedMessage*>(e);
            Window* w = FromHandle(reinterpret_cast<HWND>(m->id));
            if (w != nullptr) Dispatch(w->control, m->msg, m->w, m->l);
            return true;
        }
        if (e->type() == kCall) {
            auto* c = static_cast<CallEvent*>(e);
            Guarded(nullptr, c->fn);
            if (gHandlerDepth == 0 && !gGraveyard.empty()) EmptyGraveyard();
            return true;
        }
        return QObject::event(e);
    }
};

Pump* gPump = nullptr;

Pump* ThePump()
{
    // Made on the GUI thread at first use; posting from a worker before that finds it through
    // the same lock.
    static std::mutex m;
    std::lock_guard<std::mutex> guard(m);
    if (gPump == nullptr && QCoreApplication::instance() != nullptr) {
        gPump = new Pump;
        gPump->moveToThread(QCoreApplication::instance()->thread());
        SetSynchronizeWakeUp([] { PostToGui([] { CheckSynchronize(); }); });
        qAddPostRoutine([] {
            EmptyGraveyard();
            SetSynchronizeWakeUp(nullptr);
            delete gPump;
            gPump = nullptr;
        });
    }
    return gPump;
}

void Post(QEvent* e, int priority = Qt::NormalEventPriority)
{
    Pump* p = ThePump();
    if (p == nullptr) {
        delete e;
        return;
    }
    QCoreApplication::postEvent(p, e, priority);
}

}  // namespace

void Register(Window* w)
{
    w->id = gNextId.fetch_add(1);
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    gWindows[w->id] = w;
}

void Unregister(Window* w)
{
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    gWindows.erase(w->id);
}

Window* FromHandle(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    auto it = gWindows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == gWindows.end() ? nullptr : it->second;
}

void Guarded(TObject* sender, const std::function<void()>& fn)
{
    ++gHandlerDepth;
    try {
        fn();
    } catch (...) {
        try {
            Application()->HandleException(sender);
        } catch (...) {
            // The error box itself failed: nothing more can be reported.
        }
    }
    --gHandlerDepth;
}

LRESULT Dispatch(TWinControl* control, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TMessage m{msg, wParam, lParam, 0};
    Guarded(control, [&] { control->WndProc(m); });
    return m.Result;
}

void ReleaseObject(QObject* object)
{
    if (object == nullptr) return;
    if (gHandlerDepth == 0) {
        delete object;
        return;
    }
    // Freed from inside one of its own handlers: Qt may still touch it on the way out.
    object->setParent(nullptr);
    gGraveyard.push_back(object);
    Post(new CallEvent([] {}), Qt::LowEventPriority);
}

void ReleaseWidget(QWidget* widget)
{
    if (widget == nullptr) return;
    if (gHandlerDepth > 0) widget->hide();
    ReleaseObject(widget);
}

void PostToGui(std::function<void()> fn)
{
    Post(new CallEvent(std::move(fn)));
}

void QueuePaint(Window* w)
{
    if (w->paintQueued) return;
    w->paintQueued = true;
    const uintptr_t id = w->id;
    Post(new CallEvent([id] {
             Window* win = FromHandle(reinterpret_cast<HWND>(id));
             if (win == nullptr) return;
             win->paintQueued = false;
             // Hidden windows are not painted; showing them queues the paint again.
             if (!win->HasInvalid() || !win->control->Showing()) return;
             Dispatch(win->control, WM_PAINT, 0, 0);
             // The default handling validates what the control left invalid, as the original's
             // default window procedure does; otherwise WM_PAINT would come back for ever.
             if ((win = FromHandle(reinterpret_cast<HWND>(id))) != nullptr) ValidateRgn(win->Handle(), nullptr);
         }),
         Qt::LowEventPriority);
}

void QueueShownPaints(TWinControl* control)
{
    if (!control->HandleAllocated() || !control->Showing()) return;
    if (Window* w = control->WindowRecord(); w && w->HasInvalid()) QueuePaint(w);
    for (int i = 0; i < control->ControlCount(); ++i)
        if (auto* child = dynamic_cast<TWinControl*>(control->Controls(i))) QueueShownPaints(child);
}

void QueueFlush(Window* w)
{
    if (w->flushQueued) return;
    w->flushQueued = true;
    const uintptr_t id = w->id;
    Post(new CallEvent([id] {
             if (Window* win = FromHandle(reinterpret_cast<HWND>(id))) win->Flush();
         }),
         Qt::LowEventPriority);
}

void ProcessPending()
{
    ThePump();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Guarded(nullptr, [] { CheckSynchronize(); });
    if (gHandlerDepth == 0 && !gGraveyard.empty()) EmptyGraveyard();
}

void RepaintAfterDialog()
{
    if (Offscreen() || QCoreApplication::instance() == nullptr) return;
    // The window system reports what the dialog uncovered a moment after it went: a few short
    // rounds take those reports and the paints that follow.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(10);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

bool Offscreen()
{
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

// ---- The layer's widget ----

namespace {

class HostWidget final : public QWidget {
public:
    HostWidget(Window* w, QWidget* parent) : QWidget(parent), FWindow(w)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
    }
    void Detach() { FWindow = nullptr; }

protected:
    bool event(QEvent* e) override
    {
        if (FWindow != nullptr) {
            // Focus changes and Close run program code too: guarded like every dispatch.
            bool handled = false;
            Window* w = FWindow;
            Guarded(w->control, [&] { handled = HandleInput(w, this, e); });
            if (handled) return true;
        }
        return QWidget::event(e);
    }

    void paintEvent(QPaintEvent* e) override
    {
        // Only copies pixels: no control code runs inside Qt's paint event.
        QPainter p(this);
        if (FWindow == nullptr) return;
        const QPoint off = ToQ(FWindow->ClientOffset());
        const TSize cs = FWindow->ClientSize();
        const QRect client(off, QSize(cs.cx, cs.cy));
        const gdi::DibBitmap* dib = FWindow->dib;
        if (dib != nullptr) {
            // The surface's pixels as they are: a top-down 32-bit DIB is an RGB32 image.
            const QImage image(dib->bits, dib->width, dib->height, dib->stride, QImage::Format_RGB32);
            for (const QRect& r : e->region()) {
                const QRect in = r.intersected(client);
                if (!in.isEmpty()) p.drawImage(in.topLeft(), image, in.translated(-off));
            }
        }
        const int edge = FWindow->edge;
        const QSize outer = size();
        if (edge == kEdge) {
            // Sunken client edge: shadow and dark shadow above and left, light and highlight
            // below and right.
            const QRect o(0, 0, outer.width(), outer.height());
            p.setPen(QColor(160, 160, 160));
            p.drawLine(o.left(), o.top(), o.right() - 1, o.top());
            p.drawLine(o.left(), o.top(), o.left(), o.bottom() - 1);
            p.setPen(QColor(105, 105, 105));
            p.drawLine(o.left() + 1, o.top() + 1, o.right() - 2, o.top() + 1);
            p.drawLine(o.left() + 1, o.top() + 1, o.left() + 1, o.bottom() - 2);
            p.setPen(QColor(255, 255, 255));
            p.drawLine(o.left(), o.bottom(), o.right(), o.bottom());
            p.drawLine(o.right(), o.top(), o.right(), o.bottom());
            p.setPen(QColor(227, 227, 227));
            p.drawLine(o.left() + 1, o.bottom() - 1, o.right() - 1, o.bottom() - 1);
            p.drawLine(o.right() - 1, o.top() + 1, o.right() - 1, o.bottom() - 1);
        } else if (edge == kBorder) {
            p.setPen(QColor(100, 100, 100));
            p.drawRect(0, 0, outer.width() - 1, outer.height() - 1);
        }
    }

private:
    Window* FWindow;
};

}  // namespace

QWidget* NewHostWidget(Window* w, QWidget* parent)
{
    return new HostWidget(w, parent);
}

// ---- Window ----

// Hears the drawing calls that wrote to a window's surface.
struct SurfaceSink final : gdi::DirtySink {
    explicit SurfaceSink(Window* w) : window(w) {}
    void Touched(const QRect& r) override { window->Touched(FromQ(r)); }
    Window* window;
};

Window::Window(TWinControl* c, bool form) : control(c), isForm(form)
{
    sink = std::make_unique<SurfaceSink>(this);
    invalid = CreateRectRgn(0, 0, 0, 0);
    Register(this);
}

Window::~Window()
{
    CaretWindowGone(Handle());
    Unregister(this);
    for (int i = 0; i < 2; ++i) qbars[i] = nullptr;
    if (widget != nullptr) {
        if (!hosted) static_cast<HostWidget*>(widget)->Detach();
        ReleaseWidget(widget);
        widget = nullptr;
    }
    for (HDC dc : dcs) gdi::RetargetDC(dc, nullptr);
    if (canvasDC != nullptr) DeleteDC(canvasDC);
    for (HDC dc : dcs)
        if (dc != canvasDC) DeleteDC(dc);
    if (dib != nullptr) dib->dirtySink = nullptr;
    if (surface != nullptr) DeleteObject(surface);
    DeleteObject(invalid);
}

TPoint Window::ClientOffset() const
{
    return TPoint{edge, edge};
}

TSize Window::ClientSize() const
{
    const TRect r = control->ClientRect();
    return TSize{std::max(r.Width(), 0), std::max(r.Height(), 0)};
}

void Window::ApplyParams()
{
    if (isForm) {
        edge = 0;
        return;
    }
    if (params.ExStyle & WS_EX_CLIENTEDGE) edge = kEdge;
    else if (params.Style & WS_BORDER) edge = kBorder;
    else edge = 0;
    if (params.Style & WS_HSCROLL) bars[SB_HORZ].shown = true;
    if (params.Style & WS_VSCROLL) bars[SB_VERT].shown = true;
}

void Window::SyncSurface()
{
    if (hosted) return;
    const TSize cs = ClientSize();
    const int w = std::max(cs.cx, 1), h = std::max(cs.cy, 1);
    if (dib != nullptr && dib->width == w && dib->height == h) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP next = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (next == nullptr) throw EOutOfMemory("Out of memory");
    gdi::DibBitmap* nd = gdi::AsBitmap(next);
    // New pixels start in the control's colour; the old ones stay where they were.
    const uint32_t fill = gdi::RefToRgb(ColorToRGB(control->Color()));
    for (int y = 0; y < h; ++y) std::fill_n(reinterpret_cast<uint32_t*>(nd->Row(y)), w, fill);
    QRegion fresh(0, 0, w, h);
    if (dib != nullptr) {
        const int cw = std::min(w, dib->width), ch = std::min(h, dib->height);
        for (int y = 0; y < ch; ++y) std::memcpy(nd->Row(y), dib->Row(y), static_cast<size_t>(cw) * 4);
        fresh -= QRegion(0, 0, dib->width, dib->height);
        dib->dirtySink = nullptr;
    }
    for (HDC dc : dcs) gdi::RetargetDC(dc, nd);
    if (surface != nullptr) DeleteObject(surface);
    surface = next;
    dib = nd;
    dib->dirtySink = sink.get();
    for (const QRect& r : fresh) Invalidate(FromQ(r));
}

HDC Window::NewSurfaceDC()
{
    SyncSurface();
    if (dib == nullptr) return nullptr;
    // Contexts released with ReleaseDC or DeleteDC leave the list here.
    dcs.erase(std::remove_if(dcs.begin(), dcs.end(), [](HDC dc) { return !gdi::IsLiveDC(dc); }), dcs.end());
    HDC dc = gdi::CreateSurfaceDC(dib);
    if (dc != nullptr) dcs.push_back(dc);
    return dc;
}

void Window::ReleaseSurfaceDC(HDC dc)
{
    auto it = std::find(dcs.begin(), dcs.end(), dc);
    if (it != dcs.end()) dcs.erase(it);
}

void Window::Touched(const TRect& r)
{
    dirty = FromQ(ToQ(dirty) | ToQ(r));
    QueueFlush(this);
}

void Window::Flush()
{
    flushQueued = false;
    if (dirty.Width() <= 0 || dirty.Height() <= 0 || widget == nullptr) return;
    widget->update(ToQ(dirty).translated(ToQ(ClientOffset())));
    dirty = TRect{};
}

void Window::Invalidate(const TRect& r)
{
    const TSize cs = ClientSize();
    const QRect in = ToQ(r).intersected(QRect(0, 0, cs.cx, cs.cy));
    if (in.isEmpty()) return;
    RegionOf(this) += in;
    QueuePaint(this);
}

bool Window::HasInvalid() const
{
    return !RegionOf(this).isEmpty();
}

void Window::LayoutBars()
{
    if (widget == nullptr || hosted) return;
    // The bars sit right of and below the client area (inside a control's border; a form's
    // widget is its client area and bars).
    const bool h = bars[SB_HORZ].shown, v = bars[SB_VERT].shown;
    const TSize cs = ClientSize();
    const int cw = cs.cx, ch = cs.cy;
    for (int b = 0; b < 2; ++b) {
        const bool shown = bars[b].shown;
        if (!shown) {
            if (qbars[b]) qbars[b]->hide();
            continue;
        }
        if (qbars[b] == nullptr) {
            auto* sb = new QScrollBar(b == SB_HORZ ? Qt::Horizontal : Qt::Vertical, widget);
            sb->setTracking(false);
            sb->setFocusPolicy(Qt::NoFocus);
            qbars[b] = sb;
            ConnectBar(this, b);
        }
        QScrollBar* sb = qbars[b];
        if (b == SB_HORZ) sb->setGeometry(edge, edge + ch, cw, kScrollBarSize);
        else sb->setGeometry(edge + cw, edge, kScrollBarSize, ch);
        SyncBar(this, b);
        sb->show();
    }
    if (h && v) {
        if (corner == nullptr) {
            corner = new QWidget(widget);
            corner->setAutoFillBackground(true);
            QPalette pal = corner->palette();
            pal.setColor(QPalette::Window, QColor(240, 240, 240));
            corner->setPalette(pal);
        }
        corner->setGeometry(edge + cw, edge + ch, kScrollBarSize, kScrollBarSize);
        corner->show();
    } else if (corner) {
        corner->hide();
    }
}

HDC WindowDC(HWND hwnd)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || w->hosted) return nullptr;
    return w->NewSurfaceDC();
}

}  // namespace ui

using namespace ui;

// ---- Messages ----

bool IsGUIThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool HasMessageLoop()
{
    return ThePump() != nullptr;
}

BOOL IsWindow(HWND hwnd)
{
    return FromHandle(hwnd) != nullptr ? 1 : 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (FromHandle(hwnd) == nullptr) return 0;
    Post(new PostedMessage(reinterpret_cast<uintptr_t>(hwnd), msg, wParam, lParam));
    return 1;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsGUIThread()) {
        LRESULT result = 0;
        TThread::Synchronize(nullptr, [&] { result = SendMessage(hwnd, msg, wParam, lParam); });
        return result;
    }
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    return Dispatch(w->control, msg, wParam, lParam);
}

void PostQuitMessage(int /*exitCode*/)
{
    PostToGui([] { Application()->Terminate(); });
}

// ---- Metrics ----

TRect WorkArea()
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        if (!r.isEmpty()) return Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    }
    return Rect(0, 0, 1920, 1080);
}

int GetSystemMetrics(int index)
{
    QRect screen(0, 0, 1920, 1080);
    if (QGuiApplication::instance() != nullptr)
        if (QScreen* s = QGuiApplication::primaryScreen())
            if (!s->geometry().isEmpty()) screen = s->geometry();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXFULLSCREEN: return screen.width();
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return screen.height();
    case SM_CYFULLSCREEN: return screen.height() - kCaption;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return kScrollBarSize;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kFixedFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kSizeFrame;
    case SM_CXEDGE:
    case SM_CYEDGE: return kEdge;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CYSMCAPTION: return 15;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS: return 1;
    case SM_SWAPBUTTON:
    case SM_REMOTESESSION: return 0;
    default: return 0;
    }
}

// ---- Painting ----

BOOL InvalidateRect(HWND hwnd, const TRect* rect, BOOL /*erase*/)
{
    if (!IsGUIThread()) {
        if (FromHandle(hwnd) == nullptr) return 0;
        const bool all = rect == nullptr;
        const TRect r = all ? TRect{} : *rect;
        PostToGui([hwnd, all, r] { InvalidateRect(hwnd, all ? nullptr : &r, 0); });
        return 1;
    }
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    if (rect == nullptr) w->Invalidate(Rect(0, 0, w->ClientSize().cx, w->ClientSize().cy));
    else w->Invalidate(*rect);
    return 1;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    if (region == nullptr) return InvalidateRect(hwnd, nullptr, erase);
    Window* w = FromHandle(hwnd);
    gdi::RegionObj* r = gdi::AsRegion(region);
    if (w == nullptr || r == nullptr) return 0;
    for (const QRect& part : r->region) w->Invalidate(FromQ(part));
    return 1;
}

BOOL ValidateRect(HWND hwnd, const TRect* rect)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    if (rect == nullptr) RegionOf(w) = QRegion();
    else RegionOf(w) -= QRegion(ToQ(*rect));
    return 1;
}

BOOL ValidateRgn(HWND hwnd, HRGN region)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    if (region == nullptr) {
        RegionOf(w) = QRegion();
    } else if (gdi::RegionObj* r = gdi::AsRegion(region)) {
        RegionOf(w) -= r->region;
    }
    return 1;
}

BOOL UpdateWindow(HWND hwnd)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    if (w->HasInvalid() && w->control->Showing()) {
        Dispatch(w->control, WM_PAINT, 0, 0);
        if ((w = FromHandle(hwnd)) != nullptr) RegionOf(w) = QRegion();
    }
    return 1;
}

BOOL RedrawWindow(HWND hwnd, const TRect* rect, HRGN region, UINT flags)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    if (flags & RDW_INVALIDATE) {
        if (region) InvalidateRgn(hwnd, region, 0);
        else InvalidateRect(hwnd, rect, 0);
    }
    if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
    if (flags & RDW_ALLCHILDREN) {
        TWinControl* c = w->control;
        for (int i = 0; i < c->ControlCount(); ++i)
            if (auto* wc = dynamic_cast<TWinControl*>(c->Controls(i)); wc && wc->HandleAllocated())
                RedrawWindow(wc->Handle(), nullptr, nullptr, flags);
    }
    if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
    return 1;
}

BOOL GetUpdateRect(HWND hwnd, TRect* rect, BOOL /*erase*/)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || !w->HasInvalid()) {
        if (rect) *rect = TRect{};
        return 0;
    }
    if (rect) *rect = FromQ(RegionOf(w).boundingRect());
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || ps == nullptr) return nullptr;
    HDC dc = w->NewSurfaceDC();
    if (dc == nullptr) return nullptr;
    CaretPaintBegin(hwnd);
    QRegion area = RegionOf(w);
    RegionOf(w) = QRegion();
    dc->s.hasClip = true;
    dc->s.clip = area;
    const QRect b = area.boundingRect();
    ps->hdc = dc;
    ps->fErase = 0;
    ps->rcPaint = area.isEmpty() ? TRect{} : Rect(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps)
{
    if (ps == nullptr || ps->hdc == nullptr) return 0;
    if (Window* w = FromHandle(hwnd)) w->ReleaseSurfaceDC(ps->hdc);
    DeleteDC(ps->hdc);
    CaretPaintEnd(hwnd);
    return 1;
}

HDC GetWindowDC(HWND hwnd)
{
    return GetDC(hwnd);
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const TRect* rect, const TRect* clip)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || w->hosted) return 0;
    w->SyncSurface();
    const TSize cs = w->ClientSize();
    QRect area = rect ? ToQ(*rect) : QRect(0, 0, cs.cx, cs.cy);
    if (clip) area &= QRect(clip->Left, clip->Top, clip->Width(), clip->Height());
    area &= QRect(0, 0, cs.cx, cs.cy);
    if (area.isEmpty()) return 1;
    HDC dc = w->NewSurfaceDC();
    const QRect dest = area.translated(dx, dy) & area;
    if (!dest.isEmpty())
        BitBlt(dc, dest.left(), dest.top(), dest.width(), dest.height(), dc, dest.left() - dx, dest.top() - dy, SRCCOPY);
    w->ReleaseSurfaceDC(dc);
    DeleteDC(dc);
    for (const QRect& part : QRegion(area) - QRegion(dest)) w->Invalidate(FromQ(part));
    return 1;
}

// ---- Geometry ----

BOOL GetClientRect(HWND hwnd, TRect* rect)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || rect == nullptr) return 0;
    *rect = w->control->ClientRect();
    return 1;
}

BOOL GetWindowRect(HWND hwnd, TRect* rect)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || rect == nullptr) return 0;
    TControl* c = w->control;
    TPoint p{c->Left(), c->Top()};
    if (c->Parent() != nullptr) p = c->Parent()->ClientToScreen(p);
    *rect = Bounds(p.X, p.Y, c->Width(), c->Height());
    return 1;
}

BOOL ClientToScreen(HWND hwnd, TPoint* point)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || point == nullptr) return 0;
    *point = w->control->ClientToScreen(*point);
    return 1;
}

BOOL ScreenToClient(HWND hwnd, TPoint* point)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || point == nullptr) return 0;
    *point = w->control->ScreenToClient(*point);
    return 1;
}

BOOL IsWindowVisible(HWND hwnd)
{
    Window* w = FromHandle(hwnd);
    return w != nullptr && w->control->Showing() ? 1 : 0;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    Window* w = FromHandle(hwnd);
    return w != nullptr && w->control->Enabled() ? 1 : 0;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    const bool was = w->control->Enabled();
    w->control->SetEnabled(enable != 0);
    return was ? 0 : 1;
}

HWND GetParent(HWND hwnd)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || w->control->Parent() == nullptr) return nullptr;
    return w->control->Parent()->Handle();
}

BOOL SetWindowTextW(HWND hwnd, const char16_t* text)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    w->control->SetCaption(text ? WideString(text) : WideString());
    return 1;
}

HWND WindowFromPoint(TPoint point)
{
    QWidget* top = QApplication::widgetAt(point.X, point.Y);
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    for (QWidget* wd = top; wd != nullptr; wd = wd->parentWidget())
        for (auto& [id, w] : gWindows)
            if (w->widget == wd) return reinterpret_cast<HWND>(id);
    return nullptr;
}

}  // namespace plat
