#include "imaging/vect/qxtextc.h"

#include "platform/sysutils.h"

#include <algorithm>

namespace imaging {

TQXCharFormat CharFormatFromBytes(const TQXVCharFormatBytes& bytes) {
    TQXCharFormat format;
    std::memcpy(&format, bytes.data(), sizeof format);
    return format;
}

TQXVCharFormatBytes CharFormatToBytes(const TQXCharFormat& format) {
    TQXVCharFormatBytes bytes;
    std::memcpy(bytes.data(), &format, sizeof format);
    return bytes;
}

bool SameCharFormat(const TQXCharFormat& a, const TQXCharFormat& b) {
    return std::memcmp(reinterpret_cast<const uint8_t*>(&a) + 4, reinterpret_cast<const uint8_t*>(&b) + 4,
                       sizeof(TQXCharFormat) - 4) == 0;
}

plat::ByteString CharFormatFontName(const TQXCharFormat& format) {
    return plat::ByteString(reinterpret_cast<const char*>(format.FontName + 1), format.FontName[0]);
}

void SetCharFormatFontName(TQXCharFormat& format, const plat::ByteString& name) {
    // The bytes after the name stay zero so that equal formats compare equal byte for byte.
    std::memset(format.FontName, 0, sizeof format.FontName);
    const size_t n = std::min<size_t>(name.size(), 255);
    format.FontName[0] = uint8_t(n);
    std::memcpy(format.FontName + 1, name.data(), n);
}

TQXTextControl::TQXTextControl(plat::TComponent* AOwner)
    : plat::TCustomControl(AOwner),
      FOwnText(std::make_unique<plat::ByteString>()),
      FOwnCharFormats(std::make_unique<std::vector<int32_t>>()),
      FOwnFormats(std::make_unique<TFormatList>()),
      FText(FOwnText.get()),
      FCharFormats(FOwnCharFormats.get()),
      FFormats(FOwnFormats.get()) {
    SetControlStyle(ControlStyle() | plat::csOpaque);
    if (AOwner) SetCursor(plat::crIBeam);
    ResizeCaches();
}

TQXTextControl::~TQXTextControl() = default;

void TQXTextControl::AttachBlocks(plat::ByteString* text, std::vector<int32_t>* charFormats, TFormatList* formats) {
    FText = text ? text : FOwnText.get();
    FCharFormats = charFormats ? charFormats : FOwnCharFormats.get();
    FFormats = formats ? formats : FOwnFormats.get();
}

void TQXTextControl::DetachBlocks() {
    FOwnText->clear();
    FOwnCharFormats->clear();
    FOwnFormats->clear();
    AttachBlocks(nullptr, nullptr, nullptr);
    FTextLength = 0;
    FCaretPos = FSelStart = FSelEnd = 0;
    ResizeCaches();
}

TQXCharFormat TQXTextControl::DefaultFormat() {
    TQXCharFormat format{};
    SetCharFormatFontName(format, plat::WideToAnsi(Font().Name()));
    format.Height = Font().Height();
    format.Style = Font().Style();
    format.Color = Font().Color();
    format.BackColor = FTextBrush.Color();
    format.BackStyle = uint8_t(FTextBrush.Style());
    format.Alignment = FDefaultAlignment;
    return format;
}

void TQXTextControl::AttachText() {
    ClearSelection();
    FCaretPos = 0;
    // The text ends at its first zero byte, as the stored block does.
    FText->resize(std::strlen(FText->c_str()));
    FTextLength = int32_t(FText->size());
    const TQXCharFormat byDefault = DefaultFormat();
    if (FCharFormats->empty()) {
        FCharFormats->assign(size_t(FTextLength), 0);
        if (FFormats->empty() && FTextLength > 0) {
            TQXCharFormat first = byDefault;
            first.UseCount = FTextLength;
            FFormats->push_back(CharFormatToBytes(first));
        }
    }
    // Stored indexes and use counts are not trusted: an index past the list takes the default record,
    // and every record's count is the number of characters that use it.
    FCharFormats->resize(size_t(FTextLength), -1);
    const int32_t count = int32_t(FFormats->size());
    int32_t fallback = -1;
    for (int32_t& index : *FCharFormats) {
        if (index >= 0 && index < count) continue;
        if (fallback < 0) {
            fallback = FindFormat(byDefault);
            if (fallback < 0) {
                FFormats->push_back(CharFormatToBytes(byDefault));
                fallback = int32_t(FFormats->size()) - 1;
            }
        }
        index = fallback;
    }
    std::vector<int32_t> uses(FFormats->size(), 0);
    for (int32_t index : *FCharFormats) ++uses[size_t(index)];
    for (size_t i = 0; i < FFormats->size(); ++i) {
        TQXCharFormat format = CharFormatFromBytes((*FFormats)[i]);
        if (format.UseCount != uses[i]) {
            format.UseCount = uses[i];
            (*FFormats)[i] = CharFormatToBytes(format);
        }
    }
    ResizeCaches();
    FCurrentFormat = byDefault;
    FCurrentFormat.UseCount = 0;
}

void TQXTextControl::ResizeCaches() {
    const size_t n = size_t(FTextLength) + 1;
    FCharHeights.assign(n, 0);
    FCharWidths.assign(n, 0);
    FCharLeadings.assign(n, 0);
    FCharDescents.assign(n, 0);
    FCharX.assign(n, -1);
    FCharY.assign(n, -1);
}

void TQXTextControl::InvalidateMetrics(int32_t from) {
    const size_t start = size_t(std::clamp<int32_t>(from, 0, FTextLength));
    const size_t n = size_t(FTextLength) + 1;
    std::fill(FCharHeights.begin() + start, FCharHeights.begin() + n, 0);
    std::fill(FCharWidths.begin() + start, FCharWidths.begin() + n, 0);
    std::fill(FCharLeadings.begin() + start, FCharLeadings.begin() + n, 0);
    std::fill(FCharDescents.begin() + start, FCharDescents.begin() + n, 0);
    std::fill(FCharX.begin() + start, FCharX.begin() + n, -1);
    std::fill(FCharY.begin() + start, FCharY.begin() + n, -1);
}

void TQXTextControl::Update() {
    InvalidateMetrics(0);
    Invalidate();
}

void TQXTextControl::SetSingleFormat(bool v) {
    FSingleFormat = v;
    Update();
}

int32_t TQXTextControl::FindFormat(const TQXCharFormat& format) const {
    for (size_t i = 0; i < FFormats->size(); ++i)
        if (SameCharFormat(CharFormatFromBytes((*FFormats)[i]), format)) return int32_t(i);
    return -1;
}

void TQXTextControl::SetCharFormat(int32_t index, const TQXCharFormat& format) {
    if (index < 0 || index >= int32_t(FCharFormats->size())) return;
    int32_t found = FindFormat(format);
    if (found < 0) {
        TQXCharFormat copy = format;
        copy.UseCount = 0;
        FFormats->push_back(CharFormatToBytes(copy));
        found = int32_t(FFormats->size()) - 1;
    }
    (*FCharFormats)[size_t(index)] = found;
    TQXCharFormat record = CharFormatFromBytes((*FFormats)[size_t(found)]);
    ++record.UseCount;
    (*FFormats)[size_t(found)] = CharFormatToBytes(record);
}

bool TQXTextControl::GetCharFormat(int32_t index, TQXCharFormat& format) const {
    if (FTextLength <= 0) return false;
    const int32_t i = std::clamp<int32_t>(index, 0, FTextLength - 1);
    format = CharFormatFromBytes((*FFormats)[size_t((*FCharFormats)[size_t(i)])]);
    return true;
}

void TQXTextControl::RemoveUnusedFormats() {
    for (int32_t i = int32_t(FFormats->size()) - 1; i >= 0; --i) {
        if (CharFormatFromBytes((*FFormats)[size_t(i)]).UseCount != 0) continue;
        FFormats->erase(FFormats->begin() + i);
        for (int32_t& index : *FCharFormats)
            if (index > i) --index;
    }
}

void TQXTextControl::InsertChar(char ch) {
    const size_t at = size_t(FCaretPos);
    FText->insert(at, 1, ch);
    FCharFormats->insert(FCharFormats->begin() + std::ptrdiff_t(at), 0);
    ++FTextLength;
    SetCharFormat(FCaretPos, FCurrentFormat);
    // The caches gain an entry; everything from the caret on is measured again.
    FCharHeights.insert(FCharHeights.begin() + std::ptrdiff_t(at), 0);
    FCharWidths.insert(FCharWidths.begin() + std::ptrdiff_t(at), 0);
    FCharLeadings.insert(FCharLeadings.begin() + std::ptrdiff_t(at), 0);
    FCharDescents.insert(FCharDescents.begin() + std::ptrdiff_t(at), 0);
    FCharX.insert(FCharX.begin() + std::ptrdiff_t(at), -1);
    FCharY.insert(FCharY.begin() + std::ptrdiff_t(at), -1);
    InvalidateMetrics(FCaretPos);
    ++FCaretPos;
}

void TQXTextControl::DeleteChar(int32_t index) {
    if (index < 0 || index >= FTextLength) return;
    const int32_t f = (*FCharFormats)[size_t(index)];
    TQXCharFormat record = CharFormatFromBytes((*FFormats)[size_t(f)]);
    if (record.UseCount > 0) {
        --record.UseCount;
        (*FFormats)[size_t(f)] = CharFormatToBytes(record);
    }
    FText->erase(size_t(index), 1);
    FCharFormats->erase(FCharFormats->begin() + index);
    --FTextLength;
    FCharHeights.pop_back();
    FCharWidths.pop_back();
    FCharLeadings.pop_back();
    FCharDescents.pop_back();
    FCharX.pop_back();
    FCharY.pop_back();
    InvalidateMetrics(index);
    // The caret is left where it was; keep it inside the text.
    FCaretPos = std::min(FCaretPos, FTextLength);
}

void TQXTextControl::DeleteSelection() {
    if (FSelStart >= FSelEnd) return;
    const int32_t start = std::clamp<int32_t>(FSelStart, 0, FTextLength);
    const int32_t end = std::clamp<int32_t>(FSelEnd, 0, FTextLength);
    for (int32_t i = end - 1; i >= start; --i) DeleteChar(i);
    FCaretPos = start;
    ClearSelection();
}

void TQXTextControl::ClearSelection() { FSelStart = FSelEnd = 0; }

void TQXTextControl::SetCaretPos(int32_t pos) { FCaretPos = std::clamp<int32_t>(pos, 0, FTextLength); }

void TQXTextControl::SetSelection(int32_t selStart, int32_t selEnd) {
    FSelStart = std::clamp<int32_t>(selStart, 0, FTextLength);
    FSelEnd = std::clamp<int32_t>(selEnd, 0, FTextLength);
}

}  // namespace imaging
