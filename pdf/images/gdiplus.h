// The PDF engine's own binding to the GDI+ library, loaded by name at run time, and the stream
// adapter through which it reads and writes image bytes held in memory streams.
#pragma once

#include "platform/gdiplus.h"
#include "platform/modules.h"
#include "platform/stream_adapter.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

using TCLSID = plat::GpGUID;

// 0 not loaded, 1 loading the library failed, 2 loaded with at least one entry point missing,
// 3 loaded and complete.
extern int GdiPlusStatus;

// One pointer per bound entry point, named after the function.
struct TPDFGdiPlusEntries {
#define PDF_GDIP_SLOT(name) decltype(&plat::name) name = nullptr;
    PDF_GDIP_SLOT(GdiplusStartup)
    PDF_GDIP_SLOT(GdiplusShutdown)
    PDF_GDIP_SLOT(GdipCreateFromHDC)
    PDF_GDIP_SLOT(GdipDeleteGraphics)
    PDF_GDIP_SLOT(GdipCreatePath)
    PDF_GDIP_SLOT(GdipDeletePath)
    PDF_GDIP_SLOT(GdipAddPathLine)
    PDF_GDIP_SLOT(GdipFillPath)
    PDF_GDIP_SLOT(GdipCreateSolidFill)
    PDF_GDIP_SLOT(GdipDeleteBrush)
    PDF_GDIP_SLOT(GdipSetSmoothingMode)
    PDF_GDIP_SLOT(GdipSetPixelOffsetMode)
    PDF_GDIP_SLOT(GdipAddPathBezier)
    PDF_GDIP_SLOT(GdipClosePathFigure)
    PDF_GDIP_SLOT(GdipCreatePen1)
    PDF_GDIP_SLOT(GdipDeletePen)
    PDF_GDIP_SLOT(GdipDrawPath)
    PDF_GDIP_SLOT(GdipLoadImageFromStream)
    PDF_GDIP_SLOT(GdipSaveImageToStream)
    PDF_GDIP_SLOT(GdipDisposeImage)
    PDF_GDIP_SLOT(GdipDrawImageRect)
    PDF_GDIP_SLOT(GdipSetPathFillMode)
    PDF_GDIP_SLOT(GdipGetPointCount)
    PDF_GDIP_SLOT(GdipDrawImagePoints)
    PDF_GDIP_SLOT(GdipSetClipPath)
    PDF_GDIP_SLOT(GdipCreateRegion)
    PDF_GDIP_SLOT(GdipGetClip)
    PDF_GDIP_SLOT(GdipDeleteRegion)
    PDF_GDIP_SLOT(GdipSetClipRegion)
    PDF_GDIP_SLOT(GdipSetPageUnit)
    PDF_GDIP_SLOT(GdipStartPathFigure)
    PDF_GDIP_SLOT(GdipSetPenDashArray)
    PDF_GDIP_SLOT(GdipSetPenDashOffset)
    PDF_GDIP_SLOT(GdipSetPenLineJoin)
    PDF_GDIP_SLOT(GdipSetPenStartCap)
    PDF_GDIP_SLOT(GdipSetPenEndCap)
    PDF_GDIP_SLOT(GdipSetInterpolationMode)
    PDF_GDIP_SLOT(GdipDrawImagePointsRect)
    PDF_GDIP_SLOT(GdipSetImageAttributesColorKeys)
    PDF_GDIP_SLOT(GdipCreateImageAttributes)
    PDF_GDIP_SLOT(GdipDisposeImageAttributes)
    PDF_GDIP_SLOT(GdipGetImageDimension)
    PDF_GDIP_SLOT(GdipGetImageHorizontalResolution)
    PDF_GDIP_SLOT(GdipGetImageVerticalResolution)
    PDF_GDIP_SLOT(GdipGetImageEncodersSize)
    PDF_GDIP_SLOT(GdipGetImageEncoders)
    PDF_GDIP_SLOT(GdipRecordMetafileFileName)
    PDF_GDIP_SLOT(GdipRecordMetafileStream)
    PDF_GDIP_SLOT(GdipGetImageGraphicsContext)
    PDF_GDIP_SLOT(GdipLoadImageFromStreamICM)
    PDF_GDIP_SLOT(GdipSetPenMiterLimit)
    PDF_GDIP_SLOT(GdipDrawImageI)
    PDF_GDIP_SLOT(GdipDrawImageRectI)
    PDF_GDIP_SLOT(GdipDrawImagePointRectI)
    PDF_GDIP_SLOT(GdipGetImageWidth)
    PDF_GDIP_SLOT(GdipGetImageHeight)
    PDF_GDIP_SLOT(GdipSetCompositingMode)
    PDF_GDIP_SLOT(GdipSetCompositingQuality)
    PDF_GDIP_SLOT(GdipSaveImageToFile)
    PDF_GDIP_SLOT(GdipLoadImageFromFile)
    PDF_GDIP_SLOT(GdipGetImagePixelFormat)
    PDF_GDIP_SLOT(GdipCreateBitmapFromGraphics)
    PDF_GDIP_SLOT(GdipCreateBitmapFromScan0)
    PDF_GDIP_SLOT(GdipGraphicsClear)
    PDF_GDIP_SLOT(GdipCreateBitmapFromGdiDib)
    PDF_GDIP_SLOT(GdipCreateBitmapFromHBITMAP)
    PDF_GDIP_SLOT(GdipGetPropertyItem)
    PDF_GDIP_SLOT(GdipSetPropertyItem)
    PDF_GDIP_SLOT(GdipGetEncoderParameterListSize)
    PDF_GDIP_SLOT(GdipGetEncoderParameterList)
    PDF_GDIP_SLOT(GdipBitmapSetResolution)
    PDF_GDIP_SLOT(GdipGetPropertyCount)
    PDF_GDIP_SLOT(GdipGetAllPropertyItems)
    PDF_GDIP_SLOT(GdipSetPenDashCap197819)
    PDF_GDIP_SLOT(GdipImageGetFrameDimensionsCount)
    PDF_GDIP_SLOT(GdipImageGetFrameDimensionsList)
    PDF_GDIP_SLOT(GdipImageGetFrameCount)
    PDF_GDIP_SLOT(GdipImageSelectActiveFrame)
    PDF_GDIP_SLOT(GdipSetImageAttributesColorMatrix)
    PDF_GDIP_SLOT(GdipCreateLineBrush)
    PDF_GDIP_SLOT(GdipSetLinePresetBlend)
    PDF_GDIP_SLOT(GdipCreateMatrix2)
    PDF_GDIP_SLOT(GdipInvertMatrix)
    PDF_GDIP_SLOT(GdipSetLineTransform)
    PDF_GDIP_SLOT(GdipGetVisibleClipBounds)
    PDF_GDIP_SLOT(GdipCreateTexture2)
    PDF_GDIP_SLOT(GdipSetTextureTransform)
    PDF_GDIP_SLOT(GdipScaleTextureTransform)
#undef PDF_GDIP_SLOT
    // The second binding of "GdipSetTextureTransform"; never called.
    decltype(&plat::GdipSetTextureTransform) GdipSetTextureTransformSecond = nullptr;
};
extern TPDFGdiPlusEntries PDFGdiPlus;

