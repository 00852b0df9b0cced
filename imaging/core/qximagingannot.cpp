/*
 * Reads and writes the annotation block of document-imaging TIFF files. AnnotParser walks the
 * block's records in order: an attribute record (type 5) starts a new mark, and named-block
 * records attach data either to the default set (type 2), which lasts for the whole block, or to
 * the pending mark (type 6). When the next attribute record or the end of the block arrives,
 * Finish builds a TQXImagingObject. It takes points, text or a DIB picture from the mark's own
 * block of that name, or else from the default one. SaveToBuffer writes the same record stream in
 * the 32-bit layout, and TQXImagingAnnot owns the marks and deep-copies them in Assign.
 */
#include "imaging/core/qximagingannot.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/vantrelproc_dib.h"
#include "platform/global_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace imaging {

namespace {

// Record types of the block.
constexpr uint32_t kDefaultNamedBlock = 2;
constexpr uint32_t kMarkAttributes = 5;
constexpr uint32_t kMarkNamedBlock = 6;
constexpr uint32_t kNamedBlockHeader = 12;   // 8-byte name and 32-bit data length
// Used when a text block's scale field is 0, and written as the scale of every saved text block.
constexpr int32_t kDefaultCreationScale = 7500;

// Reads four bytes as little-endian whatever the host order; the caller must make sure four bytes
// remain.
uint32_t GetLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void PutLE32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

// Emits the record type, the header size 12, the name truncated or zero-padded to 8 bytes, the
// data length and the data; "OiGroup" (7 characters) gets one zero byte of padding, so a record
// takes 20 bytes plus the data.
void PutNamedBlock(std::vector<uint8_t>& out, uint32_t recordType, const char* name, const void* data, size_t length)
{
    PutLE32(out, recordType);
    PutLE32(out, kNamedBlockHeader);
    char padded[8] = {};
    std::memcpy(padded, name, std::min<size_t>(std::strlen(name), 8));
    out.insert(out.end(), padded, padded + 8);
    PutLE32(out, uint32_t(length));
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + length);
}

void PutNamedString(std::vector<uint8_t>& out, uint32_t recordType, const char* name, const std::string& text)
{
    // The length counts the terminating zero, so "0" is stored as 2 bytes.
    PutNamedBlock(out, recordType, name, text.c_str(), text.size() + 1);
}

// NaN fails v == v and gives 0; values beyond the int32 range clamp to its ends instead of
// converting out of range, and the rest truncate toward zero.
int32_t TruncToInt32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

int32_t ScreenResolution()
{
    plat::HDC dc = plat::GetDC(nullptr);
    const int dpi = plat::GetDeviceCaps(dc, plat::LOGPIXELSX);
    plat::ReleaseDC(nullptr, dc);
    // Falls back to 96 when the device reports no positive horizontal resolution.
    return dpi > 0 ? dpi : 96;
}

// Named blocks of the default set or of the mark being read: name and data, later ones first.
struct NamedBlock {
    std::string Name;
    const uint8_t* Data;
    int64_t Length;
};

const NamedBlock* FindBlock(const std::vector<NamedBlock>& blocks, const char* name)
{
    // Searches from the back, so the last block with a given name wins.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        if (it->Name == name) return &*it;
    return nullptr;
}

// The marks of one block, read with every length checked against what is left.
class AnnotParser {
public:
    AnnotParser(const uint8_t* data, int64_t length) : FData(data), FEnd(length) {}

