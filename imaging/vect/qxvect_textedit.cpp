// In-place editing of text and memo objects: a one-line TQXEdit or the rich text control laid over
// the object at the view's zoom, taking the object's text (and a memo's formats) while open and
// giving them back when editing ends.
#include "imaging/vect/qxvect.h"

#include "imaging/vect/qxtextc.h"
#include "imaging/views/view_math.h"
#include "platform/messages.h"
#include "platform/nls.h"
#include "platform/stdctrls.h"
#include "platform/sysutils.h"
#include "platform/winuser.h"

#include <cstring>
#include <utility>

namespace imaging {

namespace {

constexpr uint8_t kGreekCharset = 161;
constexpr uint8_t kRussianCharset = 204;

// lfHeight of the object's font block; 0 without a block.
int32_t FontBlockHeight(const TQXVObject& o) {
    if (!o.LogFont) return 0;
    const TQXVFontBlock& b = *o.LogFont;
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// The face name of the font block (up to 31 bytes, zero-terminated; the block may lack the zero).
plat::WideString FontBlockFace(const TQXVObject& o) {
    if (!o.LogFont) return u"Arial";
    const char* face = reinterpret_cast<const char*>(o.LogFont->data() + 28);
    size_t n = 0;
    while (n < 31 && face[n] != 0) ++n;
    return plat::AnsiToWide(plat::ByteString(face, n));
}

// Greek and Russian systems type in their own charset; any other language keeps the font's.
uint8_t CharsetOfLanguage() {
    switch (plat::PRIMARYLANGID(plat::GetUserDefaultLangID())) {
    case 8: return kGreekCharset;
    case 25: return kRussianCharset;
    default: return 0;
    }
}

// Width of a text in the edit's font, measured on a scratch canvas so that a view without a
// window measures the same.
int32_t EditTextWidth(plat::TEdit& edit, const plat::WideString& text) {
    plat::TBitmap scratch;
    scratch.SetSize(1, 1);
    scratch.Canvas().Font().Assign(edit.Font());
    return scratch.Canvas().TextWidth(text);
}

template <class T>
T ClampStyle(uint8_t value, T last, T fallback) {
    return value <= uint8_t(last) ? static_cast<T>(value) : fallback;
}

}  // namespace

void TVantrelVect::StartTextEdit() {
    // An editor still open belongs to another object: give that one its text back first.
    if (FTextEditKind != okNone) {
        const int32_t wanted = TextEditObject;
        EndTextEdit();
        TextEditObject = wanted;
    }
    TQXVObject* o = TextEditObject >= 0 ? GetObjectRecord(TextEditObject) : nullptr;
    if (o == nullptr || !o->TextEditable || (o->Kind != okText && o->Kind != okMemo)) {
        TextEditObject = -1;
        return;
    }
    FTextEditKind = o->Kind;
    FTextEditHandle = TextEditObject;
    FTextEditCharset = CharsetOfLanguage();
    if (o->Kind == okText) {
        TQXEdit& edit = *FTextEdit;
        edit.SetParent(this);
        edit.SetAutoSize(false);
        edit.SetBorderStyle(plat::bsNone);
        edit.SetCtl3D(false);
        PlaceTextEditor();
        edit.OnKeyDown = [this](plat::TObject* s, plat::WORD& k, plat::TShiftState sh) { EditKeyDown(s, k, sh); };
        edit.OnChange = [this](plat::TObject* s) { EditChange(s); };
        edit.SetText(plat::AnsiToWide(o->Text));
        edit.Show();
        edit.SetFocus();
    } else {
        TQXTextControl& control = *FTextControl;
        control.SetBackground(GetBackBufferBitmap());
        control.SetParent(this);
        PlaceTextEditor();
        control.OnKeyDown = [this](plat::TObject* s, plat::WORD& k, plat::TShiftState sh) { MemoKeyDown(s, k, sh); };
        // The control edits copies held by the view: adding objects while the editor is open may
        // move the object's record.
        FEditMemoText = o->Text;
        FEditMemoCharFormats = o->MemoCharFormats;
        FEditMemoFormats = o->MemoFormats ? *o->MemoFormats : std::vector<TQXVCharFormatBytes>{};
        control.AttachBlocks(&FEditMemoText, &FEditMemoCharFormats, &FEditMemoFormats);
        control.AttachText();
        control.Show();
        control.SetFocus();
    }
    if (OnActivateTextEdit) OnActivateTextEdit(this);
    // The object is drawn as a frame while its editor shows it.
    Update();
}

void TVantrelVect::PlaceTextEditor() {
    if (FTextEditKind == okNone) return;
    TQXVObject* o = GetObjectRecord(FTextEditHandle);
    if (o == nullptr) return;
    const int left = BitmapToClientX(o->Left), top = BitmapToClientY(o->Top);
    const int right = BitmapToClientX(o->Right), bottom = BitmapToClientY(o->Bottom);
    const double zoomY = ZoomY() / 100.0;
    const int32_t lfHeight = FontBlockHeight(*o);
    if (FTextEditKind == okText) {
        TQXEdit& edit = *FTextEdit;
        edit.SetBounds(left, top, right - left, bottom - top);
        edit.Font().SetColor(plat::TColor(o->PenColor));
        edit.SetColor(o->BrushStyle != plat::bsSolid ? Color() : plat::TColor(o->BrushColor));
        edit.Font().SetHeight(lfHeight != 0 ? ViewTrunc(lfHeight * zoomY) : bottom - top);
        edit.Font().SetName(FontBlockFace(*o));
        edit.Font().SetStyle(GetObjFontStyles(FTextEditHandle));
        return;
    }
    TQXTextControl& c = *FTextControl;
    c.SetBounds(left, top, right - left + 1, bottom - top + 1);
    for (int i = 0; i < 4; ++i) c.SetMargins(i, o->MemoMargins[size_t(i)]);
    c.Font().SetName(FontBlockFace(*o));
    c.Font().SetStyle(GetObjFontStyles(FTextEditHandle));
    c.Font().SetColor(plat::TColor(o->PenColor));
    c.Font().SetHeight(lfHeight);
    c.TextBrush().SetColor(plat::TColor(o->BrushColor));
    c.TextBrush().SetStyle(ClampStyle(o->MemoTextBrushStyle, plat::bsDiagCross, plat::bsClear));
    c.SetDefaultAlignment(o->TextAlign);
    c.BoxBrush().SetColor(plat::TColor(o->BrushColor));
    c.BoxBrush().SetStyle(ClampStyle(o->BrushStyle, plat::bsDiagCross, plat::bsClear));
    c.SetSingleFormat(o->MemoSingleFormat != 0);
    c.SetAutoHeight(o->TextAutoSize != 0);
    c.SetLineSpacing(o->MemoLineSpacing);
    c.BorderPen().SetColor(plat::TColor(o->MemoBorderColor));
    c.BorderPen().SetStyle(ClampStyle(o->MemoBorderStyle, plat::psInsideFrame, plat::psSolid));
    c.SetFixedLineHeight(o->MemoFixedHeight);
    c.SetZoom(zoomY);
}

void TVantrelVect::RefreshTextEditBackground() {
    if (FTextEditKind == okMemo) FTextControl->SetBackground(GetBackBufferBitmap());
}

void TVantrelVect::EditChange(plat::TObject*) {
    if (FTextEditKind != okText) return;
    TQXVObject* o = GetObjectRecord(FTextEditHandle);
    if (o == nullptr || !o->TextAutoSize) return;
    const int32_t width = EditTextWidth(*FTextEdit, FTextEdit->Text());
    FTextEdit->SetWidth(width);
    const double zoomX = ZoomX() / 100.0;
    if (zoomX > 0) o->Right = o->Left + ViewTrunc((width + EditTextWidth(*FTextEdit, u"M")) / zoomX);
    Update();
}

void TVantrelVect::EditKeyDown(plat::TObject* Sender, plat::WORD& Key, plat::TShiftState Shift) {
    if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
    if (Key == plat::VK_RETURN) {
        Key = 0;
        CancelInteraction();
        DoVectorialChanged();
    } else if (Key == plat::VK_ESCAPE) {
        Key = 0;
        FTextEdit->Perform(plat::WM_UNDO, 0, 0);
        CancelInteraction();
    }
}

void TVantrelVect::MemoKeyDown(plat::TObject* Sender, plat::WORD& Key, plat::TShiftState Shift) {
    if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
    // Enter is a line break in a memo: only Esc ends.
    if (Key == plat::VK_ESCAPE) {
        Key = 0;
        CancelInteraction();
    }
}

void TVantrelVect::EndTextEdit() {
    if (FTextEditKind == okNone) return;
    const bool destroying = (ComponentState() & plat::csDestroying) != 0;
    const uint8_t kind = FTextEditKind;
    FTextEditKind = okNone;  // focus moves below must not hand the focus back to the editor
    TQXVObject* o = GetObjectRecord(FTextEditHandle);
    if (o != nullptr && o->Kind != kind) o = nullptr;
    if (kind == okText) {
        TQXEdit& edit = *FTextEdit;
        edit.OnChange = nullptr;
        edit.OnKeyDown = nullptr;
        if (o != nullptr) {
            o->Text = plat::WideToAnsi(edit.Text());
            const double zoomX = ZoomX() / 100.0;
            if (!destroying && o->TextAutoSize && zoomX > 0)
                o->Right = o->Left + ViewTrunc(EditTextWidth(edit, edit.Text()) / zoomX);
        }
        edit.Hide();
    } else {
        TQXTextControl& control = *FTextControl;
        control.RemoveUnusedFormats();
        const double zoomY = ZoomY() / 100.0;
        if (o != nullptr) {
            if (!destroying && o->TextAutoSize && zoomY > 0)
                o->Bottom = o->Top + ViewTrunc(control.ClientHeight() / zoomY);
            o->Text = std::move(FEditMemoText);
            o->MemoCharFormats = std::move(FEditMemoCharFormats);
            o->MemoFormats = std::make_unique<std::vector<TQXVCharFormatBytes>>(std::move(FEditMemoFormats));
        }
        control.DetachBlocks();
        control.SetBackground(nullptr);
        control.OnKeyDown = nullptr;
        FEditMemoText.clear();
        FEditMemoCharFormats.clear();
        FEditMemoFormats.clear();
        control.Hide();
    }
    FTextEditHandle = -1;
    TextEditObject = -1;
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
    if (!destroying) {
        if (CanFocus()) SetFocus();
        Update();
    }
    DoVectorialChanged();
}

void TVantrelVect::DoEnter() {
    TVantrelView::DoEnter();
    if (FTextEditKind == okMemo && FTextControl->Visible() && FTextControl->CanFocus())
        FTextControl->SetFocus();
    else if (FTextEditKind == okText && FTextEdit->Visible() && FTextEdit->CanFocus())
        FTextEdit->SetFocus();
}

plat::TNotifyEvent TVantrelVect::OnTextEditCursorMoved() const { return FTextControl->OnCursorMoved; }

void TVantrelVect::SetOnTextEditCursorMoved(plat::TNotifyEvent value) { FTextControl->OnCursorMoved = std::move(value); }

}  // namespace imaging
