/*
 * Loads the GDI+ library at run time, binds its entry points by name into the global PDFGdiPlus
 * table and records the outcome in GdiPlusStatus. LoadPDFGdiPlus always unloads first, then loads,
 * then binds. UnloadPDFGdiPlus frees the module, resets the table and the status, and runs once
 * more at program end through a static finalizer. FindEncoderClsid and SelectImagePage call only
 * through that table and check their slots first, because a name that failed to bind leaves its
 * slot empty. TImageBytesStreamAdapter wraps a stream with soReference and hands out copied byte
 * ranges as blocks that it keeps until they are unlocked.
 */
#include "pdf/images/gdiplus.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace pdf {

// 0 when nothing is loaded, 1 when the library failed to load, 3 after a load whose names all
// bound, and 2 when Bind found at least one name missing after LoadPDFGdiPlus had set 3.
int GdiPlusStatus = 0;
// Reset to TPDFGdiPlusEntries() by UnloadPDFGdiPlus, so after an unload or a failed load no slot
// keeps a pointer into a freed module.
TPDFGdiPlusEntries PDFGdiPlus;

// Lists the entry names in the same order as BindGdiPlusEntry binds them.
const char* const PDFGdiPlusEntryNames[90] = {
    "GdiplusStartup",
    "GdiplusShutdown",
    "GdipCreateFromHDC",
    "GdipDeleteGraphics",
    "GdipCreatePath",
    "GdipDeletePath",
    "GdipAddPathLine",
    "GdipFillPath",
    "GdipCreateSolidFill",
    "GdipDeleteBrush",
    "GdipSetSmoothingMode",
    "GdipSetPixelOffsetMode",
    "GdipAddPathBezier",
    "GdipClosePathFigure",
    "GdipCreatePen1",
    "GdipDeletePen",
    "GdipDrawPath",
    "GdipLoadImageFromStream",
    "GdipSaveImageToStream",
    "GdipDisposeImage",
    "GdipDrawImageRect",
    "GdipSetPathFillMode",
    "GdipGetPointCount",
    "GdipDrawImagePoints",
    "GdipSetClipPath",
    "GdipCreateRegion",
    "GdipGetClip",
    "GdipDeleteRegion",
    "GdipSetClipRegion",
    "GdipSetPageUnit",
    "GdipStartPathFigure",
    "GdipSetPenDashArray",
    "GdipSetPenDashOffset",
    "GdipSetPenLineJoin",
    "GdipSetPenStartCap",
    "GdipSetPenEndCap",
    "GdipSetInterpolationMode",
    "GdipDrawImagePointsRect",
    "GdipSetImageAttributesColorKeys",
    "GdipCreateImageAttributes",
    "GdipDisposeImageAttributes",
    "GdipGetImageDimension",
    "GdipGetImageHorizontalResolution",
    "GdipGetImageVerticalResolution",
    "GdipGetImageEncodersSize",
    "GdipGetImageEncoders",
    "GdipRecordMetafileFileName",
    "GdipRecordMetafileStream",
    "GdipGetImageGraphicsContext",
    "GdipLoadImageFromStreamICM",
    "GdipSetPenMiterLimit",
    "GdipDrawImageI",
    "GdipDrawImageRectI",
    "GdipDrawImagePointRectI",
    "GdipGetImageWidth",
    "GdipGetImageHeight",
    "GdipSetCompositingMode",
    "GdipSetCompositingQuality",
    "GdipSaveImageToFile",
    "GdipLoadImageFromFile",
    "GdipGetImagePixelFormat",
    "GdipCreateBitmapFromGraphics",
    "GdipCreateBitmapFromScan0",
    "GdipGraphicsClear",
    "GdipCreateBitmapFromGdiDib",
    "GdipCreateBitmapFromHBITMAP",
    "GdipGetPropertyItem",
    "GdipSetPropertyItem",
    "GdipGetEncoderParameterListSize",
    "GdipGetEncoderParameterList",
    "GdipBitmapSetResolution",
    "GdipGetPropertyCount",
    "GdipGetAllPropertyItems",
    "GdipBitmapSetResolution",
    "GdipSetPenDashCap197819",
    "GdipImageGetFrameDimensionsCount",
    "GdipImageGetFrameDimensionsList",
    "GdipImageGetFrameCount",
    "GdipImageSelectActiveFrame",
    "GdipSetImageAttributesColorMatrix",
    "GdipCreateLineBrush",
    "GdipSetLinePresetBlend",
    "GdipCreateMatrix2",
    "GdipInvertMatrix",
    "GdipSetLineTransform",
    "GdipGetVisibleClipBounds",
    "GdipCreateTexture2",
    "GdipSetTextureTransform",
    "GdipSetTextureTransform",
    "GdipScaleTextureTransform",
};

