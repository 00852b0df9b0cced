// Canon CRW files keep their metadata in CIFF heaps: "II" or "MM", a 32-bit header length,
// "HEAPCCDR", then heaps. A heap of length L at offset A holds at A + L - 4 the offset (from A)
// of its record table: a 16-bit count, then 10-byte records {type, length, offset from A}. This
// walk takes the descriptive texts, the image size, the camera settings and shot information
// (as a Canon maker note of SHORT arrays) and the smallest embedded JPEG as EXIF thumbnail.
#include "imaging/codecs/camera_raw.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxtagshandler.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t kMaxHeapRecords = 256;
// A heap may list sub-heaps that list sub-heaps; real files nest three or four deep.
constexpr int32_t kMaxHeapDepth = 16;
// The maker note counts its entries in 16 bits and nothing reads a longer one back.
constexpr size_t kMaxNoteEntries = 0xFFFF;
constexpr int64_t kMaxNoteBytes = int64_t(1) << 24;
// Records read over the whole walk: heaps may share one record table, so visiting each heap once
// still leaves the work to be bounded.
constexpr int64_t kMaxWalkRecords = int64_t(1) << 16;
// Camera texts are short; a record that declares megabytes of text is not read past this.
constexpr int64_t kMaxTextLength = 65535;
// Files hold two embedded JPEGs; each candidate costs a header read.
constexpr size_t kMaxJpegCandidates = 64;

class TCIFFWalk {
public:
    TCIFFWalk(plat::TStream& stream, TQXIOParams& params) : FStream(stream), FParams(params), FSize(stream.Size()) {}

    void Run(bool bigEndian, int64_t headerLength)
    {
        FBigEndian = bigEndian;
        ScanCIFFForPreview(headerLength, FSize - headerLength, 0);
        LoadCIFFPreview();
        StoreCanonMakerNote();
    }

private:
    struct TNoteEntry {
        uint16_t Tag;
        uint32_t Count;   // 16-bit words
        std::vector<uint8_t> Data;
    };

    void Seek(int64_t position) { FStream.SetPosition(position); }

    // Reads past the end give zeros, never what a buffer held before.
    void ReadBytes(void* buffer, int64_t count)
    {
        const int64_t got = std::max<int64_t>(FStream.Read(buffer, count), 0);
        if (got < count)
            std::memset(static_cast<uint8_t*>(buffer) + got, 0, size_t(count - got));
    }
    uint16_t ReadCIFFWord()
    {
        uint16_t v = 0;
        ReadBytes(&v, 2);
        return SwapWord(v, FBigEndian);
    }
    uint32_t ReadCIFFDWord()
    {
        uint32_t v = 0;
        ReadBytes(&v, 4);
        return SwapDWord(v, FBigEndian);
    }

    // Bytes up to a zero, at most limit of them; the record's end is the limit.
    plat::ByteString ReadCIFFText(int64_t limit)
    {
        plat::ByteString text;
        const int64_t room = std::min({limit, FSize - FStream.Position(), kMaxTextLength});
        for (int64_t i = 0; i < room; ++i) {
            char c = 0;
            if (FStream.Read(&c, 1) != 1 || c == 0)
                break;
            text.push_back(c);
        }
        return text;
    }

    // A record's length is in bytes: it holds length div 2 words.
    void CollectCIFFWords(uint16_t tag, int64_t byteLength)
    {
        if (FNotes.size() >= kMaxNoteEntries)
            return;
        const int64_t available = std::max<int64_t>(FSize - FStream.Position(), 0);
        int64_t count = std::min(byteLength, available) / 2;
        count = std::min(count, (kMaxNoteBytes - FNoteBytes) / 2);
        if (count < 0)
            count = 0;
        TNoteEntry entry{tag, uint32_t(count), std::vector<uint8_t>(size_t(count) * 2)};
        if (count > 0)
            ReadBytes(entry.Data.data(), count * 2);
        FNoteBytes += count * 2;
        FNotes.push_back(std::move(entry));
    }

    void NoteCIFFJpegCandidate()
    {
        const int64_t position = FStream.Position();
        if (FCandidates.size() >= kMaxJpegCandidates || !FCandidates.insert(position).second)
            return;
        TVantrelIO io(nullptr);
        try {
            io.ParamsFromStreamFormat(FStream, qxftJPEG);
        } catch (const plat::Exception&) {
            io.SetAborting(true);
        }
        const int32_t width = io.Params().Width;
        const int32_t height = io.Params().Height;
        // Only a header that reads is a candidate: an unreadable one would win as 0 x 0.
        if (!io.Aborting() && width > 0 && height > 0 && width < FBestWidth && height < FBestHeight) {
            FBestPosition = position;
            FBestWidth = width;
            FBestHeight = height;
        }
    }

    // A heap is its start and length: a first sub-heap starts where its parent does.
    bool Visit(int64_t start, int64_t length)
    {
        return FVisited.insert(std::to_string(start) + ":" + std::to_string(length)).second;
    }

