// Annotation marks of document-imaging TIFF files (private tag 32932): lines, rectangles, text
// notes, stamps and embedded images, read from the tag's bytes and written back.
#pragma once

#include "platform/gdi.h"
#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

class TQXBitmap;

// Mark types the code looks into; others keep only their attribute block.
constexpr int32_t kAnnotImageEmbedded = 1;
constexpr int32_t kAnnotStraightLine = 3;
constexpr int32_t kAnnotFreehandLine = 4;
constexpr int32_t kAnnotTypedText = 7;     // 7 to 10 carry text
constexpr int32_t kAnnotLastTextMark = 10;
constexpr int32_t kAnnotAttribSize = 164;
constexpr int32_t kAnnotFontHeightOffset = 48;

// One mark.
class TQXImagingObject : public plat::TObject {
public:
    TQXImagingObject();
    ~TQXImagingObject() override;
    TQXImagingObject(const TQXImagingObject&) = delete;
    TQXImagingObject& operator=(const TQXImagingObject&) = delete;

    // The attribute block as stored in the file: the mark type is its first 32-bit value, the font
    // height of text marks the 32-bit value at byte 48 (both little-endian).
    uint8_t Attrib[kAnnotAttribSize] = {};
    std::vector<plat::TPoint> Points;   // line marks
    plat::ByteString Text;              // text marks, without the zero byte
    std::unique_ptr<TQXBitmap> Image;   // embedded-image marks

    int32_t MarkType() const { return AttribInt(0); }
    void SetMarkType(int32_t value) { SetAttribInt(0, value); }
    int32_t FontHeight() const { return AttribInt(kAnnotFontHeightOffset); }
    void SetFontHeight(int32_t value) { SetAttribInt(kAnnotFontHeightOffset, value); }
    // A deep copy of other's attributes, points, text and image.
    void Assign(const TQXImagingObject& other);

private:
    int32_t AttribInt(int32_t offset) const;
    void SetAttribInt(int32_t offset, int32_t value);
};

class TQXImagingAnnot : public plat::TObject {
public:
    // parent: the owning parameter block (not owned), or null.
    explicit TQXImagingAnnot(plat::TObject* parent = nullptr);
    ~TQXImagingAnnot() override;
    TQXImagingAnnot(const TQXImagingAnnot&) = delete;
    TQXImagingAnnot& operator=(const TQXImagingAnnot&) = delete;

    plat::TObject* Parent() const { return FParent; }
    int32_t Count() const { return static_cast<int32_t>(FObjects.size()); }
    // No index check.
    TQXImagingObject& Objects(int32_t index) const { return *FObjects[size_t(index)]; }
    // Takes over the mark; returns its index.
    int32_t AddObject(std::unique_ptr<TQXImagingObject> mark);
    void Clear();
    // Replaces the marks by deep copies of other's; nothing for null.
    void Assign(const TQXImagingAnnot* other);

    bool UserChanged() const { return FUserChanged; }
    void SetUserChanged(bool value) { FUserChanged = value; }

    // Replaces the marks by those of an annotation block and clears the user-changed flag. Every
    // record, length, point list, text and image is bounded by the block: one that passes its end
    // ends the parse with the marks read so far.
    void LoadFromBuffer(const void* buffer, int64_t length);
    // All marks as a new annotation block; null and 0 when there are none.
    void SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, int64_t& size) const;

private:
    plat::TObject* FParent;
    bool FUserChanged = false;
    std::vector<std::unique_ptr<TQXImagingObject>> FObjects;
};

} // namespace imaging
