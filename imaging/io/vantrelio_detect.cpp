#include "imaging/io/vantrelio_detect.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/codecs/dicom_codec.h"
#include "imaging/codecs/ico_codec.h"
#include "imaging/codecs/jpeg2000_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/metafile_probe.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/tga_codec.h"
#include "imaging/codecs/pcx_codec.h"
#include "imaging/codecs/pnm_codec.h"
#include "imaging/codecs/psd_codec.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/vect/qxvect_unit.h"
#include "imaging/codecs/camera_raw.h"
#include "imaging/views/qxlayer.h"
#include "platform/streams.h"

#include <array>
#include <cstring>
#include <string_view>

namespace imaging {

namespace {

// Puts the stream back where it was when the guard goes, whatever happened in between.
class TPositionGuard {
public:
    explicit TPositionGuard(plat::TStream& stream) : FStream(stream), FPosition(stream.Position()) {}
    ~TPositionGuard() {
        try {
            FStream.Seek(FPosition, plat::soBeginning);
        } catch (...) {
        }
    }
    TPositionGuard(const TPositionGuard&) = delete;
    TPositionGuard& operator=(const TPositionGuard&) = delete;
    int64_t Position() const { return FPosition; }

private:
    plat::TStream& FStream;
    int64_t FPosition;
};

// Up to `count` bytes from `start` into a zeroed buffer (a short stream leaves zeros), then back
// to `start`.
template <size_t N>
std::array<uint8_t, N> ReadHead(plat::TStream& stream, int64_t start) {
    std::array<uint8_t, N> bytes{};
    stream.Seek(start, plat::soBeginning);
    stream.Read(bytes.data(), static_cast<int64_t>(N));
    stream.Seek(start, plat::soBeginning);
    return bytes;
}

// The text of the first `count` bytes up to the first zero: how the component's own stream
// headers ("JFIF", "PCX2", "TIFF") are tagged.
std::string_view Tag(const uint8_t* bytes, size_t count) {
    const char* text = reinterpret_cast<const char*>(bytes);
    const void* zero = std::memchr(text, 0, count);
    return {text, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : count};
}

// The fixed series; the guard around it puts the position back.
TQXFileType RunTests(plat::TStream& stream, int64_t start, int64_t size, TQXFileType& found) {
    // The component's 12-byte stream headers and the plain signatures.
    if (size > 12 && Tag(ReadHead<12>(stream, start).data(), 5) == "JFIF")
        return found = qxftJPEG;
    if (size > 13) {
        const auto head = ReadHead<13>(stream, start);
        if (head[0] == 'G' && head[1] == 'I' && head[2] == 'F')
            return found = qxftGIF;
    }
    if (size > 12 && Tag(ReadHead<12>(stream, start).data(), 5) == "PCX2")
        return found = qxftPCX;
    if (size > 4 && Tag(ReadHead<4>(stream, start).data(), 4) == "PCX")
        return found = qxftPCX;
    if (size > 14) {
        const auto head = ReadHead<14>(stream, start);
        if ((head[0] | head[1] << 8) == 0x4D42)
            return found = qxftBMP;
    }
    if (size > 128) {
        // A PCX file header: manufacturer 10, version 0..5.
        const auto head = ReadHead<128>(stream, start);
        if (head[0] == 10 && head[1] <= 5)
            return found = qxftPCX;
    }
    if (size > 12 && Tag(ReadHead<12>(stream, start).data(), 5) == "TIFF")
        return found = qxftTIFF;

    // The codecs' probes, each reading from the start and putting the position back itself.
    struct TProbe {
        bool (*probe)(plat::TStream&);
        TQXFileType result;
    };
    if (IsHDPStream(stream))
        return found = qxftHDP;
    stream.Seek(start, plat::soBeginning);
    if (IsTIFFStream(stream) && !IsCameraRAWTIFFStream(stream))
        return found = qxftTIFF;
    stream.Seek(start, plat::soBeginning);
    if (size > 8 && IsPNGStream(stream))
        return found = qxftPNG;
    static constexpr TProbe kProbes[] = {
        {&IsDICOMStream, qxftDICOM}, {&IsICOStream, qxftICO},         {&IsCURStream, qxftCUR},
        {&IsTGAStream, qxftTGA},     {&IsPXMStream, qxftPXM},         {&IsJP2Stream, qxftJP2},
        {&IsJ2KStream, qxftJ2K},     {&IsAVIStream, qxftAVI},         {&IsDCXStream, qxftDCX},
        {&IsWMFStream, qxftWMF},     {&IsEMFStream, qxftEMF},         {&IsPSDStream, qxftPSD},
        {&IsVectObjectsStream, qxftQXV}, {&IsLayersStream, qxftLYR}, {&IsLayersAndObjectsStream, qxftALL},
    };
    for (const TProbe& p : kProbes) {
        stream.Seek(start, plat::soBeginning);
        if (p.probe(stream))
            return found = p.result;
    }
    stream.Seek(start, plat::soBeginning);
    if (FindJPEGStart(stream, true) >= 0)
        return found = qxftJPEG;

    // Formats added from outside; the built-in entries' placeholder probes never answer.
    for (int32_t i = 0; i < FileFormatCount(); ++i) {
        const TQXFileFormatInfo* info = FileFormatAt(i);
        if (info == nullptr || info->ProbeProc == nullptr)
            continue;
        stream.Seek(start, plat::soBeginning);
        if (info->ProbeProc(stream, info->FileTypeId))
            return found = info->FileTypeId;
    }
    stream.Seek(start, plat::soBeginning);
    if (IsCameraRAWStream(stream))
        return found = qxftRAW;
    return found;
}

}  // namespace

bool IsAVIStream(plat::TStream& stream) {
    TPositionGuard guard(stream);
    uint8_t riff[4] = {};
    uint8_t avi[4] = {};
    if (stream.Read(riff, 4) != 4)
        return false;
    stream.Seek(4, plat::soCurrent);
    if (stream.Read(avi, 4) != 4)
        return false;
    return std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(avi, "AVI ", 4) == 0;
}

TQXFileType DetectStreamFormat(plat::TStream& stream) {
    TQXFileType found = qxftUnknown;
    try {
        TPositionGuard guard(stream);
        // The whole size in 64 bits: streams beyond 4 GiB take the header tests too.
        const int64_t size = stream.Size();
        RunTests(stream, guard.Position(), size, found);
    } catch (...) {
        // A failing read or probe ends the series with what was found so far.
    }
    return found;
}

TQXFileType FindFileFormat(const plat::WideString& fileName, bool verifyExtension) {
    TQXFileType result = qxftUnknown;
    if (fileName.empty() || !WideFileExists(fileName))
        return qxftUnknown;
    try {
        plat::TFileStream file(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        result = DetectStreamFormat(file);
    } catch (...) {
        // An unreadable file is no match.
    }

    const TQXFileFormatInfo* entry = FindFileFormatByExtension(GetFileExtLowerW(fileName, false));
    // Camera raw files are TIFF inside; the extension tells them apart.
    if (entry != nullptr && entry->FileTypeId == qxftRAW && result == qxftTIFF)
        result = qxftRAW;
    // An outside format knows its files better than the built-in tests.
    if (entry != nullptr && !entry->IsInternal)
        return entry->FileTypeId;
    if (verifyExtension && result != qxftUnknown) {
        if (entry == nullptr)
            result = qxftUnknown;
        else if (result == qxftICO || result == qxftCUR)
            result = entry->FileTypeId;  // one layout; the extension decides
        else if (entry->FileTypeId != result)
            result = qxftUnknown;
    }
    return result;
}

}  // namespace imaging