    void Run(std::vector<std::unique_ptr<TQXImagingObject>>& marks)
    {
        if (FEnd < 8) return;
        // A nonzero second 32-bit value means the 32-bit layout; otherwise each named block
        // carries 4 more bytes after its length field.
        const bool layout32 = GetLE32(FData + 4) != 0;
        FPos = 8;
        bool intact = true;
        while (intact && FPos < FEnd) {
            if (!Has(8)) break;
            const uint32_t recordType = GetLE32(FData + FPos);
            FPos += 8;   // the record's own size field is not needed to walk the block
            if (recordType == kMarkAttributes) {
                // The attribute record closes the previous mark. At the first one the pending
                // block is still zeroed, so its type is 0 and Finish adds nothing.
                intact = Finish(marks);
                // Only the mark blocks are reset, so each mark sees its own blocks plus the
                // default set.
                FMarkBlocks.clear();
                if (!Has(kAnnotAttribSize)) break;
                std::memcpy(FAttrib, FData + FPos, kAnnotAttribSize);
                FPos += kAnnotAttribSize;
            } else if (recordType == kDefaultNamedBlock || recordType == kMarkNamedBlock) {
                // Needs the 8-byte name and 4-byte length, plus 4 more bytes in the 64-bit layout.
                if (!Has(8 + 4 + (layout32 ? 0 : 4))) break;
                const char* name = reinterpret_cast<const char*>(FData + FPos);
                // The name stops at its first zero byte or after 8 bytes.
                NamedBlock block{std::string(name, strnlen(name, 8)), nullptr, 0};
                block.Length = GetLE32(FData + FPos + 8);
                FPos += 12 + (layout32 ? 0 : 4);
                // The length is a 32-bit value held in int64, so a huge claimed length fails this
                // check instead of wrapping.
                if (!Has(block.Length)) break;
                block.Data = FData + FPos;
                FPos += block.Length;
                (recordType == kDefaultNamedBlock ? FDefaultBlocks : FMarkBlocks).push_back(std::move(block));
            }
        }
        // A walk cut short by a truncated header still finishes the pending mark; only a broken
        // data block drops it.
        if (intact) Finish(marks);
    }

private:
    // Rejects negative sizes and any size larger than what remains after FPos.
    bool Has(int64_t n) const { return n >= 0 && FEnd - FPos >= n; }

    const NamedBlock* Block(const char* name) const
    {
        const NamedBlock* b = FindBlock(FMarkBlocks, name);
        return b ? b : FindBlock(FDefaultBlocks, name);
    }

    // Turns the pending attribute block and its named blocks into a mark. False when one of its
    // blocks claims more than it holds; the mark is kept without that block.
    bool Finish(std::vector<std::unique_ptr<TQXImagingObject>>& marks)
    {
        auto mark = std::make_unique<TQXImagingObject>();
        std::memcpy(mark->Attrib, FAttrib, kAnnotAttribSize);
        std::memset(FAttrib, 0, kAnnotAttribSize);
        const int32_t type = mark->MarkType();
        // Without a positive type there is nothing to build, and that is not an error.
        if (type < 1) return true;
        bool intact = true;
        if (type == kAnnotStraightLine || type == kAnnotFreehandLine) {
            if (const NamedBlock* b = Block("OiAnoDat")) intact = ReadPoints(*b, *mark);
        } else if (type >= kAnnotTypedText && type <= kAnnotLastTextMark) {
            if (const NamedBlock* b = Block("OiAnText")) intact = ReadText(*b, *mark);
        } else if (type == kAnnotImageEmbedded) {
            if (const NamedBlock* b = Block("OiDIB")) intact = ReadImage(*b, *mark);
        }
        marks.push_back(std::move(mark));
        return intact;
    }

    static bool ReadPoints(const NamedBlock& b, TQXImagingObject& mark)
    {
        // Layout: the point count, 4 more bytes, then 8-byte X,Y pairs; a 24-byte block admits at
        // most (24-8)/8 = 2 points.
        if (b.Length < 8) return false;
        const int64_t count = int32_t(GetLE32(b.Data));
        if (count < 0 || count > (b.Length - 8) / 8) return false;
        mark.Points.resize(size_t(count));
        for (int64_t i = 0; i < count; ++i) {
            mark.Points[size_t(i)].X = int32_t(GetLE32(b.Data + 8 + 8 * i));
            mark.Points[size_t(i)].Y = int32_t(GetLE32(b.Data + 12 + 8 * i));
        }
        return true;
    }

    static bool ReadText(const NamedBlock& b, TQXImagingObject& mark)
    {
        // 16-byte header with the creation scale at byte 8 and the text length at byte 12; the
        // text ends at its first zero within that length.
        if (b.Length < 16) return false;
        int32_t scale = int32_t(GetLE32(b.Data + 8));
        const int64_t textLength = int32_t(GetLE32(b.Data + 12));
        if (textLength < 0 || textLength > b.Length - 16) return false;
        const char* text = reinterpret_cast<const char*>(b.Data + 16);
        mark.Text.assign(text, strnlen(text, size_t(textLength)));
        if (scale == 0) scale = kDefaultCreationScale;
        // The height was stored at the creation scale; bring it to the default scale. Integer
        // arithmetic first so that exact quotients are not lost to rounding in 1000 / scale.
        const double h = std::trunc(1000.0 * mark.FontHeight() / scale);
        // Example: height 12 at scale 1000 gives 1000*12/1000 = 12, then 12*7.5 = 90; at scale
        // 7500 it gives 1.6, truncated to 1, then 7.5, truncated to 7.
        mark.SetFontHeight(TruncToInt32(std::trunc(TruncToInt32(h) * 7.5)));
        return true;
    }

