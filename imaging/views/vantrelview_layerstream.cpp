// TVantrelView: the layer stream.
//
// Layout (little-endian, fields back to back): a 25-byte header (magic "VANTRELLAYERS", version,
// image code, layer count), one record per layer, bottom layer first, each ending in the 64-bit
// absolute position of its image, then the images in the same order. Codes -1 and -2 store each
// image as a 32-bit length and the raw bitmap layout (-1 deflated); any other code is the file type
// of the codec that wrote every image.
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils.h"
#include "imaging/core/qxkutils_memory.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/proc/resample.h"
#include "imaging/views/vantrelview.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// Writes and reads a view's whole layer stack as one stream. Saving syncs the layers, writes the
// header and every record with a zeroed image position, then appends the images, patching each
// record's position just before its image. Each layer is made current in turn because the image
// writers and readers act on FBitmap. Loading checks the magic, trims the stack to layer 0 and
// adds layers as needed. For each record it seeks to the stored position, loads the image into the
// current layer and returns to the next record. Selectable redirection is off during both
// directions and is restored afterwards, also on exception.
constexpr char kMagic[] = "VANTRELLAYERS";
constexpr int64_t kMagicLength = 13;
constexpr int32_t kWrittenVersion = 6;
// 13 magic bytes followed by three 32-bit fields.
constexpr int32_t kHeaderSize = 25;

template <class T>
void Put(plat::TStream& s, T v)
{
    s.WriteBuffer(&v, sizeof v);
}

void PutBool(plat::TStream& s, bool v) { Put<uint8_t>(s, v ? 1 : 0); }

template <class T>
T Get(plat::TStream& s)
{
    T v{};
    s.ReadBuffer(&v, sizeof v);
    return v;
}

bool GetBool(plat::TStream& s) { return Get<uint8_t>(s) != 0; }

[[noreturn]] void ReadError() { throw plat::EReadError("Stream read error"); }

int64_t BytesLeft(plat::TStream& s) { return s.Size() - s.Position(); }

// Bytes of one layer record in a stream of the given version, without the name and user data.
int64_t RecordSize(int32_t version)
{
    // Versions 1-2 take 43 bytes, version 3 adds 12 (55), version 4 adds one (56), and version 6
    // adds another (57).
    int64_t n = 1 + 1 + 4 + 4 + 4 + 1 + 1 + 1 + 8 + 1 + 1 + 4 + 4 + 8;
    if (version >= 3) n += 1 + 1 + 1 + 4 + 4 + 1;
    if (version >= 4) n += 1;
    if (version >= 6) n += 1;
    return n;
}

// Copies up to count bytes from the inflater into out; false when the data ended first.
bool CopyInflated(plat::TStream& in, plat::TMemoryStream& out, int64_t count)
{
    uint8_t buffer[65536];
    while (count > 0) {
        const int64_t n = in.Read(buffer, std::min<int64_t>(count, sizeof buffer));
        // A read of zero or less means the inflated data has ended.
        if (n <= 0) return false;
        out.WriteBuffer(buffer, n);
        count -= n;
    }
    return true;
}

