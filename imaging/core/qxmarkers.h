// Containers for JPEG metadata: the application and comment marker segments of a JPEG file, and
// IPTC datasets with their IIM byte form (bare or inside a Photoshop image resource).
#pragma once

#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// Marker codes: the second byte of the JPEG marker.
constexpr uint8_t kMarkerAPP1 = 0xE1;
constexpr uint8_t kMarkerAPP2 = 0xE2;
constexpr uint8_t kMarkerAPP13 = 0xED;
constexpr uint8_t kMarkerCOM = 0xFE;

// True when the payload starts with the zero-terminated text "Exif" (looked at inside length only).
bool IsExifBlock(const void* data, int64_t length);

// The APPn and COM segments of a JPEG file: code and payload (the segment without its marker and
// its 2-byte length), in file order until sorted.
class TQXMarkerList : public plat::TObject {
public:
    TQXMarkerList() = default;
    TQXMarkerList(const TQXMarkerList&) = delete;
    TQXMarkerList& operator=(const TQXMarkerList&) = delete;

    int32_t GetCount() const { return static_cast<int32_t>(FMarkers.size()); }
    // Accessors do not check the index.
    const uint8_t* GetMarkerData(int32_t index) const { return FMarkers[size_t(index)].Payload.data(); }
    uint8_t* GetMarkerData(int32_t index) { return FMarkers[size_t(index)].Payload.data(); }
    uint8_t GetMarkerType(int32_t index) const { return FMarkers[size_t(index)].Code; }
    int32_t GetMarkerLength(int32_t index) const { return int32_t(FMarkers[size_t(index)].Payload.size()); }
    // Index of the first marker with that code; -1 when none.
    int32_t IndexOfMarker(uint8_t code) const;

    // Append or replace with a copy of length bytes; a segment holds at most 65535 bytes, so the
    // length is taken as an unsigned 16-bit value (70000 keeps 4464).
    void AddMarker(uint8_t code, const void* data, int64_t length);
    void SetMarker(int32_t index, uint8_t code, const void* data, int64_t length);
    void DeleteMarker(int32_t index);
    void Clear() { FMarkers.clear(); }
    // Makes this list a copy of source's markers in order; nothing for null.
    void Assign(const TQXMarkerList* source);

    // Orders the markers by code, the chunks of a multi-part ICC profile (APP2 "ICC_PROFILE") by
    // their sequence byte, then brings an EXIF APP1 to the place of the first APP1 so that it
    // precedes XMP and other APP1 segments, as readers expect.
    void SortMarkers();
    // The sort's callbacks: code difference (sequence difference for two ICC chunks); swap.
    int32_t CompareMarkers(int32_t a, int32_t b) const;
    void ExchangeMarkers(int32_t a, int32_t b);

private:
    struct Marker {
        uint8_t Code = 0;
        std::vector<uint8_t> Payload;
    };
    std::vector<Marker> FMarkers;
};

// IPTC datasets (record number, dataset number, data) and their IIM byte form: each dataset is
// 0x1C, record, dataset, a 2-byte big-endian length below 0x8000 or 0x80 0x04 and a 4-byte length,
// then the data.
class TQXIPTCInfoList : public plat::TObject {
public:
    TQXIPTCInfoList() = default;
    TQXIPTCInfoList(const TQXIPTCInfoList&) = delete;
    TQXIPTCInfoList& operator=(const TQXIPTCInfoList&) = delete;

    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // Accessors do not check the index.
    int32_t GetRecordNumber(int32_t index) const { return FItems[size_t(index)].Record; }
    int32_t GetDatasetNumber(int32_t index) const { return FItems[size_t(index)].Dataset; }
    const uint8_t* GetDatasetData(int32_t index) const { return FItems[size_t(index)].Data.data(); }
    int64_t GetDatasetSize(int32_t index) const { return int64_t(FItems[size_t(index)].Data.size()); }

    // Appends a copy of size bytes (none for a negative size); returns its index.
    int32_t AddDataset(int32_t record, int32_t dataset, const void* data, int64_t size);
    void Clear();
    // Copies source's datasets in order; nothing for null.
    void Assign(const TQXIPTCInfoList* source);

    // Set by every change made through the list (add, clear, assign); cleared by a load from a
    // buffer that is not empty.
    bool UserChanged() const { return FUserChanged; }
    void SetUserChanged(bool value) { FUserChanged = value; }

    // The datasets in a new block padded to an even length (null and 0 when there are none). Bare,
    // the record-version dataset 2:0 comes first; wrapped, a 26-byte Photoshop "8BIM" 0x0404
    // resource header whose size counts the datasets without the padding. Record 2 dataset 0 and
    // empty datasets are not written.
    void SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, int64_t& size, bool photoshopWrapping) const;
    // Replaces the list by the datasets of a bare or Photoshop-wrapped block; true when at least one
    // was read. Damaged or foreign data ends the parse with the datasets read so far.
    bool LoadFromBuffer(const void* buffer, int64_t length);

private:
    struct Item {
        int32_t Record = 0;
        int32_t Dataset = 0;
        std::vector<uint8_t> Data;
    };
    std::vector<Item> FItems;
    bool FUserChanged = false;
};

} // namespace imaging
