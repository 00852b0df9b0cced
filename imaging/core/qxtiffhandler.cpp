#include "imaging/core/qxtiffhandler.h"

#include "imaging/core/imaging_utils.h"
#include "platform/exceptions.h"
#include "platform/files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace imaging {

namespace {

constexpr uint16_t kStripOffsets = 273, kJPEGInterchange = 513, kJPEGLength = 514;
constexpr uint16_t kCompression = 259;
constexpr int kMaxNesting = 8;

bool IsDirectoryTag(uint16_t id) { return id == 34665 || id == 34853 || id == 40965; }

// Data tags and the tags that give their byte counts.
struct DataPair {
    uint16_t Data, Counts;
    bool HDPhotoOnly;
};
constexpr DataPair kDataPairs[] = {
    {273, 279, false}, {324, 325, false}, {513, 514, false}, {48320, 48321, true}, {48322, 48323, true},
};

double Held(double v, double lo, double hi)
{
    if (std::isnan(v))
        return 0;
    return std::clamp(v, lo, hi);
}

TQXTIFFTag Clone(const TQXTIFFTag& t)
{
    TQXTIFFTag c;
    c.Id = t.Id;
    c.Type = t.Type;
    c.Count = t.Count;
    std::memcpy(c.Value, t.Value, 4);
    c.Data = t.Data;
    c.Chunks = t.Chunks;
    c.IsData = t.IsData;
    if (t.Nested) {
        c.Nested = std::make_unique<TQXTIFFTagList>();
        for (const TQXTIFFTag& n : *t.Nested)
            c.Nested->push_back(Clone(n));
    }
    return c;
}

void EraseId(TQXTIFFTagList& list, uint16_t id)
{
    list.erase(std::remove_if(list.begin(), list.end(), [id](const TQXTIFFTag& t) { return t.Id == id; }), list.end());
}

const TQXTIFFTag* Find(const TQXTIFFTagList& list, uint16_t id)
{
    for (const TQXTIFFTag& t : list)
        if (t.Id == id)
            return &t;
    return nullptr;
}

void SortById(TQXTIFFTagList& list)
{
    std::stable_sort(list.begin(), list.end(), [](const TQXTIFFTag& a, const TQXTIFFTag& b) { return a.Id < b.Id; });
}

}  // namespace

int32_t TIFFTypeSize(uint16_t type)
{
    static const int32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}

