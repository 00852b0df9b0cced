// TQXTIFFHandler: the whole structure of a TIFF file (or an HD Photo file, the TIFF layout with
// version 444) held in memory without decoding pixels: every page's directory entries, values
// longer than four bytes, the nested EXIF, GPS and interoperability directories, and the image
// data chunks. Tags can be looked up, set, deleted and copied, and the structure written back as
// a compact TIFF with every offset recomputed.
#pragma once

#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

struct TQXTIFFTag;
using TQXTIFFTagList = std::vector<TQXTIFFTag>;

// One 12-byte directory entry. Id, type and count are held as numbers; the value field and
// Data keep the file's byte order. A value longer than four bytes lives in Data; a directory tag
// (34665 EXIF, 34853 GPS, 40965 interoperability) owns its Nested entries; a data tag (strip,
// tile or JPEG offsets, HD Photo planes) has type LONG and one chunk per value.
struct TQXTIFFTag {
    uint16_t Id = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint8_t Value[4] = {0, 0, 0, 0};
    std::vector<uint8_t> Data;
    std::unique_ptr<TQXTIFFTagList> Nested;
    std::vector<std::vector<uint8_t>> Chunks;
    bool IsData = false;
};

// Bytes of one value of a field type 1..12; 0 for any other type (entries of such types have no
// known length and are dropped on reading).
int32_t TIFFTypeSize(uint16_t type);

class TQXTIFFHandler : public plat::TObject {
public:
    TQXTIFFHandler() = default;
    // Reads the file when it exists.
    explicit TQXTIFFHandler(const plat::WideString& fileName);
    // Reads from the stream's current position.
    explicit TQXTIFFHandler(plat::TStream& stream);

    // Both delete every page first; false only for a header that is neither "II" nor "MM".
    // Offsets in the file count from where the header starts.
    bool ReadFile(const plat::WideString& fileName);
    bool ReadStream(plat::TStream& stream);

    int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
    TQXTIFFTagList& Page(int32_t index) { return *FPages[size_t(index)]; }
    bool BigEndian() const { return FBigEndian; }
    uint16_t Version() const { return FVersion; }

    // Index of the tag in the page; -1 when the page or the tag does not exist.
    int32_t FindTag(int32_t page, uint16_t id) const;
    // Value `index` of a tag as an integer (bytes unsigned, SBYTE signed, 16- and 32-bit words;
    // 0 for other types, an absent tag or an index past its count).
    int32_t GetTagValue(const TQXTIFFTagList& list, uint16_t id, uint32_t index) const;
    // Replaces the tag by one value of the type: integer types from the value (held to the
    // type's range), RATIONAL and SRATIONAL as trunc(value x 10000) / 10000 (held to the 32-bit
    // range, NaN as 0), FLOAT and DOUBLE as they are, ASCII as the number's text (with a "."
    // for the decimal separator). Other types are refused (false).
    bool SetTag(TQXTIFFTagList& list, uint16_t id, double value, uint16_t type);
    // An ASCII tag: the text and a terminating zero.
    void SetTag(TQXTIFFTagList& list, uint16_t id, const plat::ByteString& text);
    // Deletes a tag with its value, nested entries or chunks; out of range does nothing.
    void DeleteTag(int32_t page, int32_t tagIndex);
    void DeletePage(int32_t page);
    // Copies one tag of a page of source into a page of this handler (deleting a tag of the same
    // id there first), with deep copies of values, nested entries and chunks. Nothing happens
    // unless both pages exist, the index is not negative and both byte orders agree.
    void CopyTag(int32_t sourcePage, int32_t tagIndex, int32_t targetPage, const TQXTIFFHandler& source);

    // Writes a TIFF at the stream's position: every page, or only `page` when it is a valid
    // index. Offsets are stream positions; a position beyond 4 GiB raises plat::Exception.
    void WriteStream(plat::TStream& stream, int32_t page);
    void WriteFile(const plat::WideString& fileName, int32_t page);

private:
    struct Reader;
    struct Writer;
    bool FBigEndian = false;
    uint16_t FVersion = 42;
    std::vector<std::unique_ptr<TQXTIFFTagList>> FPages;
};

}  // namespace imaging
