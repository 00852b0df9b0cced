#include "imaging/core/qxmarkers.h"

#include "imaging/core/imaging_utils.h"

#include <cstring>

namespace imaging {

namespace {

const uint8_t kPhotoshopSignature[] = "Photoshop 3.0";   // 13 characters and a zero byte
const uint8_t kIPTCResource[6] = {'8', 'B', 'I', 'M', 0x04, 0x04};
const uint8_t kRecordVersion[7] = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
const char kICCProfileTag[] = "ICC_PROFILE";         // 11 characters and a zero byte
constexpr uint8_t kIPTCTag = 0x1C;

uint32_t ReadBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool IsICCChunk(const std::vector<uint8_t>& payload)
{
    return payload.size() > 13 && std::memcmp(payload.data(), kICCProfileTag, sizeof kICCProfileTag) == 0;
}

} // namespace

bool IsExifBlock(const void* data, int64_t length)
{
    return data && length >= 5 && std::memcmp(data, "Exif", 5) == 0;
}

// ---- TQXMarkerList -----------------------------------------------------------------------------

int32_t TQXMarkerList::IndexOfMarker(uint8_t code) const
{
    for (size_t i = 0; i < FMarkers.size(); ++i)
        if (FMarkers[i].Code == code) return int32_t(i);
    return -1;
}

void TQXMarkerList::AddMarker(uint8_t code, const void* data, int64_t length)
{
    FMarkers.emplace_back();
    SetMarker(GetCount() - 1, code, data, length);
}

void TQXMarkerList::SetMarker(int32_t index, uint8_t code, const void* data, int64_t length)
{
    Marker& m = FMarkers[size_t(index)];
    const size_t n = data ? uint16_t(length) : 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m.Code = code;
    m.Payload.assign(bytes, bytes + n);
}

void TQXMarkerList::DeleteMarker(int32_t index) { FMarkers.erase(FMarkers.begin() + index); }

void TQXMarkerList::Assign(const TQXMarkerList* source)
{
    if (!source || source == this) return;
    FMarkers = source->FMarkers;
}

int32_t TQXMarkerList::CompareMarkers(int32_t a, int32_t b) const
{
    const Marker& x = FMarkers[size_t(a)];
    const Marker& y = FMarkers[size_t(b)];
    if (x.Code == kMarkerAPP2 && y.Code == kMarkerAPP2 && IsICCChunk(x.Payload) && IsICCChunk(y.Payload))
        return int32_t(x.Payload[12]) - int32_t(y.Payload[12]);
    return int32_t(x.Code) - int32_t(y.Code);
}

void TQXMarkerList::ExchangeMarkers(int32_t a, int32_t b) { std::swap(FMarkers[size_t(a)], FMarkers[size_t(b)]); }

void TQXMarkerList::SortMarkers()
{
    QuickSortIndexed(
        GetCount(), [this](int32_t a, int32_t b) { ExchangeMarkers(a, b); },
        [this](int32_t a, int32_t b) { return CompareMarkers(a, b); });
    const int32_t first = IndexOfMarker(kMarkerAPP1);
    if (first < 0) return;
    for (int32_t i = first + 1; i < GetCount(); ++i) {
        const Marker& m = FMarkers[size_t(i)];
        if (m.Code == kMarkerAPP1 && IsExifBlock(m.Payload.data(), int64_t(m.Payload.size())))
            ExchangeMarkers(first, i);
    }
}

// ---- TQXIPTCInfoList ---------------------------------------------------------------------------

int32_t TQXIPTCInfoList::AddDataset(int32_t record, int32_t dataset, const void* data, int64_t size)
{
    Item item;
    item.Record = record;
    item.Dataset = dataset;
    if (data && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        item.Data.assign(bytes, bytes + size);
    }
    FItems.push_back(std::move(item));
    FUserChanged = true;
    return GetCount() - 1;
}

void TQXIPTCInfoList::Clear()
{
    FItems.clear();
    FUserChanged = true;
}

void TQXIPTCInfoList::Assign(const TQXIPTCInfoList* source)
{
    if (!source) return;
    if (source != this) FItems = source->FItems;
    FUserChanged = true;
}

void TQXIPTCInfoList::SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, int64_t& size, bool photoshopWrapping) const
{
    buffer.reset();
    size = 0;
    if (FItems.empty()) return;

    std::vector<uint8_t> out;
    if (photoshopWrapping) {
        out.assign(kPhotoshopSignature, kPhotoshopSignature + 14);
        out.insert(out.end(), kIPTCResource, kIPTCResource + 6);
        out.insert(out.end(), 6, 0);   // empty name (2 bytes), size (4 bytes) filled in below
    } else {
        out.assign(kRecordVersion, kRecordVersion + 7);
    }
    int64_t total = 0;
    for (const Item& item : FItems) {
        const int64_t n = int64_t(item.Data.size());
        if ((item.Record == 2 && item.Dataset == 0) || n == 0) continue;
        out.push_back(kIPTCTag);
        out.push_back(uint8_t(item.Record));
        out.push_back(uint8_t(item.Dataset));
        if (n < 0x8000) {
            out.push_back(uint8_t(n >> 8));
            out.push_back(uint8_t(n));
            total += n + 5;
        } else {
            uint8_t extended[6] = {0x80, 0x04};
            PutBE32(extended + 2, uint32_t(n));
            out.insert(out.end(), extended, extended + 6);
            total += n + 9;
        }
        out.insert(out.end(), item.Data.begin(), item.Data.end());
    }
    if (out.size() & 1) out.push_back(0);
    if (photoshopWrapping) PutBE32(out.data() + 22, uint32_t(total));

    size = int64_t(out.size());
    buffer = std::make_unique<uint8_t[]>(out.size());
    std::memcpy(buffer.get(), out.data(), out.size());
}