// Words in the held byte order.
static uint16_t Get16(const uint8_t* p, bool big) { return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
static uint32_t Get32(const uint8_t* p, bool big)
{
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
static void Put16(uint8_t* p, uint16_t v, bool big)
{
    p[big ? 0 : 1] = uint8_t(v >> 8);
    p[big ? 1 : 0] = uint8_t(v);
}
static void Put32(uint8_t* p, uint32_t v, bool big)
{
    for (int i = 0; i < 4; ++i)
        p[big ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// Value `index` of a record whose bytes are `bytes` (the value field or the out-of-line copy).
static int32_t ValueAt(const TQXTIFFTag& t, uint32_t index, bool big)
{
    if (index >= t.Count || t.IsData)
        return 0;
    const int32_t size = TIFFTypeSize(t.Type);
    const uint64_t len = uint64_t(t.Count) * uint64_t(size);
    const uint8_t* bytes = len > 4 ? t.Data.data() : t.Value;
    if (len > 4 && t.Data.size() < len)
        return 0;
    const uint8_t* p = bytes + size_t(index) * size_t(size);
    switch (t.Type) {
    case 1:
    case 2:
    case 7:
        return p[0];
    case 6:
        return int8_t(p[0]);
    case 3:
        return Get16(p, big);
    case 8:
        return int16_t(Get16(p, big));
    case 4:
    case 9:
        return int32_t(Get32(p, big));
    default:
        return 0;
    }
}

// ---- Reading ----

struct TQXTIFFHandler::Reader {
    bool Big;
    uint16_t Version;
    const uint8_t* B;
    size_t Size;
    std::set<size_t> Visited;
    // Chunks held in all: overlapping chunks of a hostile file cannot multiply the file's size
    // beyond this (four times the stream); chunks past it are left empty.
    uint64_t Budget;

    // Reads the directory at p into list; false when p was read before or lies outside.
    bool Directory(size_t p, TQXTIFFTagList& list, uint32_t& next, int depth)
    {
        next = 0;
        if (p + 2 > Size || !Visited.insert(p).second)
            return false;
        const uint32_t n = Get16(B + p, Big);
        for (uint32_t i = 0; i < n; ++i) {
            const size_t e = p + 2 + 12 * size_t(i);
            if (e + 12 > Size)
                break;
            TQXTIFFTag t;
            t.Id = Get16(B + e, Big);
            t.Type = Get16(B + e + 2, Big);
            t.Count = Get32(B + e + 4, Big);
            std::memcpy(t.Value, B + e + 8, 4);
            const int32_t size = TIFFTypeSize(t.Type);
            if (size == 0)
                continue;  // an unknown field type has no length: the entry is dropped
            const uint64_t len = uint64_t(t.Count) * uint64_t(size);
            if (len > 4) {
                const uint64_t off = Get32(t.Value, Big);
                if (off + len > Size)
                    break;  // a value beyond the stream ends the directory
                t.Data.assign(B + off, B + off + len);
            } else if (IsDirectoryTag(t.Id) && t.Count == 1 && depth < kMaxNesting) {
                t.Nested = std::make_unique<TQXTIFFTagList>();
                uint32_t ignored;
                Directory(Get32(t.Value, Big), *t.Nested, ignored, depth + 1);
            }
            list.push_back(std::move(t));
        }
        for (const DataPair& pair : kDataPairs) {
            if (pair.HDPhotoOnly && Version != 444)
                continue;
            auto it = std::find_if(list.begin(), list.end(), [&](const TQXTIFFTag& t) { return t.Id == pair.Data; });
            if (it == list.end() || it->Nested)
                continue;
            const TQXTIFFTag* counts = Find(list, pair.Counts);
            std::vector<std::vector<uint8_t>> chunks(it->Count < Size ? it->Count : 0);
            bool ended = false;
            for (uint32_t i = 0; i < chunks.size() && !ended; ++i) {
                const uint64_t off = uint32_t(ValueAt(*it, i, Big));
                // A missing or short byte-count tag gives empty chunks.
                const uint64_t bytes = counts ? uint32_t(ValueAt(*counts, i, Big)) : 0;
                if (off + bytes > Size || bytes > Budget) {
                    ended = true;
                    continue;
                }
                chunks[i].assign(B + off, B + off + bytes);
                Budget -= bytes;
            }
            it->Count = static_cast<uint32_t>(chunks.size());
            it->Chunks = std::move(chunks);
            it->Data.clear();
            it->Type = 4;
            it->IsData = true;
        }
        const TQXTIFFTag* compression = Find(list, kCompression);
        if (compression && ValueAt(*compression, 0, Big) == 6 && Find(list, kStripOffsets) &&
            Find(list, kJPEGInterchange)) {
            for (uint16_t id : {kStripOffsets, uint16_t(519), uint16_t(520), uint16_t(521)})
                EraseId(list, id);
        }
        SortById(list);
        const size_t at = p + 2 + 12 * size_t(n);
        next = at + 4 <= Size ? Get32(B + at, Big) : 0;
        return true;
    }
};

TQXTIFFHandler::TQXTIFFHandler(const plat::WideString& fileName)
{
    if (plat::FileExists(fileName))
        ReadFile(fileName);
}

TQXTIFFHandler::TQXTIFFHandler(plat::TStream& stream) { ReadStream(stream); }

bool TQXTIFFHandler::ReadFile(const plat::WideString& fileName)
{
    plat::TFileStream stream(fileName, plat::fmOpenRead);
    return ReadStream(stream);
}

bool TQXTIFFHandler::ReadStream(plat::TStream& stream)
{
    FPages.clear();
    const int64_t start = stream.Position();
    const int64_t available = stream.Size() - start;
    if (available < 8)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(available));
    stream.ReadBuffer(bytes.data(), available);
    const bool little = bytes[0] == 'I' && bytes[1] == 'I', big = bytes[0] == 'M' && bytes[1] == 'M';
    if (!little && !big)
        return false;
    FBigEndian = big;
    FVersion = Get16(bytes.data() + 2, big);
    Reader reader{big, FVersion, bytes.data(), bytes.size(), {}, uint64_t(bytes.size()) * 4};
    uint32_t p = Get32(bytes.data() + 4, big);
    while (p != 0 && p < bytes.size()) {
        auto page = std::make_unique<TQXTIFFTagList>();
        uint32_t next;
        if (!reader.Directory(p, *page, next, 0))
            break;
        FPages.push_back(std::move(page));
        p = next;
    }
    return true;
}

// ---- Tags ----

int32_t TQXTIFFHandler::FindTag(int32_t page, uint16_t id) const
{
    if (page < 0 || page >= PageCount())
        return -1;
    const TQXTIFFTagList& list = *FPages[size_t(page)];
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Id == id)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TQXTIFFHandler::GetTagValue(const TQXTIFFTagList& list, uint16_t id, uint32_t index) const
{
    const TQXTIFFTag* t = Find(list, id);
    return t ? ValueAt(*t, index, FBigEndian) : 0;
}

bool TQXTIFFHandler::SetTag(TQXTIFFTagList& list, uint16_t id, double value, uint16_t type)
{
    if (type == 2) {
        // The number's text: "5", "2.5" (always with a dot).
        SetTag(list, id, FloatToStrDotA(value));
        return true;
    }
    TQXTIFFTag t;
    t.Id = id;
    t.Type = type;
    t.Count = 1;
    switch (type) {
    case 1:
        t.Value[0] = uint8_t(Held(value, 0, 255));
        break;
    case 6:
        t.Value[0] = uint8_t(int8_t(Held(value, -128, 127)));
        break;
    case 3:
        Put16(t.Value, uint16_t(Held(value, 0, 65535)), FBigEndian);
        break;
    case 8:
        Put16(t.Value, uint16_t(int16_t(Held(value, -32768, 32767))), FBigEndian);
        break;
    case 4:
        Put32(t.Value, uint32_t(Held(value, 0, 4294967295.0)), FBigEndian);
        break;
    case 9:
        Put32(t.Value, uint32_t(int32_t(Held(value, -2147483648.0, 2147483647.0))), FBigEndian);
        break;
    case 5:
    case 10: {
        const double scaled = std::trunc(Held(value * 10000, type == 5 ? 0 : -2147483648.0,
                                              type == 5 ? 4294967295.0 : 2147483647.0));
        const uint32_t numerator = type == 5 ? uint32_t(scaled) : uint32_t(int32_t(scaled));
        t.Data.resize(8);
        Put32(t.Data.data(), numerator, FBigEndian);
        Put32(t.Data.data() + 4, 10000, FBigEndian);
        break;
    }
    case 11: {
        const float f = static_cast<float>(Held(value, -std::numeric_limits<float>::max(),
                                                std::numeric_limits<float>::max()));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(t.Value, bits, FBigEndian);
        break;
    }
    case 12: {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        t.Data.resize(8);
        Put32(t.Data.data() + (FBigEndian ? 0 : 4), uint32_t(bits >> 32), FBigEndian);
        Put32(t.Data.data() + (FBigEndian ? 4 : 0), uint32_t(bits), FBigEndian);
        break;
    }
    default:
        return false;
    }
    EraseId(list, id);
    list.push_back(std::move(t));
    return true;
}

void TQXTIFFHandler::SetTag(TQXTIFFTagList& list, uint16_t id, const plat::ByteString& text)
{
    TQXTIFFTag t;
    t.Id = id;
    t.Type = 2;
    t.Count = static_cast<uint32_t>(text.size() + 1);
    if (t.Count <= 4)
        std::memcpy(t.Value, text.c_str(), t.Count);
    else
        t.Data.assign(text.c_str(), text.c_str() + t.Count);
    EraseId(list, id);
    list.push_back(std::move(t));
}

void TQXTIFFHandler::DeleteTag(int32_t page, int32_t tagIndex)
{
    if (page < 0 || page >= PageCount())
        return;
    TQXTIFFTagList& list = *FPages[size_t(page)];
    if (tagIndex >= 0 && size_t(tagIndex) < list.size())
        list.erase(list.begin() + tagIndex);
}

void TQXTIFFHandler::DeletePage(int32_t page)
{
    if (page >= 0 && page < PageCount())
        FPages.erase(FPages.begin() + page);
}

void TQXTIFFHandler::CopyTag(int32_t sourcePage, int32_t tagIndex, int32_t targetPage, const TQXTIFFHandler& source)
{
    if (sourcePage < 0 || sourcePage >= source.PageCount() || targetPage < 0 || targetPage >= PageCount() ||
        tagIndex < 0 || source.FBigEndian != FBigEndian)
        return;
    const TQXTIFFTagList& from = *source.FPages[size_t(sourcePage)];
    if (size_t(tagIndex) >= from.size())
        return;
    TQXTIFFTag copy = Clone(from[size_t(tagIndex)]);
    TQXTIFFTagList& to = *FPages[size_t(targetPage)];
    EraseId(to, copy.Id);
    to.push_back(std::move(copy));
}

// ---- Writing ----

struct TQXTIFFHandler::Writer {
    plat::TStream& S;
    bool Big;
    uint64_t End = 0;

    void Write(uint64_t pos, const void* data, size_t n)
    {
        if (pos + n > uint64_t(UINT32_MAX) + 1)
            throw plat::Exception("TIFF data beyond 4 GiB");
        S.Seek(int64_t(pos), plat::soBeginning);
        if (n)
            S.WriteBuffer(data, int64_t(n));
        End = std::max(End, pos + n);
    }
    uint64_t Even(uint64_t pos)
    {
        if (pos & 1) {
            const uint8_t zero = 0;
            Write(pos, &zero, 1);
            ++pos;
        }
        return pos;
    }
    uint32_t Offset(uint64_t pos)
    {
        if (pos > UINT32_MAX)
            throw plat::Exception("TIFF data beyond 4 GiB");
        return uint32_t(pos);
    }

    // Writes a directory at d with its data area after it; returns the end of the data area.
    // The next-directory field after the entries is 0.
    uint64_t Directory(const TQXTIFFTagList& list, uint64_t d, uint64_t& nextField)
    {
        const bool has273 = Find(list, kStripOffsets) != nullptr;
        const TQXTIFFTag* jpeg = Find(list, kJPEGInterchange);
        const bool addStrip = jpeg && jpeg->IsData && !has273;
        const uint32_t n = uint32_t(list.size()) + (addStrip ? 1 : 0);
        if (n > 0xFFFF)
            throw plat::Exception("Too many TIFF tags");
        uint8_t word[4];
        Put16(word, uint16_t(n), Big);
        Write(d, word, 2);
        uint64_t data = d + 2 + 12 * uint64_t(n) + 4;
        uint64_t slot = d + 2;
        uint32_t stripAt = 0;
        for (const TQXTIFFTag& t : list) {
            uint8_t entry[12];
            Put16(entry, t.Id, Big);
            Put16(entry + 2, t.Type, Big);
            Put32(entry + 4, t.Count, Big);
            std::memcpy(entry + 8, t.Value, 4);
            if (t.IsData) {
                std::vector<uint32_t> positions;
                for (const auto& chunk : t.Chunks) {
                    positions.push_back(Offset(data));
                    Write(data, chunk.data(), chunk.size());
                    data += chunk.size();
                }
                Put16(entry + 2, 4, Big);
                Put32(entry + 4, uint32_t(positions.size()), Big);
                if (positions.size() <= 1) {
                    Put32(entry + 8, positions.empty() ? 0 : positions[0], Big);
                } else {
                    data = Even(data);
                    Put32(entry + 8, Offset(data), Big);
                    std::vector<uint8_t> array(positions.size() * 4);
                    for (size_t i = 0; i < positions.size(); ++i)
                        Put32(&array[i * 4], positions[i], Big);
                    Write(data, array.data(), array.size());
                    data += array.size();
                }
                if (t.Id == kJPEGInterchange && !t.Chunks.empty()) {
                    // The strip of an old-style JPEG page starts at its start-of-scan marker.
                    const auto& c = t.Chunks[0];
                    const TQXTIFFTag* lengthTag = Find(list, kJPEGLength);
                    const size_t length = lengthTag ? uint32_t(ValueAt(*lengthTag, 0, Big)) : c.size();
                    const size_t limit = std::min(c.size(), length);
                    size_t sos = 0;
                    for (size_t i = 0; i + 1 < limit; ++i)
                        if (c[i] == 0xFF && c[i + 1] == 0xDA) {
                            sos = i;
                            break;
                        }
                    stripAt = positions[0] + uint32_t(sos);
                }
            } else if (t.Nested) {
                data = Even(data);
                Put32(entry + 8, Offset(data), Big);
                uint64_t ignored;
                data = Directory(*t.Nested, data, ignored);
            } else if (t.Data.size() > 4) {
                data = Even(data);
                Put32(entry + 8, Offset(data), Big);
                Write(data, t.Data.data(), t.Data.size());
                data += t.Data.size();
            }
            Write(slot, entry, 12);
            slot += 12;
        }
        if (addStrip) {
            uint8_t entry[12];
            Put16(entry, kStripOffsets, Big);
            Put16(entry + 2, 4, Big);
            Put32(entry + 4, 1, Big);
            Put32(entry + 8, stripAt, Big);
            Write(slot, entry, 12);
            slot += 12;
        }
        nextField = slot;
        Put32(word, 0, Big);
        Write(slot, word, 4);
        return data;
    }
};

void TQXTIFFHandler::WriteStream(plat::TStream& stream, int32_t page)
{
    const int64_t start = stream.Position();
    Writer w{stream, FBigEndian};
    std::vector<TQXTIFFTagList*> pages;
    if (page >= 0 && page < PageCount()) {
        pages.push_back(FPages[size_t(page)].get());
    } else {
        for (auto& p : FPages)
            pages.push_back(p.get());
    }
    // Without pages the header says there is no directory, so the file reads back as it was.
    uint8_t header[8] = {uint8_t(FBigEndian ? 'M' : 'I'), uint8_t(FBigEndian ? 'M' : 'I')};
    Put16(header + 2, FVersion, FBigEndian);
    Put32(header + 4, pages.empty() ? 0 : w.Offset(uint64_t(start) + 8), FBigEndian);
    w.Write(uint64_t(start), header, 8);
    uint64_t at = uint64_t(start) + 8;
    for (size_t i = 0; i < pages.size(); ++i) {
        SortById(*pages[i]);
        uint64_t nextField;
        const uint64_t end = w.Directory(*pages[i], at, nextField);
        if (i + 1 < pages.size()) {
            at = w.Even(end);
            uint8_t next[4];
            Put32(next, w.Offset(at), FBigEndian);
            w.Write(nextField, next, 4);
        }
    }
    stream.Seek(int64_t(w.End), plat::soBeginning);
}

void TQXTIFFHandler::WriteFile(const plat::WideString& fileName, int32_t page)
{
    plat::TFileStream stream(fileName, plat::fmCreate);
    WriteStream(stream, page);
}

}  // namespace imaging