// Inflates a deflated raw bitmap as far as its header says the picture needs: the header, the
// rows, the alpha flag and the alpha rows, and no further however far the data would inflate.
// False when the header declares a picture beyond the readers' limits; data that ends early is
// left for the raw reader to refuse.
bool InflateRawBitmap(plat::TStream& in, plat::TMemoryStream& out)
{
    constexpr int64_t kLead = 20, kFixed = 55;  // magic, version, palette length; the fields after the palette
    // Short data or an impossible palette length stops copying but still returns true, leaving the
    // refusal to the raw reader.
    if (!CopyInflated(in, out, kLead)) return true;
    int32_t paletteLen = 0;
    // The palette length is the 32-bit value at offset 16 of the lead.
    std::memcpy(&paletteLen, static_cast<const uint8_t*>(out.Memory()) + 16, 4);
    if (paletteLen < 0 || paletteLen > 256) return true;
    if (!CopyInflated(in, out, 3 * int64_t(paletteLen) + kFixed)) return true;
    const uint8_t* h = static_cast<const uint8_t*>(out.Memory()) + kLead + 3 * paletteLen;
    int32_t width = 0, height = 0, rowAlign = 0;
    std::memcpy(&width, h, 4);
    std::memcpy(&height, h + 4, 4);
    const uint8_t format = h[8];
    // The row alignment is the last four bytes of the fixed block.
    std::memcpy(&rowAlign, h + kFixed - 4, 4);
    int64_t rows = 0, alphaRows = 0;
    // Only a plausible header yields row sizes. Otherwise rows stay 0 and just the alpha flag byte
    // is copied.
    if (width > 0 && height > 0 && format > 0 && format < kPixelFormatCount && rowAlign > 0 && rowAlign % 8 == 0) {
        if (!CodecBitmapFits(width, height, PixelFormatBitCount[format])) return false;
        rows = int64_t(ComputeRowLength(width, PixelFormatBitCount[format], rowAlign)) * height;
        alphaRows = int64_t(ComputeRowLength(width, 8, 32)) * height;
    }
    // The byte after the rows is the alpha flag, and 0 means no alpha rows follow.
    if (!CopyInflated(in, out, rows + 1)) return true;
    if (static_cast<const uint8_t*>(out.Memory())[out.Size() - 1] == 0) return true;  // no alpha channel
    CopyInflated(in, out, alphaRows + 1);
    return true;
}

}  // namespace

// Peeks at the magic and version and puts the position back. The result is true for a matching
// magic and a positive version.
bool IsLayersStream(plat::TStream& stream)
{
    const int64_t start = stream.Position();
    char header[kMagicLength + 4];
    const int64_t got = stream.Read(header, sizeof header);
    stream.SetPosition(start);
    if (got != static_cast<int64_t>(sizeof header) || std::memcmp(header, kMagic, kMagicLength) != 0) return false;
    int32_t version;
    std::memcpy(&version, header + kMagicLength, 4);
    return version > 0;
}