    // The picture of an image mark, read only when its header, colour table and every row lie
    // inside the block (a header alone must not make the reader allocate a large black image).
    // False when they do not; a DIB whose rows cannot be sized (run-length, FOURCC, a depth of 0
    // for embedded JPEG or PNG data) is skipped.
    static bool ReadImage(const NamedBlock& b, TQXImagingObject& mark)
    {
        if (b.Length < 40) return false;
        const int64_t headerLength = GetLE32(b.Data);
        const int64_t width = int32_t(GetLE32(b.Data + 4));
        // A negative height marks a top-down DIB; only the row count matters here.
        const int64_t height = std::abs(int64_t(int32_t(GetLE32(b.Data + 8))));
        const int32_t bitCount = b.Data[14] | b.Data[15] << 8;
        const uint32_t compression = GetLE32(b.Data + 16);
        const int64_t colorsUsed = GetLE32(b.Data + 32);
        if (headerLength < 40 || headerLength > b.Length) return false;
        const bool knownDepth = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                                bitCount == 32;
        if ((compression != plat::BI_RGB && compression != plat::BI_BITFIELDS) || !knownDepth) return true;
        if (width <= 0 || height == 0) return true;
        int64_t need = headerLength;
        // The colour table has colorsUsed entries, or 2^bitCount when that is 0, at 4 bytes each;
        // an 8-bit DIB with 0 used colours needs 1024 bytes.
        if (bitCount >= 1 && bitCount <= 8) need += 4 * (colorsUsed != 0 ? colorsUsed : int64_t(1) << bitCount);
        // BI_BITFIELDS after a 40-byte header is followed by three 32-bit masks.
        if (compression == plat::BI_BITFIELDS && headerLength == 40) need += 12;
        // Dividing instead of multiplying keeps large sizes from overflowing; the min keeps the
        // room non-negative, so a header that alone fills the block admits no rows.
        if (height > (b.Length - std::min(need, b.Length)) / DIBRowLength(width, bitCount))
            return false;
        auto image = std::make_unique<TQXBitmap>();
        // The picture is kept only when the copy succeeds and is not empty; otherwise the mark
        // stays without an image and parsing goes on.
        if (CopyDIBToBitmap(const_cast<uint8_t*>(b.Data), *image, nullptr, true, size_t(b.Length)) != 0 &&
            !image->IsEmpty())
            mark.Image = std::move(image);
        return true;
    }

    const uint8_t* FData;
    int64_t FEnd;
    int64_t FPos = 0;
    // The pending mark's attribute block, zeroed once Finish has taken it.
    uint8_t FAttrib[kAnnotAttribSize] = {};
    std::vector<NamedBlock> FDefaultBlocks;
    std::vector<NamedBlock> FMarkBlocks;
};

} // namespace

// ---- TQXImagingObject --------------------------------------------------------------------------

TQXImagingObject::TQXImagingObject() = default;
TQXImagingObject::~TQXImagingObject() = default;

// No bounds check: offset + 4 must not exceed kAnnotAttribSize.
int32_t TQXImagingObject::AttribInt(int32_t offset) const { return int32_t(GetLE32(Attrib + offset)); }

