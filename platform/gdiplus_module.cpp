// Start-up of the GDI+-shaped engine and the module layer that binds it by name.
#include "platform/gdiplus_internal.h"
#include "platform/icm.h"
#include "platform/modules.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace plat {

// ---- start-up ----

namespace {

// Start-ups come from any thread (image decoders run on worker threads too).
std::mutex gTokenLock;
// Tokens handed out by GdiplusStartup and not yet shut down; Started() is true while any remain,
// so every start-up needs its own shutdown before the engine counts as stopped.
std::set<uintptr_t> gTokens;
// Both counters are pre-incremented, so the first start-up token is 0x1001 and the first hook
// token 0x2001.
uintptr_t gNextToken = 0x1000;
uintptr_t gNextHookToken = 0x2000;

// Reached by callers through the GdiplusStartupOutput record. It fills *token with a fresh hook
// token under the same lock as start-up, but never adds it to gTokens, so a hook alone does not
// make Started() true.
GpStatus NotificationHook(uintptr_t* token)
{
    if (!token)
        return GpStatus::InvalidParameter;
    std::lock_guard<std::mutex> lock(gTokenLock);
    *token = ++gNextHookToken;
    return GpStatus::Ok;
}

// Accepts any token and does nothing with it.
void NotificationUnhook(uintptr_t) {}

}  // namespace

namespace gdip {
// Object creators in the engine, such as Make, check this first and answer GdiplusNotInitialized
// once every token has been shut down.
bool Started()
{
    std::lock_guard<std::mutex> lock(gTokenLock);
    return !gTokens.empty();
}
}  // namespace gdip

// GdiplusStartup: version 1 only. With the background thread suppressed the caller must take
// the notification hook and unhook from the output record (they are always filled here).
GpStatus GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    // These checks run before the lock is taken and before a token is issued, so a rejected call
    // leaves *token and the token set untouched.
    if (!token || !input)
        return GpStatus::InvalidParameter;
    if (input->GdiplusVersion != 1)
        return GpStatus::UnsupportedGdiplusVersion;
    if (input->SuppressBackgroundThread && !output)
        return GpStatus::InvalidParameter;
    // The hook pair is written whenever an output record is given, not only when the background
    // thread is suppressed.
    if (output) {
        output->NotificationHook = NotificationHook;
        output->NotificationUnhook = NotificationUnhook;
    }
    std::lock_guard<std::mutex> lock(gTokenLock);
    *token = ++gNextToken;
    gTokens.insert(*token);
    return GpStatus::Ok;
}

// GdiplusShutdown: ends the start-up of that token; an unknown token is ignored.
void GdiplusShutdown(uintptr_t token)
{
    // Erasing an absent token is a no-op, so shutting down twice or with a made-up value changes
    // nothing.
    std::lock_guard<std::mutex> lock(gTokenLock);
    gTokens.erase(token);
}

// ---- module layer ----

struct TModule {
    // Successful LoadLibraryW calls minus successful FreeLibrary calls; GetProcAddress answers
    // only while this is above zero.
    int Loads = 0;
};

