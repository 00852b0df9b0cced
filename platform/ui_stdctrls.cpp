// Standard controls over Qt widgets (buttons, edit, label, group box, image) and the drawn
// panel. Qt's signals reach the controls through ui::Guarded, so an exception in a handler goes
// to the application and never into Qt.
#include "platform/stdctrls.h"

#include "platform/ui_internal.h"
#include "platform/ui_qt_internal.h"
#include "platform/user_draw.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace plat {

namespace {

template <class W>
W* WidgetAs(const TWinControl* c)
{
    return static_cast<W*>(static_cast<QWidget*>(c->Widget()));
}

// Shows a TImage's picture.
class ImageWidget final : public QWidget {
public:
    ImageWidget(TImage* owner, QWidget* parent) : QWidget(parent), FOwner(owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QImage image = ui::ImageOfBitmap(FOwner->Picture().Handle());
        if (image.isNull()) return;
        QPainter p(this);
        QRect target(QPoint(0, 0), image.size());
        if (FOwner->Stretch()) {
            QSize s = image.size();
            s.scale(size(), FOwner->Proportional() ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
            target = QRect(QPoint(0, 0), s);
        }
        if (FOwner->Center()) target.moveCenter(rect().center());
        p.drawImage(target, image);
    }

private:
    TImage* FOwner;
};

}  // namespace

// ---- TButton ----

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 75, 25);
    SetTabStop(true);
    // Qt's button reports its clicks; the mouse messages make none of their own.
    SetControlStyle(ControlStyle() & ~csClickEvents);
}

TButton::~TButton()
{
    ui::DetachHosted(this);
}

void TButton::SetDefault(bool v)
{
    FDefault = v;
    if (auto* b = WidgetAs<QPushButton>(this)) b->setDefault(v);
}

void TButton::Click()
{
    if (FModalResult != mrNone)
        if (TForm* f = ui::ParentForm(this)) f->SetModalResult(FModalResult);
    TWinControl::Click();
}

void TButton::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case CM_TEXTCHANGED:
        if (auto* b = WidgetAs<QPushButton>(this)) b->setText(ui::QtText(Caption()));
        return;
    case CM_DIALOGKEY:
        if (Visible() && Enabled() &&
            ((Message.WParam == VK_RETURN && FDefault) || (Message.WParam == VK_ESCAPE && FCancel))) {
            Click();
            Message.Result = 1;
            return;
        }
        break;
    default: break;
    }
    TWinControl::WndProc(Message);
}

void* TButton::CreateWidget(void* parentWidget)
{
    auto* b = new QPushButton(ui::QtText(Caption()), static_cast<QWidget*>(parentWidget));
    b->setDefault(FDefault);
    b->setAutoDefault(false);
    ui::ApplyFont(b, Font());
    QObject::connect(b, &QPushButton::clicked, b, [this] { ui::Guarded(this, [this] { Click(); }); });
    return b;
}

// ---- TBitBtn ----

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner) {}

TBitBtn::~TBitBtn() = default;

void TBitBtn::SetKind(TBitBtnKind v)
{
    FKind = v;
    struct Std {
        const char16_t* caption;
        TModalResult result;
    };
    static const Std kinds[] = {{u"", mrNone},     {u"OK", mrOk},       {u"Cancel", mrCancel}, {u"&Help", mrNone},
                                {u"&Yes", mrYes},  {u"&No", mrNo},      {u"&Close", mrNone},   {u"Abort", mrAbort},
                                {u"&Retry", mrRetry}, {u"&Ignore", mrIgnore}, {u"&All", mrAll}};
    if (v == bkCustom) return;
    SetCaption(kinds[v].caption);
    SetModalResult(kinds[v].result);
    if (v == bkOK || v == bkYes) SetDefault(true);
    if (v == bkCancel || v == bkNo) SetCancel(true);
}

void TBitBtn::GlyphChanged()
{
    auto* b = WidgetAs<QPushButton>(this);
    if (b == nullptr) return;
    const QImage image = ui::ImageOfBitmap(FGlyph.Handle());
    b->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    if (!image.isNull()) b->setIconSize(image.size());
}

void* TBitBtn::CreateWidget(void* parentWidget)
{
    void* w = TButton::CreateWidget(parentWidget);
    const QImage image = ui::ImageOfBitmap(FGlyph.Handle());
    if (!image.isNull()) {
        auto* b = static_cast<QPushButton*>(w);
        b->setIcon(QIcon(QPixmap::fromImage(image)));
        b->setIconSize(image.size());
    }
    return w;
}