void TQXImagingObject::SetAttribInt(int32_t offset, int32_t value)
{
    for (int i = 0; i < 4; ++i) Attrib[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
}

void TQXImagingObject::Assign(const TQXImagingObject& other)
{
    // The guard matters: Image.reset() would destroy the source's picture before it is copied.
    if (&other == this) return;
    std::memcpy(Attrib, other.Attrib, kAnnotAttribSize);
    Points = other.Points;
    Text = other.Text;
    Image.reset();
    if (other.Image) {
        // A new bitmap filled by Assign, so the two marks never share one picture.
        Image = std::make_unique<TQXBitmap>();
        Image->Assign(other.Image.get());
    }
}

// ---- TQXImagingAnnot ---------------------------------------------------------------------------

TQXImagingAnnot::TQXImagingAnnot(plat::TObject* parent) : FParent(parent) {}
TQXImagingAnnot::~TQXImagingAnnot() = default;

int32_t TQXImagingAnnot::AddObject(std::unique_ptr<TQXImagingObject> mark)
{
    FObjects.push_back(std::move(mark));
    return Count() - 1;
}

void TQXImagingAnnot::Clear() { FObjects.clear(); }

void TQXImagingAnnot::Assign(const TQXImagingAnnot* other)
{
    // Self-assignment must stay a no-op, since Clear would empty the source first.
    if (!other || other == this) return;
    Clear();
    for (const auto& source : other->FObjects) {
        auto mark = std::make_unique<TQXImagingObject>();
        mark->Assign(*source);
        FObjects.push_back(std::move(mark));
    }
}

void TQXImagingAnnot::LoadFromBuffer(const void* buffer, int64_t length)
{
    Clear();
    // A null or empty buffer leaves no marks; in every case the flag is cleared.
    if (buffer && length > 0) AnnotParser(static_cast<const uint8_t*>(buffer), length).Run(FObjects);
    FUserChanged = false;
}

void TQXImagingAnnot::SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, int64_t& size) const
{
    buffer.reset();
    size = 0;
    if (FObjects.empty()) return;

    std::vector<uint8_t> out;
    PutLE32(out, 0);
    // Matches the layout test in Run, so named blocks are written without the extra 4 bytes.
    PutLE32(out, 1);   // 32-bit layout
    PutNamedString(out, kDefaultNamedBlock, "OiGroup", "0");
    PutNamedString(out, kDefaultNamedBlock, "OiIndex", "1");

    int32_t dpi = 0;
    for (size_t i = 0; i < FObjects.size(); ++i) {
        const TQXImagingObject& mark = *FObjects[i];
        PutLE32(out, kMarkAttributes);
        PutLE32(out, kAnnotAttribSize);
        out.insert(out.end(), mark.Attrib, mark.Attrib + kAnnotAttribSize);

        const int32_t type = mark.MarkType();
        std::vector<uint8_t> data;
        if (type == kAnnotImageEmbedded) {
            // The screen resolution is asked for once, and only when an image mark is present.
            if (dpi == 0) dpi = ScreenResolution();
            // Rotation 1, scale 1000, resolution and creation resolution, then 32 zero bytes.
            for (uint32_t v : {1u, 1000u, uint32_t(dpi), uint32_t(dpi), uint32_t(dpi), uint32_t(dpi)}) PutLE32(data, v);
            // The six values fill 24 bytes; resizing to 56 adds the 32 zero bytes.
            data.resize(56, 0);
            PutNamedBlock(out, kMarkNamedBlock, "OiAnoDat", data.data(), data.size());
            if (mark.Image && !mark.Image->IsEmpty()) {
                if (plat::HGLOBAL dib = CopyBitmaptoDIBEx(*mark.Image, 0, 0, 0, 0, 200, 200)) {
                    // The DIB block is written only when the handle can be locked; the handle is
                    // freed either way.
                    if (const void* bytes = plat::GlobalLock(dib)) {
                        PutNamedBlock(out, kMarkNamedBlock, "OiDIB", bytes, plat::GlobalSize(dib));
                        plat::GlobalUnlock(dib);
                    }
                    plat::GlobalFree(dib);
                }
            }
        } else if (type == kAnnotStraightLine || type == kAnnotFreehandLine) {
            PutLE32(data, uint32_t(mark.Points.size()));
            // The count appears twice; ReadPoints uses the first value and starts the points at
            // byte 8.
            PutLE32(data, uint32_t(mark.Points.size()));
            for (const plat::TPoint& p : mark.Points) {
                PutLE32(data, uint32_t(p.X));
                PutLE32(data, uint32_t(p.Y));
            }
            PutNamedBlock(out, kMarkNamedBlock, "OiAnoDat", data.data(), data.size());
        } else if (type >= kAnnotTypedText && type <= kAnnotLastTextMark) {
            // Orientation 0, 1000, the creation scale, the text length; the text and a zero byte.
            const std::string text(mark.Text.c_str());
            for (uint32_t v : {0u, 1000u, uint32_t(kDefaultCreationScale), uint32_t(text.size())}) PutLE32(data, v);
            data.insert(data.end(), text.begin(), text.end());
            data.push_back(0);
            PutNamedBlock(out, kMarkNamedBlock, "OiAnText", data.data(), data.size());
        }
        PutNamedString(out, kMarkNamedBlock, "OiGroup", "0");
        // Each mark's index is its position starting at 0, while the default index is "1".
        PutNamedString(out, kMarkNamedBlock, "OiIndex", std::to_string(i));
    }

    // The output is set only here, so an empty list returns a null buffer and size 0.
    size = int64_t(out.size());
    buffer = std::make_unique<uint8_t[]>(out.size());
    std::memcpy(buffer.get(), out.data(), out.size());
}

} // namespace imaging
