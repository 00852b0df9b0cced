// The class library's standard controls over Qt widgets: push buttons (TButton, TBitBtn), the
// one-line edit (TEdit), the label (TLabel), the group box (TGroupBox), and the drawn controls
// TPanel (bevels and caption) and TImage (a picture). Their texts are the controls' Caption.
#pragma once

#include "platform/forms.h"
#include "platform/graphics.h"

#include <memory>

namespace plat {

// Stands for TButton. A click (mouse, Space, or the dialog keys below) runs Click: a non-zero
// ModalResult is given to the parent form first (ending its ShowModal), then OnClick. On a form,
// Return clicks the Default button and Escape the Cancel button (the form's dialog keys).
class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;

    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult v) { FModalResult = v; }
    bool Default() const { return FDefault; }
    void SetDefault(bool v);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool v) { FCancel = v; }
    void Click() override;
    void WndProc(TMessage& Message) override;

protected:
    void* CreateWidget(void* parentWidget) override;

private:
    TModalResult FModalResult = mrNone;
    bool FDefault = false;
    bool FCancel = false;
};

enum TBitBtnKind : uint8_t { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

// Stands for TBitBtn: a button with a picture beside its caption. Kind sets the caption and modal
// result of the standard buttons (bkOK: "OK", mrOk, Default; bkCancel: "Cancel", mrCancel,
// Cancel ...).
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* AOwner);
    ~TBitBtn() override;
    TBitBtnKind Kind() const { return FKind; }
    void SetKind(TBitBtnKind v);
    // The picture (shown when not empty); call GlyphChanged after drawing on it.
    TBitmap& Glyph() { return FGlyph; }
    void GlyphChanged();

protected:
    void* CreateWidget(void* parentWidget) override;

private:
    TBitBtnKind FKind = bkCustom;
    TBitmap FGlyph;
};

// Stands for TEdit: one line of text; Text() is what the person typed. OnChange follows every
// change of the text, typed or set. BorderStyle bsSingle draws the sunken edge with Ctl3D and a
// plain line without; bsNone has no border. WM_UNDO undoes one level, as the original's edit
// does: it brings back the text from before the person's last run of edits (setting the text
// from the program starts afresh), and a second WM_UNDO undoes the undo.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);
    ~TEdit() override;
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle v);
    void SetCtl3D(bool value) override;
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v) { FAutoSize = v; }
    bool CanUndo() const { return FCanUndo; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);
    char16_t PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(char16_t v);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int v);
    void SelectAll();
    void Clear() { SetText(WideString()); }
    void WndProc(TMessage& Message) override;
    TNotifyEvent OnChange;

protected:
    void* CreateWidget(void* parentWidget) override;
    void CreateParams(TCreateParams& Params) override;

private:
    // The person changed the text from before to the widget's text now.
    void Typed(const WideString& before);
    bool FReadOnly = false;
    TBorderStyle FBorderStyle = bsSingle;
    bool FAutoSize = true;
    bool FCanUndo = false;
    bool FInRun = false;       // the person's edits since the undo text was taken
    bool FTyping = false;      // the text is being set from the person's edit
    WideString FUndoText;
    char16_t FPasswordChar = 0;
    int FMaxLength = 0;
};

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Stands for TLabel: a caption; "&&" shows one "&".
class TLabel : public TWinControl {
public:
    explicit TLabel(TComponent* AOwner);
    ~TLabel() override;
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    // Applies a changed Font() (name, height, colour, style) to the shown text.
    void FontChanged();
    void WndProc(TMessage& Message) override;

protected:
    void* CreateWidget(void* parentWidget) override;

private:
    bool FWordWrap = false;
    bool FTransparent = false;
    TAlignment FAlignment = taLeftJustify;
};

// Stands for TGroupBox: a frame with a caption around child controls.
class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner);
    ~TGroupBox() override;
    void WndProc(TMessage& Message) override;

protected:
    void* CreateWidget(void* parentWidget) override;
};

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

// Stands for TPanel: a container that paints its colour, an outer and an inner bevel of
// BevelWidth one-pixel edges each (raised: light above and left, dark below and right;
// lowered: the reverse) and its caption centred.
class TPanel : public TCustomControl {
public:
    explicit TPanel(TComponent* AOwner);
    ~TPanel() override;
    TPanelBevel BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TPanelBevel v);
    TPanelBevel BevelInner() const { return FBevelInner; }
    void SetBevelInner(TPanelBevel v);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int v);
    void WndProc(TMessage& Message) override;

protected:
    void Paint() override;

private:
    TPanelBevel FBevelOuter = bvRaised;
    TPanelBevel FBevelInner = bvNone;
    int FBevelWidth = 1;
};

// Stands for TImage: shows Picture() at the top left (Center: centred; Stretch: scaled to the
// client area, Proportional keeping its shape). Changes made on the picture show after
// Invalidate().
class TImage : public TWinControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;
    TBitmap& Picture() { return FPicture; }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool v);
    bool Center() const { return FCenter; }
    void SetCenter(bool v);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool v);
    void Invalidate() override;

protected:
    void* CreateWidget(void* parentWidget) override;

private:
    TBitmap FPicture;
    bool FStretch = false;
    bool FCenter = false;
    bool FProportional = false;
};

}  // namespace plat