namespace {

// Handle of the loaded library, or null; in this file only LoadPDFGdiPlus and UnloadPDFGdiPlus
// write it.
plat::HMODULE gModule = nullptr;

// F is deduced from the slot field, so each lookup result is cast to that slot's own pointer type.
// The slot is assigned even when the lookup fails, and status 2 is only set here, never cleared,
// so one missing name is enough to leave 2.
template <class F>
void Bind(plat::HMODULE module, const char* name, F& slot)
{
    const plat::FARPROC proc = plat::GetProcAddress(module, name);
    if (!proc)
        GdiPlusStatus = 2;
    slot = reinterpret_cast<F>(proc);
}

// Binds the names in their order; a missing one sets status 2 and binding goes on.
void BindGdiPlusEntry(plat::HMODULE module)
{
    Bind(module, "GdiplusStartup", PDFGdiPlus.GdiplusStartup);
    Bind(module, "GdiplusShutdown", PDFGdiPlus.GdiplusShutdown);
    Bind(module, "GdipCreateFromHDC", PDFGdiPlus.GdipCreateFromHDC);
    Bind(module, "GdipDeleteGraphics", PDFGdiPlus.GdipDeleteGraphics);
    Bind(module, "GdipCreatePath", PDFGdiPlus.GdipCreatePath);
    Bind(module, "GdipDeletePath", PDFGdiPlus.GdipDeletePath);
    Bind(module, "GdipAddPathLine", PDFGdiPlus.GdipAddPathLine);
    Bind(module, "GdipFillPath", PDFGdiPlus.GdipFillPath);
    Bind(module, "GdipCreateSolidFill", PDFGdiPlus.GdipCreateSolidFill);
    Bind(module, "GdipDeleteBrush", PDFGdiPlus.GdipDeleteBrush);
    Bind(module, "GdipSetSmoothingMode", PDFGdiPlus.GdipSetSmoothingMode);
    Bind(module, "GdipSetPixelOffsetMode", PDFGdiPlus.GdipSetPixelOffsetMode);
    Bind(module, "GdipAddPathBezier", PDFGdiPlus.GdipAddPathBezier);
    Bind(module, "GdipClosePathFigure", PDFGdiPlus.GdipClosePathFigure);
    Bind(module, "GdipCreatePen1", PDFGdiPlus.GdipCreatePen1);
    Bind(module, "GdipDeletePen", PDFGdiPlus.GdipDeletePen);
    Bind(module, "GdipDrawPath", PDFGdiPlus.GdipDrawPath);
    Bind(module, "GdipLoadImageFromStream", PDFGdiPlus.GdipLoadImageFromStream);
    Bind(module, "GdipSaveImageToStream", PDFGdiPlus.GdipSaveImageToStream);
    Bind(module, "GdipDisposeImage", PDFGdiPlus.GdipDisposeImage);
    Bind(module, "GdipDrawImageRect", PDFGdiPlus.GdipDrawImageRect);
    Bind(module, "GdipSetPathFillMode", PDFGdiPlus.GdipSetPathFillMode);
    Bind(module, "GdipGetPointCount", PDFGdiPlus.GdipGetPointCount);
    Bind(module, "GdipDrawImagePoints", PDFGdiPlus.GdipDrawImagePoints);
    Bind(module, "GdipSetClipPath", PDFGdiPlus.GdipSetClipPath);
    Bind(module, "GdipCreateRegion", PDFGdiPlus.GdipCreateRegion);
    Bind(module, "GdipGetClip", PDFGdiPlus.GdipGetClip);
    Bind(module, "GdipDeleteRegion", PDFGdiPlus.GdipDeleteRegion);
    Bind(module, "GdipSetClipRegion", PDFGdiPlus.GdipSetClipRegion);
    Bind(module, "GdipSetPageUnit", PDFGdiPlus.GdipSetPageUnit);
    Bind(module, "GdipStartPathFigure", PDFGdiPlus.GdipStartPathFigure);
    Bind(module, "GdipSetPenDashArray", PDFGdiPlus.GdipSetPenDashArray);
    Bind(module, "GdipSetPenDashOffset", PDFGdiPlus.GdipSetPenDashOffset);
    Bind(module, "GdipSetPenLineJoin", PDFGdiPlus.GdipSetPenLineJoin);
    Bind(module, "GdipSetPenStartCap", PDFGdiPlus.GdipSetPenStartCap);
    Bind(module, "GdipSetPenEndCap", PDFGdiPlus.GdipSetPenEndCap);
    Bind(module, "GdipSetInterpolationMode", PDFGdiPlus.GdipSetInterpolationMode);
    Bind(module, "GdipDrawImagePointsRect", PDFGdiPlus.GdipDrawImagePointsRect);
    Bind(module, "GdipSetImageAttributesColorKeys", PDFGdiPlus.GdipSetImageAttributesColorKeys);
    Bind(module, "GdipCreateImageAttributes", PDFGdiPlus.GdipCreateImageAttributes);
    Bind(module, "GdipDisposeImageAttributes", PDFGdiPlus.GdipDisposeImageAttributes);
    Bind(module, "GdipGetImageDimension", PDFGdiPlus.GdipGetImageDimension);
    Bind(module, "GdipGetImageHorizontalResolution", PDFGdiPlus.GdipGetImageHorizontalResolution);
    Bind(module, "GdipGetImageVerticalResolution", PDFGdiPlus.GdipGetImageVerticalResolution);
    Bind(module, "GdipGetImageEncodersSize", PDFGdiPlus.GdipGetImageEncodersSize);
    Bind(module, "GdipGetImageEncoders", PDFGdiPlus.GdipGetImageEncoders);
    Bind(module, "GdipRecordMetafileFileName", PDFGdiPlus.GdipRecordMetafileFileName);
    Bind(module, "GdipRecordMetafileStream", PDFGdiPlus.GdipRecordMetafileStream);
    Bind(module, "GdipGetImageGraphicsContext", PDFGdiPlus.GdipGetImageGraphicsContext);
    Bind(module, "GdipLoadImageFromStreamICM", PDFGdiPlus.GdipLoadImageFromStreamICM);
    Bind(module, "GdipSetPenMiterLimit", PDFGdiPlus.GdipSetPenMiterLimit);
    Bind(module, "GdipDrawImageI", PDFGdiPlus.GdipDrawImageI);
    Bind(module, "GdipDrawImageRectI", PDFGdiPlus.GdipDrawImageRectI);
    Bind(module, "GdipDrawImagePointRectI", PDFGdiPlus.GdipDrawImagePointRectI);
    Bind(module, "GdipGetImageWidth", PDFGdiPlus.GdipGetImageWidth);
    Bind(module, "GdipGetImageHeight", PDFGdiPlus.GdipGetImageHeight);
    Bind(module, "GdipSetCompositingMode", PDFGdiPlus.GdipSetCompositingMode);
    Bind(module, "GdipSetCompositingQuality", PDFGdiPlus.GdipSetCompositingQuality);
    Bind(module, "GdipSaveImageToFile", PDFGdiPlus.GdipSaveImageToFile);
    Bind(module, "GdipLoadImageFromFile", PDFGdiPlus.GdipLoadImageFromFile);
    Bind(module, "GdipGetImagePixelFormat", PDFGdiPlus.GdipGetImagePixelFormat);
    Bind(module, "GdipCreateBitmapFromGraphics", PDFGdiPlus.GdipCreateBitmapFromGraphics);
    Bind(module, "GdipCreateBitmapFromScan0", PDFGdiPlus.GdipCreateBitmapFromScan0);
    Bind(module, "GdipGraphicsClear", PDFGdiPlus.GdipGraphicsClear);
    Bind(module, "GdipCreateBitmapFromGdiDib", PDFGdiPlus.GdipCreateBitmapFromGdiDib);
    Bind(module, "GdipCreateBitmapFromHBITMAP", PDFGdiPlus.GdipCreateBitmapFromHBITMAP);
    Bind(module, "GdipGetPropertyItem", PDFGdiPlus.GdipGetPropertyItem);
    Bind(module, "GdipSetPropertyItem", PDFGdiPlus.GdipSetPropertyItem);
    Bind(module, "GdipGetEncoderParameterListSize", PDFGdiPlus.GdipGetEncoderParameterListSize);
    Bind(module, "GdipGetEncoderParameterList", PDFGdiPlus.GdipGetEncoderParameterList);
    Bind(module, "GdipBitmapSetResolution", PDFGdiPlus.GdipBitmapSetResolution);
    Bind(module, "GdipGetPropertyCount", PDFGdiPlus.GdipGetPropertyCount);
    Bind(module, "GdipGetAllPropertyItems", PDFGdiPlus.GdipGetAllPropertyItems);
    Bind(module, "GdipBitmapSetResolution", PDFGdiPlus.GdipBitmapSetResolution);
    Bind(module, "GdipSetPenDashCap197819", PDFGdiPlus.GdipSetPenDashCap197819);
    Bind(module, "GdipImageGetFrameDimensionsCount", PDFGdiPlus.GdipImageGetFrameDimensionsCount);
    Bind(module, "GdipImageGetFrameDimensionsList", PDFGdiPlus.GdipImageGetFrameDimensionsList);
    Bind(module, "GdipImageGetFrameCount", PDFGdiPlus.GdipImageGetFrameCount);
    Bind(module, "GdipImageSelectActiveFrame", PDFGdiPlus.GdipImageSelectActiveFrame);
    Bind(module, "GdipSetImageAttributesColorMatrix", PDFGdiPlus.GdipSetImageAttributesColorMatrix);
    Bind(module, "GdipCreateLineBrush", PDFGdiPlus.GdipCreateLineBrush);
    Bind(module, "GdipSetLinePresetBlend", PDFGdiPlus.GdipSetLinePresetBlend);
    Bind(module, "GdipCreateMatrix2", PDFGdiPlus.GdipCreateMatrix2);
    Bind(module, "GdipInvertMatrix", PDFGdiPlus.GdipInvertMatrix);
    Bind(module, "GdipSetLineTransform", PDFGdiPlus.GdipSetLineTransform);
    Bind(module, "GdipGetVisibleClipBounds", PDFGdiPlus.GdipGetVisibleClipBounds);
    Bind(module, "GdipCreateTexture2", PDFGdiPlus.GdipCreateTexture2);
    Bind(module, "GdipSetTextureTransform", PDFGdiPlus.GdipSetTextureTransform);
    Bind(module, "GdipSetTextureTransform", PDFGdiPlus.GdipSetTextureTransformSecond);
    Bind(module, "GdipScaleTextureTransform", PDFGdiPlus.GdipScaleTextureTransform);
}

// Unloads the binding when the program ends.
struct Finalizer {
    // A namespace-scope static, so this destructor runs during static destruction after main
    // returns and frees the module if it is still loaded.
    ~Finalizer() { UnloadPDFGdiPlus(); }
} gFinalizer;

}  // namespace