void TVantrelView::SaveLayersToStream(plat::TStream& stream, int32_t imageCode)
{
    if (imageCode == 1) imageCode = 8;  // TIFF layers are stored as PNG
    const int32_t savedLayer = FCurrentLayer;
    const bool savedRespect = FRespectSelectable;
    FRespectSelectable = false;
    std::vector<int64_t> placeholders;
    auto restore = [&] {
        SetCurrentLayer(savedLayer);
        FRespectSelectable = savedRespect;
    };
    try {
        SyncLayers();
        const int32_t count = FLayers.Count();
        stream.WriteBuffer(kMagic, kMagicLength);
        Put<int32_t>(stream, kWrittenVersion);
        Put<int32_t>(stream, imageCode);
        Put<int32_t>(stream, count);
        for (int32_t i = 0; i < count; ++i) {
            const TQXLayer* l = FLayers.Get(i);
            PutBool(stream, l->Visible);
            PutBool(stream, l->FrameVisible);
            Put<int32_t>(stream, l->Transparency);
            Put<int32_t>(stream, l->PosX);
            Put<int32_t>(stream, l->PosY);
            PutBool(stream, l->Cropped);
            PutBool(stream, l->Locked);
            PutBool(stream, l->MagnifierEnabled);
            Put<double>(stream, l->Magnification);
            Put<uint8_t>(stream, l->MagnifierShape);
            Put<uint8_t>(stream, l->MagnifierSource);
            Put<uint8_t>(stream, l->Operation);
            Put<int32_t>(stream, l->DisplayWidth);
            Put<int32_t>(stream, l->DisplayHeight);
            Put<uint8_t>(stream, static_cast<uint8_t>(l->ResampleFilter));
            PutBool(stream, l->UseResampleFilter);
            Put<int32_t>(stream, static_cast<int32_t>(l->Name.size()));
            if (!l->Name.empty()) stream.WriteBuffer(l->Name.data(), static_cast<int64_t>(l->Name.size()));
            const int32_t userLength = l->UserData != nullptr && l->UserDataLength > 0 ? l->UserDataLength : 0;
            Put<int32_t>(stream, userLength);
            if (userLength > 0) stream.WriteBuffer(l->UserData, userLength);
            PutBool(stream, l->IsMask);
            PutBool(stream, l->Selectable);
            PutBool(stream, l->DimOutside);
            // 64-bit placeholder: a stream written after other data can lie beyond 4 GB.
            placeholders.push_back(stream.Position());
            Put<int64_t>(stream, 0);
        }
        // Each image's start is written into its record's placeholder just before the image
        // itself.
        for (int32_t i = 0; i < count; ++i) {
            const int64_t p = stream.Position();
            stream.SetPosition(placeholders[static_cast<size_t>(i)]);
            Put<int64_t>(stream, p);
            stream.SetPosition(p);
            SetCurrentLayer(i);
            SaveLayerImage(stream, imageCode);
            stream.Seek(0, plat::soEnd);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TVantrelView::SaveLayerImage(plat::TStream& stream, int32_t imageCode)
{
    // Codec codes go through the I/O component. Codes -1 and -2 write the raw layout behind a
    // 32-bit length, deflated for -1.
    if (imageCode != -1 && imageCode != -2) {
        LayerIOSave(stream, imageCode);
        return;
    }
    plat::TMemoryStream raw;
    // Room for about half the raw size up front, when memory allows; a refusal is no error.
    int64_t estimate = static_cast<int64_t>(FBitmap->GetHeight()) * FBitmap->GetRowLen() / 2;
    if (TQXBitmap* alpha = FBitmap->AlphaChannel())
        estimate += static_cast<int64_t>(alpha->GetHeight()) * alpha->GetRowLen();
    if (estimate >= 0 && static_cast<uint64_t>(estimate) < GetPhysicalMemory(true)) {
        try {
            raw.SetCapacity(estimate);
        } catch (...) {
        }
    }
    if (imageCode == -1) {
        TZCompressionStream deflated(raw, zcDefault);
        FBitmap->SaveRawToStream(nullptr, &deflated);
        deflated.Finish();
    } else {
        FBitmap->SaveRawToStream(nullptr, &raw);
    }
    const int64_t length = raw.Position();
    // The length prefix is 32-bit, so a larger image makes the save fail.
    if (length > INT32_MAX) throw plat::EWriteError("Stream write error");
    Put<int32_t>(stream, static_cast<int32_t>(length));
    stream.WriteBuffer(raw.Memory(), length);
}

bool TVantrelView::LoadLayersFromStream(plat::TStream& stream)
{
    uint8_t header[kHeaderSize];
    const int64_t got = stream.Read(header, kHeaderSize);
    // Without the magic, the stream is not a layer stream, and the result is false with nothing
    // changed. A matching magic with a short header is an error.
    if (got < kMagicLength || std::memcmp(header, kMagic, kMagicLength) != 0) return false;
    if (got < kHeaderSize) ReadError();
    int32_t version, imageCode, count;
    std::memcpy(&version, header + 13, 4);
    std::memcpy(&imageCode, header + 17, 4);
    std::memcpy(&count, header + 21, 4);
    bool result = false;
    // Version 0 or below loads no layers but still refreshes the I/O parameters and updates,
    // returning false.
    if (version >= 1) {
        // Every record takes at least its fixed fields: a count the stream cannot hold is refused
        // before any layer is touched.
        if (count < 0 || count > BytesLeft(stream) / RecordSize(version)) ReadError();
        const bool savedRespect = FRespectSelectable;
        FRespectSelectable = false;
        try {
            // Removing from the top down leaves only layer 0.
            for (int32_t i = FLayers.Count() - 1; i >= 1; --i) RemoveLayer(i);
            for (int32_t i = 0; i < count; ++i) {
                // Layer 0 is reused, and each added layer becomes current and cleared.
                if (i > 0) AddLayer();
                TQXLayer* l = FLayers.Get(i);
                l->Visible = GetBool(stream);
                l->FrameVisible = GetBool(stream);
                l->Transparency = Get<int32_t>(stream);
                l->PosX = Get<int32_t>(stream);
                l->PosY = Get<int32_t>(stream);
                l->Cropped = GetBool(stream);
                l->Locked = GetBool(stream);
                l->MagnifierEnabled = GetBool(stream);
                const double magnification = Get<double>(stream);
                if (!std::isfinite(magnification)) ReadError();
                l->Magnification = magnification;
                l->MagnifierShape = Get<uint8_t>(stream);
                // Fields absent from older versions keep the layer's existing values.
                if (version >= 3) l->MagnifierSource = Get<uint8_t>(stream);
                l->Operation = Get<uint8_t>(stream);
                const int32_t displayWidth = Get<int32_t>(stream);
                const int32_t displayHeight = Get<int32_t>(stream);
                if (displayWidth < 0 || displayHeight < 0) ReadError();
                l->DisplayWidth = displayWidth;
                l->DisplayHeight = displayHeight;
                if (version >= 3) {
                    const uint8_t filter = Get<uint8_t>(stream);
                    // Filter codes beyond rfProjectWB become rfNone.
                    l->ResampleFilter = filter <= rfProjectWB ? static_cast<TResampleFilter>(filter) : rfNone;
                    l->UseResampleFilter = GetBool(stream);
                    const int32_t nameLength = Get<int32_t>(stream);
                    if (nameLength < 0 || nameLength > BytesLeft(stream)) ReadError();
                    plat::ByteString name(static_cast<size_t>(nameLength), '\0');
                    if (nameLength > 0) stream.ReadBuffer(name.data(), nameLength);
                    l->Name = std::move(name);
                    const int32_t userLength = Get<int32_t>(stream);
                    if (userLength < 0 || userLength > BytesLeft(stream)) ReadError();
                    if (userLength > 0) {
                        void* block = std::malloc(static_cast<size_t>(userLength));
                        if (block == nullptr) throw plat::EOutOfMemory("Out of memory");
                        try {
                            stream.ReadBuffer(block, userLength);
                        } catch (...) {
                            std::free(block);
                            throw;
                        }
                        // The old user block is freed only when its recorded length is positive.
                        if (l->UserDataLength > 0) std::free(l->UserData);
                        l->UserData = block;
                        l->UserDataLength = userLength;
                    }
                    l->IsMask = GetBool(stream);
                }
                if (version >= 4) l->Selectable = GetBool(stream);
                if (version >= 6) l->DimOutside = GetBool(stream);
                l->ClientRect = plat::TRect{};
                const int64_t imageOffset = Get<int64_t>(stream);
                const int64_t after = stream.Position();
                // The image position must lie inside the stream, and reading resumes after this
                // record once the image is loaded.
                if (imageOffset < 0 || imageOffset >= stream.Size()) ReadError();
                stream.SetPosition(imageOffset);
                // Made current so that the image loads into FBitmap.
                SetCurrentLayer(i);
                LoadLayerImage(stream, imageCode, l->IsMask);
                stream.SetPosition(after);
            }
        } catch (...) {
            FRespectSelectable = savedRespect;
            throw;
        }
        FRespectSelectable = savedRespect;
        result = true;
    }
    LayerRefreshIOParams();
    Update();
    return result;
}

void TVantrelView::LoadLayerImage(plat::TStream& stream, int32_t imageCode, bool isMask)
{
    if (imageCode != -1 && imageCode != -2) {
        // isMask travels as LayerIOLoad's native-pixel-format flag, so masks keep the file's pixel
        // format.
        LayerIOLoad(stream, imageCode, isMask);
        return;
    }
    const int32_t length = Get<int32_t>(stream);
    // The length is checked against the remaining bytes before any buffer is sized.
    if (length < 0 || length > BytesLeft(stream)) ReadError();
    plat::TMemoryStream raw;
    raw.SetSize(length);
    if (length > 0) stream.ReadBuffer(raw.Memory(), length);
    raw.SetPosition(0);
    if (imageCode == -1) {
        TZDecompressionStream inflated(raw);
        plat::TMemoryStream plain;
        // Inflates only what the header's picture needs, and refuses pictures beyond the codec
        // limits.
        if (!InflateRawBitmap(inflated, plain)) ReadError();
        plain.SetPosition(0);
        FBitmap->LoadRawFromStream(nullptr, &plain);
    } else {
        FBitmap->LoadRawFromStream(nullptr, &raw);
    }
}

bool TVantrelView::LoadLayersFromFile(const plat::WideString& fileName)
{
    // Opened for reading while others are denied write access.
    plat::TFileStream file(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return LoadLayersFromStream(file);
}

}  // namespace imaging