// ---- TEdit ----

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 121, 21);
    SetTabStop(true);
    SetColor(clWindow);
}

TEdit::~TEdit()
{
    ui::DetachHosted(this);
}

void TEdit::SetReadOnly(bool v)
{
    FReadOnly = v;
    if (auto* e = WidgetAs<QLineEdit>(this)) e->setReadOnly(v);
}

void TEdit::SetPasswordChar(char16_t v)
{
    FPasswordChar = v;
    if (auto* e = WidgetAs<QLineEdit>(this)) e->setEchoMode(v ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SetMaxLength(int v)
{
    FMaxLength = v;
    if (auto* e = WidgetAs<QLineEdit>(this)) e->setMaxLength(v > 0 ? v : 32767);
}

void TEdit::SelectAll()
{
    if (auto* e = WidgetAs<QLineEdit>(this)) e->selectAll();
}

void TEdit::SetBorderStyle(TBorderStyle v)
{
    FBorderStyle = v;
    if (auto* e = WidgetAs<QLineEdit>(this)) e->setFrame(v != bsNone);
    RecreateWnd();
}

void TEdit::SetCtl3D(bool value)
{
    TWinControl::SetCtl3D(value);
    RecreateWnd();
}

void TEdit::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    if (FBorderStyle == bsSingle) {
        if (Ctl3D())
            Params.ExStyle |= WS_EX_CLIENTEDGE;
        else
            Params.Style |= WS_BORDER;
    }
}

void TEdit::Typed(const WideString& before)
{
    // The first edit of a run keeps the text it started from.
    if (!FInRun) {
        FUndoText = before;
        FCanUndo = true;
        FInRun = true;
    }
}

void TEdit::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_UNDO) {
        Message.Result = FCanUndo ? 1 : 0;
        if (!FCanUndo) return;
        const WideString now = Text();
        const WideString back = FUndoText;
        FTyping = true;
        SetText(back);
        FTyping = false;
        FUndoText = now;
        FCanUndo = true;
        FInRun = false;
        return;
    }
    if (Message.Msg == WM_KILLFOCUS) FInRun = false;
    if (Message.Msg == CM_TEXTCHANGED) {
        if (!FTyping) {
            // Set by the program: nothing to undo.
            FCanUndo = false;
            FInRun = false;
            FUndoText.clear();
        }
        if (auto* e = WidgetAs<QLineEdit>(this); e && e->text() != ui::QtText(Text())) {
            const QSignalBlocker block(e);
            e->setText(ui::QtText(Text()));
        }
        if (OnChange) OnChange(this);
        return;
    }
    TWinControl::WndProc(Message);
}

void* TEdit::CreateWidget(void* parentWidget)
{
    auto* e = new QLineEdit(ui::QtText(Text()), static_cast<QWidget*>(parentWidget));
    e->setReadOnly(FReadOnly);
    e->setEchoMode(FPasswordChar ? QLineEdit::Password : QLineEdit::Normal);
    if (FMaxLength > 0) e->setMaxLength(FMaxLength);
    ui::ApplyFont(e, Font());
    e->setFrame(FBorderStyle != bsNone);
    QObject::connect(e, &QLineEdit::textEdited, e, [this](const QString& text) {
        ui::Guarded(this, [&] {
            Typed(Text());
            FTyping = true;
            SetText(ui::FromQt(text));
            FTyping = false;
        });
    });
    return e;
}

// ---- TLabel ----

TLabel::TLabel(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 65, 13);
}

TLabel::~TLabel()
{
    ui::DetachHosted(this);
}

void TLabel::SetWordWrap(bool v)
{
    FWordWrap = v;
    if (auto* l = WidgetAs<QLabel>(this)) l->setWordWrap(v);
}

void TLabel::SetTransparent(bool v)
{
    FTransparent = v;
    if (auto* l = WidgetAs<QLabel>(this)) l->setAutoFillBackground(!v);
}

void TLabel::SetAlignment(TAlignment v)
{
    FAlignment = v;
    if (auto* l = WidgetAs<QLabel>(this))
        l->setAlignment(Qt::AlignTop | (v == taCenter ? Qt::AlignHCenter : v == taRightJustify ? Qt::AlignRight : Qt::AlignLeft));
}