// A null library means the default "gdiplus.dll". Returns the status the load ends with: 1, 2 or
// 3.
int LoadPDFGdiPlus(const plat::WideString* library)
{
    // Unloading first means a second call never keeps the previous handle and starts from a reset
    // table and status 0.
    UnloadPDFGdiPlus();
    const plat::WideString name = library ? *library : plat::WideString(u"gdiplus.dll");
    // No error boxes while the system looks for the library; any failure is a failed load.
    const uint32_t oldMode = plat::SetErrorMode(plat::SEM_FAILCRITICALERRORS | plat::SEM_NOOPENFILEERRORBOX);
    try {
        gModule = plat::LoadLibraryW(name.c_str());
    } catch (const std::exception&) {
        gModule = nullptr;
    }
    plat::SetErrorMode(oldMode);
    // On failure the slots stay as the unload above left them, and the status is 1.
    if (!gModule) {
        GdiPlusStatus = 1;
        return GdiPlusStatus;
    }
    // Set before binding so that Bind can lower it to 2, and the value returned reflects how the
    // binding went.
    GdiPlusStatus = 3;
    BindGdiPlusEntry(gModule);
    return GdiPlusStatus;
}

void UnloadPDFGdiPlus()
{
    if (gModule) {
        plat::FreeLibrary(gModule);
        gModule = nullptr;
    }
    PDFGdiPlus = TPDFGdiPlusEntries();
    GdiPlusStatus = 0;
}

