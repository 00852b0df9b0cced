/*
 * Holds the process-wide format registry and the I/O unit's start and stop.
 * BuildFileFormatRegistry fills the list from the built-in table, adding HD Photo when
 * IsWICAvailable reports true, with each entry marked internal and given placeholder procedures.
 * Lookups scan the list linearly in list order, so the first entry with an id or extension wins.
 * StartVantrelIOUnit installs the LZW and colour hooks, resets the engine switches and builds the
 * registry. StopVantrelIOUnit removes each plugin's formats and unloads its library, then frees
 * the registry and the plugin list; while the registry is absent every lookup answers null or 0.
 */
#include "imaging/io/vantrelio_registry.h"

#include "imaging/codecs/gif_lzw.h"
#include "imaging/codecs/hdphoto_codec.h"
#include "imaging/codecs/qxquantizer.h"
#include "imaging/codecs/tiff_lzw.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxfilebuffer.h"
#include "imaging/io/acquisition.h"
#include "imaging/io/color_conversion.h"
#include "imaging/io/vantrelio_url.h"
#include "imaging/vect/qxvect_unit.h"
#include "platform/sysutils.h"

#include <vector>

namespace imaging {

TGIFLZWDecompressProc GIFLZWDecompressHook = nullptr;
TGIFLZWCompressProc GIFLZWCompressHook = nullptr;
TTIFFLZWDecompressProc TIFFLZWDecompressHook = nullptr;
TTIFFLZWCompressProc TIFFLZWCompressHook = nullptr;
TQXColorConversionProc ColorConversionHook = nullptr;
// The start hook resets this to the same value.
int32_t MetafileMaxSize = 8000;
bool BufferedReadRelative = false;
plat::WideString DebugLogFileName;
bool AVIInitialised = false;
// Null outside start and stop; the stop hook walks it to remove each plugin's formats.
std::unique_ptr<std::vector<TQXIOPlugin>> IOPluginList;

namespace {

// Null before BuildFileFormatRegistry and after FreeFileFormatRegistry; every accessor below
// checks it first.
std::unique_ptr<std::vector<std::unique_ptr<TQXFileFormatInfo>>> FileFormatList;

// Built-in formats are loaded and saved by the component's own methods; these only mark what
// each format can do.
void PlaceholderRead(plat::TStream&, TQXBitmap&, TQXIOParams&, TQXProgressRec&, bool) {}
void PlaceholderWrite(plat::TStream&, TQXBitmap&, TQXIOParams&, TQXProgressRec&) {}
// Always false, so a built-in entry never claims a stream through its probe.
bool PlaceholderProbe(plat::TStream&, int32_t) { return false; }

// One row of the built-in table: pages is the options-page bit (0 for none), and canRead and
// canWrite choose between a placeholder procedure and null.
struct TBuiltInFormat {
    TQXFileType id;
    const char16_t* description;
    const char16_t* extensions;
    TQXOptionsPages pages;
    bool canRead;
    bool canWrite;
};

// Row order becomes list order, which settles ties in both lookups; ".raw" finds Camera RAW
// because Raw Bitmap's extension list is empty and matches nothing.
constexpr TBuiltInFormat kBuiltInFormats[] = {
    {qxftTIFF, u"TIFF Bitmap", u"TIF;TIFF;FAX;G3N;G3F;XIF", qxppTIFF, true, true},
    {qxftGIF, u"CompuServe Bitmap", u"GIF", qxppGIF, true, true},
    {qxftJPEG, u"JPEG Bitmap", u"JPG;JPEG;JPE;JIF", qxppJPEG, true, true},
    {qxftPCX, u"PaintBrush", u"PCX", qxppPCX, true, true},
    {qxftBMP, u"Windows Bitmap", u"BMP;DIB;RLE", qxppBMP, true, true},
    {qxftRawBitmap, u"Raw Bitmap", u"", 0, true, true},
    {qxftICO, u"Windows Icon", u"ICO", 0, true, true},
    {qxftCUR, u"Windows Cursor", u"CUR", 0, true, false},
    {qxftPNG, u"Portable Network Graphics", u"PNG", qxppPNG, true, true},
    {qxftDICOM, u"DICOM Bitmap", u"DCM;DIC;DICOM;V2", 0, true, false},
    {qxftWMF, u"Windows Metafile", u"WMF", 0, true, false},
    {qxftEMF, u"Enhanced Windows Metafile", u"EMF", 0, true, false},
    {qxftTGA, u"Targa Bitmap", u"TGA;TARGA;VDA;ICB;VST;PIX", qxppTGA, true, true},
    {qxftPXM, u"Portable Pixmap, GrayMap, BitMap", u"PXM;PPM;PGM;PBM", 0, true, true},
    {qxftWBMP, u"Wireless Bitmap", u"WBMP", 0, true, true},
    {qxftJP2, u"JPEG2000", u"JP2", qxppJPEG2000, true, true},
    {qxftJ2K, u"JPEG2000 Code Stream", u"J2K;JPC;J2C", qxppJPEG2000, true, true},
    {qxftPS, u"PostScript Level 2", u"PS;EPS", 0, false, true},
    {qxftPDF, u"Adobe PDF", u"PDF", 0, false, true},
    {qxftDCX, u"Multipage PCX", u"DCX", 0, true, true},
    {qxftRAW, u"Camera RAW", u"CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false},
    {qxftPSD, u"Photoshop PSD", u"PSD", 0, true, true},
    {qxftQXV, u"Vectorial objects", u"QXV", 0, true, true},
    {qxftLYR, u"Layers", u"LYR", 0, true, true},
    {qxftALL, u"Layers and objects", u"ALL", 0, true, true},
};
// Present only when the platform can decode it.
constexpr TBuiltInFormat kHDPhotoFormat = {qxftHDP, u"Microsoft HD Photo", u"WDP;HDP", 0, true, true};

// Requires FileFormatList to exist; only BuildFileFormatRegistry calls this, right after creating
// it.
void AppendBuiltIn(const TBuiltInFormat& row) {
    auto info = std::make_unique<TQXFileFormatInfo>();
    info->FileTypeId = row.id;
    info->Description = row.description;
    info->Extensions = row.extensions;
    info->OptionsPages = row.pages;
    info->ReadProc = row.canRead ? &PlaceholderRead : nullptr;
    info->WriteProc = row.canWrite ? &PlaceholderWrite : nullptr;
    info->ProbeProc = &PlaceholderProbe;
    info->IsInternal = true;
    FileFormatList->push_back(std::move(info));
}

// The index-th ";"-separated piece of the list; empty past the end.
plat::WideString ExtensionAt(const plat::WideString& list, int32_t index) {
    if (index < 0)
        return {};
    size_t start = 0;
    // Skips index separators: for "TIF;TIFF;FAX", index 1 returns "TIFF", index 2 runs from the
    // last ";" to the end, and index 3 finds no third ";" and returns empty.
    for (int32_t i = 0; i < index; ++i) {
        const size_t sep = list.find(u';', start);
        if (sep == plat::WideString::npos)
            return {};
        start = sep + 1;
    }
    const size_t end = list.find(u';', start);
    return list.substr(start, end == plat::WideString::npos ? plat::WideString::npos : end - start);
}

}  // namespace

TQXFileFormatInfo* FindFileFormatById(TQXFileType id) {
    if (!FileFormatList)
        return nullptr;
    for (const auto& info : *FileFormatList)
        if (info->FileTypeId == id)
            return info.get();
    return nullptr;
}

TQXFileFormatInfo* FindFileFormatByExtension(const plat::WideString& ext) {
    if (!FileFormatList)
        return nullptr;
    // Both sides are lower-cased, so "PNG", "png" and ".Png" all find the same entry.
    plat::WideString wanted = plat::LowerCase(ext);
    // Only one dot is removed: "..png" becomes ".png" and matches nothing.
    if (!wanted.empty() && wanted[0] == u'.')
        wanted.erase(0, 1);
    if (wanted.empty())
        return nullptr;
    for (const auto& info : *FileFormatList) {
        const plat::WideString list = plat::LowerCase(info->Extensions);
        size_t start = 0;
        // "<=" lets the empty piece after a trailing ";" (or an empty list) be compared too; it
        // cannot equal the non-empty wanted.
        while (start <= list.size()) {
            size_t end = list.find(u';', start);
            if (end == plat::WideString::npos)
                end = list.size();
            // Equal only when the whole piece matches, so "tif" does not find the "TIFF" piece.
            if (list.compare(start, end - start, wanted) == 0)
                return info.get();
            start = end + 1;
        }
    }
    return nullptr;
}

int32_t GetFileExtensionCount(TQXFileType id) {
    int32_t count = 0;
    // Stops at the first empty piece, so "A;;B" counts 1; each step rescans the registry and the
    // list.
    while (!GetFileExtension(id, count).empty())
        ++count;
    return count;
}

plat::WideString GetFileExtension(TQXFileType id, int32_t index) {
    const TQXFileFormatInfo* info = FindFileFormatById(id);
    return info != nullptr ? ExtensionAt(info->Extensions, index) : plat::WideString{};
}

// Nothing is added when either is null; the info is then destroyed on return. A duplicate id goes
// after the existing entry, so FindFileFormatById keeps returning the earlier one.
void AddFileFormat(std::unique_ptr<TQXFileFormatInfo> info) {
    if (FileFormatList && info)
        FileFormatList->push_back(std::move(info));
}

// Stops after the first match, so each duplicate needs its own call; erasing destroys the entry,
// and pointers to it from the lookups no longer hold.
void RemoveFileFormat(TQXFileType id) {
    if (!FileFormatList)
        return;
    for (auto it = FileFormatList->begin(); it != FileFormatList->end(); ++it) {
        if ((*it)->FileTypeId == id) {
            FileFormatList->erase(it);
            return;
        }
    }
}

int32_t FileFormatCount() {
    return FileFormatList ? static_cast<int32_t>(FileFormatList->size()) : 0;
}

TQXFileFormatInfo* FileFormatAt(int32_t index) {
    // Also covers a missing registry, since FileFormatCount is then 0.
    if (index < 0 || index >= FileFormatCount())
        return nullptr;
    return (*FileFormatList)[static_cast<size_t>(index)].get();
}

void BuildFileFormatRegistry() {
    // Replaces any earlier list whole, dropping formats added to it.
    FileFormatList = std::make_unique<std::vector<std::unique_ptr<TQXFileFormatInfo>>>();
    for (const TBuiltInFormat& row : kBuiltInFormats)
        AppendBuiltIn(row);
    if (IsWICAvailable())
        AppendBuiltIn(kHDPhotoFormat);
}

void FreeFileFormatRegistry() {
    FileFormatList.reset();
}

void StartVantrelIOUnit() {
    UseRuntimeFileExists = false;
    GIFLZWDecompressHook = &GIFLZWDecode;
    GIFLZWCompressHook = &GIFLZWEncode;
    TIFFLZWDecompressHook = &TIFFLZWDecode;
    TIFFLZWCompressHook = &TIFFLZWEncode;
    BuildFileFormatRegistry();
    AVIInitialised = false;
    // A log left open by an earlier run is closed before its name is cleared.
    if (!DebugLogFileName.empty())
        CloseDebugLog();
    DebugLogFileName.clear();
    DefaultTempFolder.clear();  // temporary files go to the system's folder
    BindWinInet();
    ColorConversionHook = &ConvertColorFormat;
    EmbeddedICCEnabled = false;
    // A fresh, empty plugin list; any earlier one is freed by this assignment.
    IOPluginList = std::make_unique<std::vector<TQXIOPlugin>>();
    QuantizerMethod = -1;
    NeuQuantQuality = -1;
    BufferedReadRelative = false;
    ColorManagementEnabled = true;
    MetafileMaxSize = 8000;
}

void StopVantrelIOUnit() {
    if (IOPluginList) {
        // Each plugin's entries leave the registry before its module is freed; an id that a
        // built-in also has removes the first match in list order, which is the built-in.
        for (const TQXIOPlugin& plugin : *IOPluginList) {
            for (TQXFileType id : plugin.FileTypes)
                RemoveFileFormat(id);
            if (plugin.Module != nullptr)
                plat::FreeLibrary(plugin.Module);
        }
    }
    // The registry goes only after plugin removal, which needs it to search.
    FreeFileFormatRegistry();
    AVIInitialised = false;
    UnbindWinInet();
    if (!DebugLogFileName.empty())
        CloseDebugLog();
    DebugLogFileName.clear();
    IOPluginList.reset();
}

}  // namespace imaging