namespace {

// The address of each object is the HMODULE handed out, so every load of one name returns the same
// pointer and handles are told apart by identity.
TModule gGdiPlus;
TModule gMscms;
// Cleared through the setters at the end of the file, either one makes LoadLibraryW return null
// for its name.
bool gAvailable = true;
bool gMscmsAvailable = true;
// Name of one mscms entry that GetProcAddress reports as absent; an empty string hides nothing.
std::string gMscmsHidden;
// When set, a bare gdiplus.dll with no folder is refused, so only a path into the program's own
// folder loads it.
bool gBesideProgramOnly = false;
std::string gHidden;
// Holds the last mode given to SetErrorMode, which hands back the one before it.
uint32_t gErrorMode = 0;

struct Entry {
    const char* Name;
    FARPROC Proc;
};

// Stringizing makes each table name the exact function identifier, so lookups are case-sensitive
// and must match it character for character.
#define GP_ENTRY(name) {#name, reinterpret_cast<FARPROC>(&name)}
// GetProcAddress searches this from front to back with strcmp; a name not listed gets null.
const Entry kEntries[] = {
    GP_ENTRY(GdiplusStartup),
    GP_ENTRY(GdiplusShutdown),
    GP_ENTRY(GdipCreateFromHDC),
    GP_ENTRY(GdipGetDC),
    GP_ENTRY(GdipReleaseDC),
    GP_ENTRY(GdipCreateBitmapFromGdiDib),
    GP_ENTRY(GdipCreateBitmapFromHBITMAP),
    GP_ENTRY(GdipRecordMetafileStream),
    GP_ENTRY(GdipRecordMetafileFileName),
    GP_ENTRY(GdipGetImageGraphicsContext),
    GP_ENTRY(GdipDeleteGraphics),
    GP_ENTRY(GdipFlush),
    GP_ENTRY(GdipSetSmoothingMode),
    GP_ENTRY(GdipGetSmoothingMode),
    GP_ENTRY(GdipSetInterpolationMode),
    GP_ENTRY(GdipGetInterpolationMode),
    GP_ENTRY(GdipSetPixelOffsetMode),
    GP_ENTRY(GdipGetPixelOffsetMode),
    GP_ENTRY(GdipSetCompositingMode),
    GP_ENTRY(GdipSetCompositingQuality),
    GP_ENTRY(GdipSetPageUnit),
    GP_ENTRY(GdipGetPageUnit),
    GP_ENTRY(GdipGraphicsClear),
    GP_ENTRY(GdipSetWorldTransform),
    GP_ENTRY(GdipGetWorldTransform),
    GP_ENTRY(GdipResetWorldTransform),
    GP_ENTRY(GdipRotateWorldTransform),
    GP_ENTRY(GdipTranslateWorldTransform),
    GP_ENTRY(GdipScaleWorldTransform),
    GP_ENTRY(GdipSetClipPath),
    GP_ENTRY(GdipSetClipRegion),
    GP_ENTRY(GdipSetClipRect),
    GP_ENTRY(GdipResetClip),
    GP_ENTRY(GdipGetClip),
    GP_ENTRY(GdipGetVisibleClipBounds),
    GP_ENTRY(GdipDrawLine),
    GP_ENTRY(GdipDrawLinesI),
    GP_ENTRY(GdipDrawRectangle),
    GP_ENTRY(GdipFillRectangle),
    GP_ENTRY(GdipDrawEllipse),
    GP_ENTRY(GdipFillEllipse),
    GP_ENTRY(GdipDrawPolygonI),
    GP_ENTRY(GdipFillPolygonI),
    GP_ENTRY(GdipDrawArc),
    GP_ENTRY(GdipDrawPath),
    GP_ENTRY(GdipFillPath),
    GP_ENTRY(GdipDrawImageI),
    GP_ENTRY(GdipDrawImageRect),
    GP_ENTRY(GdipDrawImageRectI),
    GP_ENTRY(GdipDrawImagePoints),
    GP_ENTRY(GdipDrawImagePointRectI),
    GP_ENTRY(GdipDrawImagePointsRect),
    GP_ENTRY(GdipCreatePen1),
    GP_ENTRY(GdipDeletePen),
    GP_ENTRY(GdipSetPenWidth),
    GP_ENTRY(GdipGetPenWidth),
    GP_ENTRY(GdipSetPenColor),
    GP_ENTRY(GdipGetPenColor),
    GP_ENTRY(GdipSetPenDashStyle),
    GP_ENTRY(GdipGetPenDashStyle),
    GP_ENTRY(GdipSetPenDashArray),
    GP_ENTRY(GdipSetPenDashOffset),
    GP_ENTRY(GdipSetPenLineJoin),
    GP_ENTRY(GdipGetPenLineJoin),
    GP_ENTRY(GdipSetPenStartCap),
    GP_ENTRY(GdipSetPenEndCap),
    GP_ENTRY(GdipSetPenDashCap197819),
    GP_ENTRY(GdipSetPenMiterLimit),
    GP_ENTRY(GdipCreateSolidFill),
    GP_ENTRY(GdipCreateHatchBrush),
    GP_ENTRY(GdipCreateLineBrush),
    GP_ENTRY(GdipSetLinePresetBlend),
    GP_ENTRY(GdipSetLineTransform),
    GP_ENTRY(GdipCreateTexture2),
    GP_ENTRY(GdipSetTextureTransform),
    GP_ENTRY(GdipScaleTextureTransform),
    GP_ENTRY(GdipDeleteBrush),
    GP_ENTRY(GdipCreatePath),
    GP_ENTRY(GdipDeletePath),
    GP_ENTRY(GdipSetPathFillMode),
    GP_ENTRY(GdipGetPathFillMode),
    GP_ENTRY(GdipStartPathFigure),
    GP_ENTRY(GdipClosePathFigure),
    GP_ENTRY(GdipAddPathLine),
    GP_ENTRY(GdipAddPathBezier),
    GP_ENTRY(GdipAddPathArc),
    GP_ENTRY(GdipGetPointCount),
    GP_ENTRY(GdipGetPathTypes),
    GP_ENTRY(GdipGetPathPoints),
    GP_ENTRY(GdipCreateRegion),
    GP_ENTRY(GdipCreateRegionRect),
    GP_ENTRY(GdipCreateRegionPath),
    GP_ENTRY(GdipDeleteRegion),
    GP_ENTRY(GdipIsInfiniteRegion),
    GP_ENTRY(GdipIsVisibleRegionPoint),
    GP_ENTRY(GdipGetRegionBounds),
    GP_ENTRY(GdipCreateMatrix),
    GP_ENTRY(GdipCreateMatrix2),
    GP_ENTRY(GdipDeleteMatrix),
    GP_ENTRY(GdipInvertMatrix),
    GP_ENTRY(GdipGetMatrixElements),
    GP_ENTRY(GdipMultiplyMatrix),
    GP_ENTRY(GdipLoadImageFromStream),
    GP_ENTRY(GdipLoadImageFromStreamICM),
    GP_ENTRY(GdipLoadImageFromFile),
    GP_ENTRY(GdipSaveImageToStream),
    GP_ENTRY(GdipSaveImageToFile),
    GP_ENTRY(GdipDisposeImage),
    GP_ENTRY(GdipCloneImage),
    GP_ENTRY(GdipGetImageType),
    GP_ENTRY(GdipGetImageRawFormat),
    GP_ENTRY(GdipGetImageWidth),
    GP_ENTRY(GdipGetImageHeight),
    GP_ENTRY(GdipGetImageDimension),
    GP_ENTRY(GdipGetImageHorizontalResolution),
    GP_ENTRY(GdipGetImageVerticalResolution),
    GP_ENTRY(GdipGetImagePixelFormat),
    GP_ENTRY(GdipGetImagePaletteSize),
    GP_ENTRY(GdipGetImagePaletteEntries),
    GP_ENTRY(GdipSetImagePalette),
    GP_ENTRY(GdipImageGetFrameDimensionsCount),
    GP_ENTRY(GdipImageGetFrameDimensionsList),
    GP_ENTRY(GdipImageGetFrameCount),
    GP_ENTRY(GdipImageSelectActiveFrame),
    GP_ENTRY(GdipGetPropertyCount),
    GP_ENTRY(GdipGetPropertyItemSize),
    GP_ENTRY(GdipGetPropertyItem),
    GP_ENTRY(GdipSetPropertyItem),
    GP_ENTRY(GdipGetPropertySize),
    GP_ENTRY(GdipGetAllPropertyItems),
    GP_ENTRY(GdipCreateBitmapFromScan0),
    GP_ENTRY(GdipCreateBitmapFromGraphics),
    GP_ENTRY(GdipBitmapSetResolution),
    GP_ENTRY(GdipBitmapGetPixel),
    GP_ENTRY(GdipBitmapSetPixel),
    GP_ENTRY(GdipGetImageEncodersSize),
    GP_ENTRY(GdipGetImageEncoders),
    GP_ENTRY(GdipGetImageDecodersSize),
    GP_ENTRY(GdipGetImageDecoders),
    GP_ENTRY(GdipGetEncoderParameterListSize),
    GP_ENTRY(GdipGetEncoderParameterList),
    GP_ENTRY(GdipCreateImageAttributes),
    GP_ENTRY(GdipDisposeImageAttributes),
    GP_ENTRY(GdipSetImageAttributesColorKeys),
    GP_ENTRY(GdipSetImageAttributesColorMatrix),
};
#undef GP_ENTRY

// "mscms.dll": the colour-management functions of icm.h.
#define ICM_ENTRY(name) {#name, reinterpret_cast<FARPROC>(&name)}
// Reached through the same lookup, but only with the handle returned for mscms.dll.
const Entry kMscmsEntries[] = {
    ICM_ENTRY(OpenColorProfileA),
    ICM_ENTRY(CloseColorProfile),
    ICM_ENTRY(CreateMultiProfileTransform),
    ICM_ENTRY(DeleteColorTransform),
    ICM_ENTRY(TranslateColors),
};
#undef ICM_ENTRY

// Reads the executable path from /proc/self/exe. readlink adds no terminator, so its byte count n
// is passed on. A failed read gives an empty string, and a longer path is cut at 4095 bytes.
std::u16string ProgramPath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // Decoded from UTF-8 into UTF-16 through Qt.
    return QString::fromUtf8(buf, n).toStdU16String();
}