// Fetches the size of the codec list, then the list itself, and returns the CLSID of the first
// encoder whose MimeType equals mimeType exactly. It returns false, leaving clsid untouched, when
// either entry is unbound, a call fails, there are no encoders, or nothing matches.
bool FindEncoderClsid(const plat::WideString& mimeType, TCLSID& clsid)
{
    if (!PDFGdiPlus.GdipGetImageEncodersSize || !PDFGdiPlus.GdipGetImageEncoders)
        return false;
    uint32_t count = 0, size = 0;
    // The list is read as count records from the start of the buffer, so size must cover at least
    // that many; for example, count 5 needs size of at least 5 × sizeof(ImageCodecInfo).
    if (PDFGdiPlus.GdipGetImageEncodersSize(&count, &size) != plat::GpStatus::Ok || count == 0 ||
        size < count * sizeof(plat::ImageCodecInfo))
        return false;
    // Rounds size up to whole 8-byte elements so the buffer is 8-byte aligned for the records; for
    // example, size 1000 gives 125 elements and 1001 gives 126.
    std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    auto* list = reinterpret_cast<plat::ImageCodecInfo*>(buffer.data());
    if (PDFGdiPlus.GdipGetImageEncoders(count, size, list) != plat::GpStatus::Ok)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries with a null MimeType are skipped rather than compared.
        if (list[i].MimeType && mimeType == list[i].MimeType) {
            clsid = list[i].Clsid;
            return true;
        }
    }
    return false;
}