    void ScanCIFFForPreview(int64_t start, int64_t length, int32_t depth)
    {
        if (depth >= kMaxHeapDepth || start < 0 || length < 4 || start + length > FSize || !Visit(start, length))
            return;
        Seek(start + length - 4);
        const int64_t table = start + int64_t(ReadCIFFDWord());
        if (table >= FSize)
            return;
        Seek(table);
        const int32_t n = std::min<int32_t>(ReadCIFFWord(), kMaxHeapRecords);
        for (int32_t i = 0; i < n && FRecords < kMaxWalkRecords; ++i, ++FRecords) {
            const uint16_t type = ReadCIFFWord();
            int64_t len = ReadCIFFDWord();
            const int64_t off = ReadCIFFDWord();
            const int64_t next = FStream.Position();
            int64_t data;
            if ((type >> 14) == 1) {
                len = 8;   // the value sits in the record's own length and offset fields
                data = next - 8;
            } else {
                data = start + off;
            }
            if (data >= FSize)
                return;
            Seek(data);
            const int64_t recordEnd = std::min(data + len, FSize);
            switch (type & 0x3FFF) {
            case 0x0805: FParams.EXIFImageDescription = ReadCIFFText(len); break;
            case 0x080A: {
                FParams.EXIFMake = ReadCIFFText(len);
                // The model follows the make's zero inside the same record.
                FParams.EXIFModel = ReadCIFFText(recordEnd - FStream.Position());
                break;
            }
            case 0x080B: FParams.EXIFSoftware = ReadCIFFText(len); break;
            case 0x1810: {
                const uint32_t x = ReadCIFFDWord();
                const uint32_t y = ReadCIFFDWord();
                FParams.SetEXIFPixelXDimension(int32_t(x));
                FParams.SetEXIFPixelYDimension(int32_t(y));
                break;
            }
            case 0x102A: CollectCIFFWords(4, len); break;
            case 0x102D: CollectCIFFWords(1, len); break;
            case 0x2007:
            case 0x2008: NoteCIFFJpegCandidate(); break;
            case 0x2800:
            case 0x2807:
            case 0x3000:
            case 0x3002:
            case 0x3003:
            case 0x3004:
            case 0x300A:
            case 0x300B:
                // A sub-heap lies inside its parent.
                if (data + len <= start + length)
                    ScanCIFFForPreview(data, len, depth + 1);
                break;
            default: break;
            }
            Seek(next);
        }
    }

    void LoadCIFFPreview()
    {
        if (!FParams.EXIFThumbnail)
            FParams.EXIFThumbnail = std::make_unique<TQXBitmap>();
        FParams.EXIFThumbnail->FreeImage(true);
        if (FBestPosition < 1)
            return;
        auto io = TVantrelIO::CreateFromBitmap(FParams.EXIFThumbnail.get());
        Seek(FBestPosition);
        try {
            io->LoadFromStreamJPEG(FStream);
        } catch (const plat::Exception&) {
            FParams.EXIFThumbnail->FreeImage(true);
        }
        if (io->Aborting())
            FParams.EXIFThumbnail->FreeImage(true);
    }

    // A little-endian directory image: the count, 12-byte SHORT entries, then each entry's words.
    void StoreCanonMakerNote()
    {
        TQXTagsHandler& note = FParams.EXIFMakerNote;
        note.Clear();
        plat::TMemoryStream& dir = note.DirectoryStream();
        const uint16_t n = uint16_t(FNotes.size());
        std::vector<uint8_t> image(2 + 12 * size_t(n));
        auto put16 = [&](size_t at, uint32_t v) {
            image[at] = uint8_t(v);
            image[at + 1] = uint8_t(v >> 8);
        };
        auto put32 = [&](size_t at, uint32_t v) {
            put16(at, v & 0xFFFF);
            put16(at + 2, v >> 16);
        };
        put16(0, n);
        uint32_t offset = 2 + 12 * uint32_t(n);
        for (size_t i = 0; i < n; ++i) {
            const size_t e = 2 + 12 * i;
            put16(e, FNotes[i].Tag);
            put16(e + 2, 3);
            put32(e + 4, FNotes[i].Count);
            put32(e + 8, offset);
            offset += FNotes[i].Count * 2;
        }
        dir.WriteBuffer(image.data(), int64_t(image.size()));
        for (TNoteEntry& entry : FNotes) {
            if (!entry.Data.empty())
                dir.WriteBuffer(entry.Data.data(), int64_t(entry.Data.size()));
            std::vector<uint8_t>().swap(entry.Data);
        }
        FNotes.clear();
        note.ReadEntries();
    }

    plat::TStream& FStream;
    TQXIOParams& FParams;
    const int64_t FSize;
    bool FBigEndian = false;
    int64_t FBestPosition = -1;
    int32_t FBestWidth = 0x7FFFFFFE;
    int32_t FBestHeight = 0x7FFFFFFE;
    std::vector<TNoteEntry> FNotes;
    int64_t FNoteBytes = 0;
    std::unordered_set<std::string> FVisited;
    int64_t FRecords = 0;
    std::unordered_set<int64_t> FCandidates;
};

}  // namespace

bool ReadCIFFPreviewAndInfo(plat::TStream& Stream, TQXIOParams& Params)
{
    uint8_t header[14] = {};
    const int64_t got = std::max<int64_t>(Stream.Read(header, 14), 0);
    if (got < 14)
        return false;
    const bool ii = header[0] == 'I' && header[1] == 'I';
    const bool mm = header[0] == 'M' && header[1] == 'M';
    if (!ii && !mm && std::memcmp(header + 6, "HEAPCCDR", 8) != 0)
        return false;
    uint32_t hlen;
    std::memcpy(&hlen, header + 2, 4);
    hlen = SwapDWord(hlen, mm);
    TCIFFWalk(Stream, Params).Run(mm, int64_t(hlen));
    return false;
}

}  // namespace imaging