bool TQXIPTCInfoList::LoadFromBuffer(const void* buffer, int64_t length)
{
    Clear();
    if (!buffer || length <= 0) return false;
    const auto* data = static_cast<const uint8_t*>(buffer);
    const int64_t end = length;
    int64_t pos = 0;

    if (length >= 13 && std::memcmp(data, kPhotoshopSignature, 13) == 0) {
        for (int64_t i = 0; i + 6 <= end; ++i) {
            if (std::memcmp(data + i, kIPTCResource, 6) != 0) continue;
            pos = i + 6;
            // Step over the resource's name (a Pascal string padded to an even length) and its
            // 4-byte size, whose bytes may themselves be 0x1C and would pass for a tag.
            if (pos < end) {
                const int64_t afterName = pos + ((int64_t(data[pos]) + 2) & ~int64_t(1));
                if (afterName + 4 <= end) pos = afterName + 4;
            }
            break;
        }
    }
    while (pos < end && data[pos] != kIPTCTag) ++pos;
    while (pos + 1 < end && data[pos + 1] == kIPTCTag) ++pos;

    while (pos < end) {
        if (data[pos] != kIPTCTag || end - pos < 5) break;
        const int32_t record = data[pos + 1];
        const int32_t dataset = data[pos + 2];
        int64_t header = 5;
        int64_t n;
        if (data[pos + 3] & 0x80) {
            header = 9;
            if (end - pos < header) break;
            // Taken as a signed 32-bit value and made positive; 0x80000000 gives 2^31.
            const int64_t signedLength = int32_t(ReadBE32(data + pos + 5));
            n = signedLength < 0 ? -signedLength : signedLength;
        } else {
            n = int64_t(data[pos + 3]) << 8 | data[pos + 4];
        }
        if (n > end - pos - header) break;
        AddDataset(record, dataset, data + pos + header, n);
        pos += header + n;
    }
    FUserChanged = false;
    return GetCount() > 0;
}

} // namespace imaging