// page is 1-based and selects frame page − 1 in the page dimension. For example, with 3 frames,
// page 3 selects frame 2, while page 4 or page 0 gives GenericError; unbound entries and a failed
// frame count give the same.
plat::GpStatus SelectImagePage(plat::GpImage* image, int page)
{
    uint32_t count = 0;
    if (!PDFGdiPlus.GdipImageGetFrameCount || !PDFGdiPlus.GdipImageSelectActiveFrame)
        return plat::GpStatus::GenericError;
    if (PDFGdiPlus.GdipImageGetFrameCount(image, &plat::FrameDimensionPage, &count) != plat::GpStatus::Ok || page <= 0 ||
        count < static_cast<uint32_t>(page))
        return plat::GpStatus::GenericError;
    return PDFGdiPlus.GdipImageSelectActiveFrame(image, &plat::FrameDimensionPage, static_cast<uint32_t>(page - 1));
}

// ---- TImageBytesStreamAdapter ----

TImageBytesStreamAdapter::TImageBytesStreamAdapter(plat::TStream* stream) : plat::TStreamAdapter(stream, plat::soReference)
{
}

// Blocks that were never unlocked are freed together with the adapter, so no pointer from
// LockBlock may be used after it is gone.
TImageBytesStreamAdapter::~TImageBytesStreamAdapter() = default;

// The size comes from Stat; a null count, or a Stat that does not return S_OK, gives E_FAIL.
plat::HRESULT TImageBytesStreamAdapter::ByteCount(uint64_t* count)
{
    plat::STATSTG st;
    if (!count || Stat(&st, 1) != plat::S_OK)
        return plat::E_FAIL;
    *count = st.cbSize;
    return plat::S_OK;
}

// Copies up to count bytes from offset into a new buffer and returns it in block, with the number
// of bytes actually read in read. The buffer lives in FBlocks until UnlockBlock receives the same
// pointer.
plat::HRESULT TImageBytesStreamAdapter::LockBlock(uint64_t offset, uint32_t count, void** block, uint32_t* read)
{
    if (!block)
        return plat::E_INVALIDARG;
    *block = nullptr;
    if (read)
        *read = 0;
    uint64_t size = 0;
    // An offset equal to the size passes and yields an empty read of n = 0.
    if (ByteCount(&size) != plat::S_OK || offset > size)
        return plat::STG_E_INVALIDFUNCTION;
    // Never allocate more than the stream can give.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, size - offset));
    // At least one byte, so even an empty lock returns a distinct pointer that UnlockBlock can
    // find.
    auto buffer = std::make_unique<uint8_t[]>(std::max<uint32_t>(n, 1));
    uint64_t pos = 0;
    uint32_t got = 0;
    // Moves the stream position to offset. A short read is accepted and reported through read;
    // only a negative Read result counts as a fault.
    if (Seek(static_cast<int64_t>(offset), plat::STREAM_SEEK_SET, &pos) != plat::S_OK || Read(buffer.get(), n, &got) < 0)
        return plat::STG_E_READFAULT;
    if (read)
        *read = got;
    *block = buffer.get();
    // The vector takes ownership; the block's address stays valid when the vector grows, because
    // only the unique_ptr moves.
    FBlocks.push_back(std::move(buffer));
    return plat::S_OK;
}

// Frees the block with this exact pointer. A pointer that was never handed out, or one already
// unlocked, gives E_INVALIDARG, so each lock is undone exactly once.
plat::HRESULT TImageBytesStreamAdapter::UnlockBlock(void* block)
{
    const auto it = std::find_if(FBlocks.begin(), FBlocks.end(), [block](const auto& b) { return b.get() == block; });
    if (it == FBlocks.end())
        return plat::E_INVALIDARG;
    FBlocks.erase(it);
    return plat::S_OK;
}

}  // namespace pdf