void TLabel::FontChanged()
{
    if (auto* l = WidgetAs<QLabel>(this)) ui::ApplyFont(l, Font());
}

void TLabel::WndProc(TMessage& Message)
{
    if (Message.Msg == CM_TEXTCHANGED) {
        if (auto* l = WidgetAs<QLabel>(this)) l->setText(ui::PlainCaption(Caption()));
        return;
    }
    TWinControl::WndProc(Message);
}

void* TLabel::CreateWidget(void* parentWidget)
{
    auto* l = new QLabel(ui::PlainCaption(Caption()), static_cast<QWidget*>(parentWidget));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(FWordWrap);
    l->setAutoFillBackground(!FTransparent);
    ui::ApplyFont(l, Font());
    l->setAlignment(Qt::AlignTop | (FAlignment == taCenter         ? Qt::AlignHCenter
                                    : FAlignment == taRightJustify ? Qt::AlignRight
                                                                   : Qt::AlignLeft));
    return l;
}

// ---- TGroupBox ----

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 185, 105);
}

TGroupBox::~TGroupBox()
{
    ui::DetachHosted(this);
}

void TGroupBox::WndProc(TMessage& Message)
{
    if (Message.Msg == CM_TEXTCHANGED) {
        if (auto* g = WidgetAs<QGroupBox>(this)) g->setTitle(ui::QtText(Caption()));
        return;
    }
    TWinControl::WndProc(Message);
}

void* TGroupBox::CreateWidget(void* parentWidget)
{
    auto* g = new QGroupBox(ui::QtText(Caption()), static_cast<QWidget*>(parentWidget));
    ui::ApplyFont(g, Font());
    // An etched frame and the caption, nothing filled: what lies beneath (a picture the box
    // stands over) shows inside, as the original's themed group box draws its parent's
    // background there.
    g->setAutoFillBackground(false);
    g->setStyleSheet(QStringLiteral("QGroupBox { border: 2px groove palette(mid); margin-top: 0.5em; "
                                    "background: transparent; }"
                                    "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }"));
    return g;
}

// ---- TPanel ----

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetBounds(0, 0, 185, 41);
}

TPanel::~TPanel() = default;

void TPanel::SetBevelOuter(TPanelBevel v)
{
    FBevelOuter = v;
    Invalidate();
}

void TPanel::SetBevelInner(TPanelBevel v)
{
    FBevelInner = v;
    Invalidate();
}

void TPanel::SetBevelWidth(int v)
{
    FBevelWidth = v < 1 ? 1 : v;
    Invalidate();
}

void TPanel::WndProc(TMessage& Message)
{
    if (Message.Msg == CM_TEXTCHANGED) {
        Invalidate();
        return;
    }
    TCustomControl::WndProc(Message);
}

void TPanel::Paint()
{
    TCanvas& c = Canvas();
    TRect r = ClientRect();
    c.Brush().SetColor(Color());
    c.Brush().SetStyle(bsSolid);
    c.FillRect(r);
    for (TPanelBevel bevel : {FBevelOuter, FBevelInner}) {
        if (bevel == bvNone) continue;
        for (int i = 0; i < FBevelWidth; ++i) {
            if (bevel == bvSpace) {
                r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
                continue;
            }
            DrawEdge(c.Handle(), &r, bevel == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
        }
    }
    const QString text = ui::PlainCaption(Caption());
    if (!text.isEmpty()) {
        const WideString shown = ui::FromQt(text);
        const TSize size = c.TextExtent(shown);
        c.Brush().SetStyle(bsClear);
        c.TextOut(r.Left + (r.Width() - size.cx) / 2, r.Top + (r.Height() - size.cy) / 2, shown);
        c.Brush().SetStyle(bsSolid);
    }
}

// ---- TImage ----

TImage::TImage(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 105, 105);
}

TImage::~TImage()
{
    ui::DetachHosted(this);
}

void TImage::SetStretch(bool v)
{
    FStretch = v;
    Invalidate();
}

void TImage::SetCenter(bool v)
{
    FCenter = v;
    Invalidate();
}

void TImage::SetProportional(bool v)
{
    FProportional = v;
    Invalidate();
}

void TImage::Invalidate()
{
    if (auto* w = static_cast<QWidget*>(Widget())) w->update();
}

void* TImage::CreateWidget(void* parentWidget)
{
    return new ImageWidget(this, static_cast<QWidget*>(parentWidget));
}

}  // namespace plat