// The names bound by LoadPDFGdiPlus, in binding order (90 names; two occur twice).
extern const char* const PDFGdiPlusEntryNames[90];

// Unloads, then loads the library (nullptr: "gdiplus.dll") and binds every name; returns the
// new status (3, 2 or 1).
int LoadPDFGdiPlus(const plat::WideString* library);
// Frees the library; status 0.
void UnloadPDFGdiPlus();
// The CLSID of the first installed encoder whose MIME type is mimeType; false when none is.
bool FindEncoderClsid(const plat::WideString& mimeType, TCLSID& clsid);
// Selects the 1-based page of a multi-page image; GenericError (1) when the page does not exist.
plat::GpStatus SelectImagePage(plat::GpImage* image, int page);

// The stream adapter GDI+ reads image bytes through: a TStreamAdapter over a stream it does not
// own, with three byte-block operations over the same stream. Results are 0 on success.
class TImageBytesStreamAdapter : public plat::TStreamAdapter {
public:
    explicit TImageBytesStreamAdapter(plat::TStream* stream);
    ~TImageBytesStreamAdapter() override;
    // The stream's size.
    plat::HRESULT ByteCount(uint64_t* count);
    // Reads count bytes from offset into a new block kept by the adapter and returns its
    // address. A block reaching past the end holds the bytes up to the end (and *read says how
    // many); an offset past the end fails.
    plat::HRESULT LockBlock(uint64_t offset, uint32_t count, void** block, uint32_t* read);
    // Frees a block returned by LockBlock; fails for an unknown address.
    plat::HRESULT UnlockBlock(void* block);
    size_t LockedBlocks() const { return FBlocks.size(); }

private:
    std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
};

}  // namespace pdf