// Backslashes become forward slashes, so a Windows-style path splits at the same place:
// C:\app\gdiplus.dll gives folder C:/app/ and name gdiplus.dll.
std::u16string Normalized(std::u16string s)
{
    for (auto& c : s)
        if (c == u'\\')
            c = u'/';
    return s;
}

// Folds only ASCII A to Z, which is all the comparisons with the two fixed module names need.
std::u16string Lower(std::u16string s)
{
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return s;
}

}  // namespace

HMODULE LoadLibraryW(const char16_t* fileName)
{
    if (!fileName)
        return nullptr;
    const std::u16string path = Normalized(fileName);
    const size_t slash = path.rfind(u'/');
    // The folder keeps its trailing slash so it can be compared directly with the program's
    // folder, which is cut the same way.
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // mscms.dll is matched by name alone; any folder in front of it is ignored.
    if (Lower(name) == u"mscms.dll") {
        if (!gMscmsAvailable)
            return nullptr;
        ++gMscms.Loads;
        return &gMscms;
    }
    if (Lower(name) != u"gdiplus.dll" || !gAvailable)
        return nullptr;
    // A bare name passes unless gBesideProgramOnly is set. A folder must equal the program's
    // folder exactly: with the program at /opt/app/run, /opt/app/gdiplus.dll loads, but
    // /opt/app/lib/gdiplus.dll and /OPT/app/gdiplus.dll do not, because this comparison is
    // case-sensitive.
    if (folder.empty()) {
        if (gBesideProgramOnly)
            return nullptr;
    } else {
        const std::u16string program = ProgramPath();
        const size_t ps = program.rfind(u'/');
        // If the program path cannot be read it has no slash, and every load that names a folder
        // is then refused.
        if (ps == std::u16string::npos || program.substr(0, ps + 1) != folder)
            return nullptr;
    }
    ++gGdiPlus.Loads;
    return &gGdiPlus;
}

FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    // A handle whose load count has fallen to zero is treated like an unknown one, so lookups
    // after the last FreeLibrary fail.
    if (module == &gMscms && gMscms.Loads > 0 && procName) {
        if (!gMscmsHidden.empty() && gMscmsHidden == procName)
            return nullptr;
        for (const Entry& e : kMscmsEntries)
            if (std::strcmp(e.Name, procName) == 0)
                return e.Proc;
        return nullptr;
    }
    if (module != &gGdiPlus || gGdiPlus.Loads <= 0 || !procName)
        return nullptr;
    // The hidden name is checked before the table, so a hidden entry gives null even though the
    // table lists it.
    if (!gHidden.empty() && gHidden == procName)
        return nullptr;
    for (const Entry& e : kEntries)
        if (std::strcmp(e.Name, procName) == 0)
            return e.Proc;
    return nullptr;
}

// Returns false, and changes no count, for a null or unknown handle or for one already freed as
// many times as it was loaded.
bool FreeLibrary(HMODULE module)
{
    if (module == &gMscms && gMscms.Loads > 0) {
        --gMscms.Loads;
        return true;
    }
    if (module != &gGdiPlus || gGdiPlus.Loads <= 0)
        return false;
    --gGdiPlus.Loads;
    return true;
}

uint32_t GetModuleFileNameW(HMODULE module, char16_t* buffer, uint32_t size)
{
    // Answers only for the null module, meaning the running program.
    if (module != nullptr || !buffer || size == 0)
        return 0;
    const std::u16string path = ProgramPath();
    // Copies at most size - 1 characters and always terminates. With size 5 and a 12-character
    // path it writes four characters plus the terminator and returns 4; a failed path read returns
    // 0.
    const size_t n = std::min<size_t>(path.size(), size - 1);
    std::copy(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

uint32_t SetErrorMode(uint32_t mode)
{
    const uint32_t old = gErrorMode;
    gErrorMode = mode;
    return old;
}

void SetGdiPlusAvailable(bool available) { gAvailable = available; }
void SetGdiPlusBesideProgramOnly(bool besideProgramOnly) { gBesideProgramOnly = besideProgramOnly; }
// A null name clears the hidden entry. Only one name is hidden at a time, and each call replaces
// the last.
void HideGdiPlusEntry(const char* name) { gHidden = name ? name : ""; }
// Lets callers check that every LoadLibraryW was matched by a FreeLibrary.
int GdiPlusLoadCount() { return gGdiPlus.Loads; }
void SetMscmsAvailable(bool available) { gMscmsAvailable = available; }
void HideMscmsEntry(const char* name) { gMscmsHidden = name ? name : ""; }
int MscmsLoadCount() { return gMscms.Loads; }

}  // namespace plat
