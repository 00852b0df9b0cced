// TVantrelIO services outside the raster codecs: metafiles rendered through the platform's
// metafile player, the resolution correction that makes pixels square, and text export.
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/vantrelio.h"
#include "imaging/proc/proc_geometry.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/resample.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/metafile.h"
#include "platform/streams.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>

namespace imaging {

namespace {

// Key colour of the transparency pass: red 3, green 2, blue 1.
constexpr plat::TColor kMetafileKey = 0x010203;

// Runs fn on the way out, also when it leaves by an exception.
class TOnExit {
public:
    explicit TOnExit(std::function<void()> fn) : FFn(std::move(fn)) {}
    ~TOnExit() { FFn(); }
    TOnExit(const TOnExit&) = delete;
    TOnExit& operator=(const TOnExit&) = delete;

private:
    std::function<void()> FFn;
};

// Fills the block to describe a metafile rendered at width x height: EMF or WMF by the enhanced
// flag, 24-bit RGB as three 8-bit samples, stored size equal to the size, and default resolution.
// The file name is cleared, so callers set it afterwards.
void SetMetafileParams(TQXIOParams& params, const plat::TMetafile& metafile, int32_t width, int32_t height) {
    params.FileName.clear();
    params.FileType = metafile.Enhanced() ? qxftEMF : qxftWMF;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.Width = params.StoredWidth = width;
    params.Height = params.StoredHeight = height;
    params.DpiX = DefaultDpiX;
    params.DpiY = DefaultDpiY;
    params.FreePalette();
}

// The new size of an image of w x h at dpiX x dpiY whose pixels become square: the shorter side
// is scaled. False when nothing changes.
bool SquareSize(int32_t& w, int32_t& h, int32_t& dpiX, int32_t& dpiY) {
    // Equal resolutions already give square pixels; a non-positive size or resolution cannot be
    // scaled.
    if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0 || w <= 0 || h <= 0)
        return false;
    // Scales the height by dpiX/dpiY, which may shrink it too. Example: 200x100 at 300x150 gives h
    // = 100/150*300 = 200, so 200x200 at 300x300; at 100x200 it gives h = 50.
    if (h < w) {
        h = static_cast<int32_t>(static_cast<double>(h) / dpiY * dpiX);
        dpiY = dpiX;
    } else {
        w = static_cast<int32_t>(static_cast<double>(w) / dpiX * dpiY);
        dpiX = dpiY;
    }
    // Truncation can reach zero, as with h = 1, dpiY = 300 and dpiX = 100. The arguments are
    // already changed then, so callers pass copies.
    return w > 0 && h > 0;
}

// Source scaled to w x h: filtered into qx24RGB, or nearest neighbour in the source's format.
// Its alpha channel, if any, comes along by nearest neighbour (one that cannot be made leaves
// the result without one).
std::unique_ptr<TQXBitmap> Resampled(TQXBitmap& source, int32_t w, int32_t h, bool filtered) {
    // The alpha channel is resampled before the source's format may change below. If it cannot be
    // created or resampled, it is dropped.
    std::unique_ptr<TQXBitmap> alpha;
    if (source.HasAlphaChannel()) {
        alpha = TQXBitmap::CreateAsAlphaChannel(w, h, qxMemory);
        if (alpha != nullptr && ResampleNearest(*source.AlphaChannel(), *alpha))
            alpha->RecomputeFull();
        else
            alpha.reset();
    }
    // Filtered resampling needs qx24RGB, so the caller's own bitmap is converted in place.
    if (filtered && source.GetPixelFormat() != qx24RGB)
        source.SetPixelFormat(qx24RGB);
    auto target = std::make_unique<TQXBitmap>();
    // A failed allocation or resampling returns null, and the prepared alpha is released with it.
    if (!target->Allocate(w, h, filtered ? qx24RGB : source.GetPixelFormat()))
        return nullptr;
    const bool ok = filtered ? ResampleWithFilter(source, *target, rfFastLinear) : ResampleNearest(source, *target);
    if (!ok)
        return nullptr;
    if (alpha != nullptr)
        target->AttachAlphaChannel(std::move(alpha));
    return target;
}

// Every line ends with a bare line feed, with no carriage return.
void WriteText(plat::TStream& out, const std::string& line) {
    out.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    out.WriteBuffer("\n", 1);
}

}  // namespace

// ---- Metafiles ---------------------------------------------------------------------------------

void TVantrelIO::ImportMetafile(const plat::WideString& fileName, int32_t width, int32_t height, bool withAlpha) {
    // When HandOff accepts the lambda, which repeats this call with its arguments captured by
    // value, this call returns at once. Otherwise the work runs here.
    if (HandOff([this, fileName, width, height, withAlpha] { ImportMetafile(fileName, width, height, withAlpha); }))
        return;
    // DoFinishWork runs on every exit, including the rethrow below and RenderMetafile's early
    // returns.
    TOnExit finish([this] { DoFinishWork(); });
    plat::TMetafile metafile;
    // A load failure marks the work as aborting and still passes the exception on.
    try {
        TQXWideFileStream file(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        metafile.LoadFromStream(file);
    } catch (...) {
        SetAborting(true);
        throw;
    }
    // Set after rendering, because SetMetafileParams clears the name.
    RenderMetafile(metafile, width, height, withAlpha);
    FParams->FileName = fileName;
}

void TVantrelIO::ImportMetafileFromStream(plat::TStream& stream, int32_t width, int32_t height, bool withAlpha) {
    TOnExit finish([this] { DoFinishWork(); });
    plat::TMetafile metafile;
    try {
        metafile.LoadFromStream(stream);
    } catch (...) {
        SetAborting(true);
        throw;
    }
    RenderMetafile(metafile, width, height, withAlpha);
    // Cleared here as well, because RenderMetafile can return before SetMetafileParams runs.
    FParams->FileName.clear();
}

// The whole target is filled first, so pixels the drawing leaves alone keep the background colour;
// the alpha pass depends on that.
void TVantrelIO::RenderMetafileOn(plat::TMetafile& metafile, plat::TBitmap& target, plat::TColor background) {
    plat::TCanvas& canvas = target.Canvas();
    canvas.Brush().SetStyle(plat::bsSolid);
    canvas.Brush().SetColor(background);
    canvas.FillRect(plat::Rect(0, 0, target.Width(), target.Height()));
    canvas.Draw(0, 0, &metafile);
}

void TVantrelIO::RenderMetafile(plat::TMetafile& metafile, int32_t width, int32_t height, bool withAlpha) {
    // Resets the flag for this render; each failure below sets it again.
    SetAborting(false);
    // Sizes in 64 bits: a product of two large sides must not wrap into a small or negative one.
    const int64_t ownW = metafile.Width(), ownH = metafile.Height();
    if (ownW <= 0 || ownH <= 0) {
        SetAborting(true);
        return;
    }
    // A zero width or height returns without aborting and without changing the image.
    if (width == 0 || height == 0 || !MakeConsistentBitmap({}))
        return;
    FParams->ResetInfo();
    int64_t w = ownW, h = ownH;
    // Both positive gives an exact size; one negative side follows the metafile's aspect; both
    // negative keep its own size. Example: own 400x300, width -1, height 150 gives w = 150*400/300
    // = 200.
    if (width > 0 || height > 0) {
        if (width > 0 && height > 0) {
            w = width;
            h = height;
        } else if (width < 0) {
            w = int64_t{height} * ownW / ownH;
            h = height;
        } else {
            h = int64_t{width} * ownH / ownW;
            w = width;
        }
    }
    // The longer side is clamped to the cap, keeping the aspect. Example: 6000x3000 with a cap of
    // 2000 gives h = 3000*2000/6000 = 1000 and w = 2000; a square takes the else branch.
    const int64_t cap = std::max<int32_t>(1, MetafileMaxSize);
    if (w > cap || h > cap) {
        if (w < h) {
            w = w * cap / h;
            h = cap;
        } else {
            h = h * cap / w;
            w = cap;
        }
    }
    // Integer division can reduce the short side to zero, for example 1x5000 with a cap of 2000.
    if (w <= 0 || h <= 0) {
        SetAborting(true);
        return;
    }
    // Both sides are now at most the cap, so they fit 32 bits.
    const int32_t iw = static_cast<int32_t>(w), ih = static_cast<int32_t>(h);
    metafile.SetWidth(iw);
    metafile.SetHeight(ih);
    plat::TBitmap dib;
    dib.SetPixelFormat(plat::pf24bit);
    dib.SetSize(iw, ih);
    // A bitmap that did not reach the requested size aborts.
    if (dib.Width() != iw || dib.Height() != ih) {
        SetAborting(true);
        return;
    }
    SetMetafileParams(*FParams, metafile, iw, ih);
    SyncViewDpi(FParams->DpiX, FParams->DpiY);
    RenderMetafileOn(metafile, dib, Background());
    // Any alpha left from earlier is removed; only the key pass below may build one.
    FBitmap->CopyFromTBitmap(dib);
    FBitmap->RemoveAlphaChannel(false, 0);
    // Only when the copy has exactly the rendered size, so the scanline loops stay inside both
    // bitmaps.
    if (withAlpha && FBitmap->GetWidth() == iw && FBitmap->GetHeight() == ih) {
        // Where the drawing on the key colour still shows the key exactly, nothing was drawn.
        RenderMetafileOn(metafile, dib, kMetafileKey);
        // The 24-bit scanline holds blue, green and red in that order, so the key reads 1, 2, 3.
        // Such pixels get alpha 0 and all others 255; a pixel drawn exactly in the key colour also
        // turns transparent.
        TQXBitmap* alpha = FBitmap->GetAlphaChannel();
        if (alpha != nullptr) {
            for (int32_t y = 0; y < ih; ++y) {
                const auto* src = static_cast<const uint8_t*>(dib.ScanLine(y));
                uint8_t* a = alpha->GetScanline(y);
                for (int32_t x = 0; x < iw; ++x, src += 3)
                    a[x] = (src[0] == 1 && src[1] == 2 && src[2] == 3) ? 0 : 255;
            }
            // Recomputed after the direct scanline writes.
            alpha->RecomputeFull();
        }
    }
    UpdateAttached();
}

// Reads only the metafile's own size into the block, with no rendering; load exceptions pass
// through without setting the aborting flag.
void TVantrelIO::ReadMetafileParams(plat::TStream& stream) {
    plat::TMetafile metafile;
    metafile.LoadFromStream(stream);
    SetMetafileParams(*FParams, metafile, metafile.Width(), metafile.Height());
}

// ---- Resolution correction ---------------------------------------------------------------------

void TVantrelIO::AdjustDpiAspect() {
    if (!MakeConsistentBitmap({}) || FBitmap->GetWidth() <= 0 || FBitmap->GetHeight() <= 0)
        return;
    TQXIOParams& p = *FParams;
    // The new size comes from the block's Width and Height, not the bitmap's, and the bitmap is
    // then resampled to it.
    int32_t w = p.Width, h = p.Height, dpiX = p.DpiX, dpiY = p.DpiY;
    if (!SquareSize(w, h, dpiX, dpiY))
        return;
    // The block takes the new size and resolution before resampling is attempted.
    p.Width = w;
    p.Height = h;
    p.DpiX = dpiX;
    p.DpiY = dpiY;
    std::unique_ptr<TQXBitmap> image = Resampled(*FBitmap, w, h, FFilteredAdjustDPI);
    if (image == nullptr)
        return;
    // Detached so AssignImage copies only the pixels. If there is none, the old channel is
    // removed, so no alpha of the old size stays.
    std::unique_ptr<TQXBitmap> alpha = image->HasAlphaChannel() ? image->AttachAlphaChannel(nullptr) : nullptr;
    FBitmap->AssignImage(*image);
    if (alpha != nullptr)
        FBitmap->AttachAlphaChannel(std::move(alpha));
    else
        FBitmap->RemoveAlphaChannel(false, 0);
}

// ---- Acquisition -------------------------------------------------------------------------------

void TVantrelIO::AcquireBitmapEvent(TQXBitmap* bitmap, bool& handled) {
    if (OnAcquireBitmap)
        OnAcquireBitmap(this, bitmap, handled);
}

// A null bitmap, or a handler that claims it, leaves params untouched.
void TVantrelIO::StoreAcquiredBitmap(TQXBitmap* bitmap, TQXIOParams*& params) {
    if (bitmap == nullptr)
        return;
    bool handled = false;
    AcquireBitmapEvent(bitmap, handled);
    if (handled)
        return;
    params = FParams.get();
    if (!MakeConsistentBitmap({}))
        return;
    FBitmap->Assign(bitmap);
    // The adjusting copies the block's size so AdjustDpiAspect works from this image.
    if (FAutoAdjustDPI) {
        // The correction scales by the block's size: it must be the size of the image just taken,
        // not of whatever the block last described.
        FParams->Width = FBitmap->GetWidth();
        FParams->Height = FBitmap->GetHeight();
        AdjustDpiAspect();
    }
    UpdateAttached();
}

// Returns the resampled copy, or null when the pixels are already square or resampling fails. Only
// then are the block's resolutions updated, through their setters; its Width and Height stay as
// they were.
std::unique_ptr<TQXBitmap> CorrectDpiAspect(TQXBitmap& bitmap, TQXIOParams& params, bool filtered) {
    int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight(), dpiX = params.DpiX, dpiY = params.DpiY;
    if (!SquareSize(w, h, dpiX, dpiY))
        return nullptr;
    std::unique_ptr<TQXBitmap> result = Resampled(bitmap, w, h, filtered);
    if (result == nullptr)
        return nullptr;
    if (dpiX != params.DpiX)
        params.SetDpiX(dpiX);
    if (dpiY != params.DpiY)
        params.SetDpiY(dpiY);
    return result;
}

// ---- Text export -------------------------------------------------------------------------------

void TVantrelIO::SaveToText(const plat::WideString& fileName, TQXFileType fileType, uint8_t kind) {
    // The file is created first, so a kind above 3, or kind 3 without a 24-bit image, leaves it
    // empty.
    TQXWideFileStream out(fileName, qxfmCreate);
    // Kinds 0 to 2 encode the saved file's bytes: 0 as a Pascal constant array, 1 as a hex list
    // after a size line, 2 as Base64.
    if (kind <= 2) {
        plat::TMemoryStream data;
        SaveToStream(data, fileType);
        const uint8_t* bytes = data.Memory();
        const int64_t count = data.Size();
        // Identifiers from the file's name without its folder: the first "." becomes "_".
        std::string name = plat::SysFileName(plat::ExtractFileName(fileName));
        if (const size_t dot = name.find('.'); dot != std::string::npos)
            name[dot] = '_';
        const std::string sizeName = name + "_Size";
        char hex[8];
        if (kind == 0) {
            WriteText(out, "const");
            WriteText(out, "  " + sizeName + " = " + std::to_string(count) + ";");
            WriteText(out, "  " + name + " : array [0.." + sizeName + "-1] of byte = (");
        } else if (kind == 1) {
            WriteText(out, "\\\\ Size=" + std::to_string(count));
        }
        if (kind == 2) {
            plat::TMemoryStream text;
            data.SetPosition(0);
            Base64EncodeStreamToText(data, text, 76);
            // Lines end with a bare line feed here.
            std::string lines(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
            std::erase(lines, '\r');
            out.WriteBuffer(lines.data(), static_cast<int64_t>(lines.size()));
        } else if (count == 0) {
            // No last byte to close the list with.
            SetAborting(true);
        } else {
            const char* prefix = kind == 0 ? "$" : "0x";
            const std::string indent = kind == 0 ? "    " : "";
            std::string pending;
            // Every byte but the last carries a comma.
            for (int64_t i = 0; i + 1 < count; ++i) {
                std::snprintf(hex, sizeof hex, "%02X,", bytes[i]);
                pending += prefix;
                pending += hex;
                // Kind 0 items take 4 characters, so a line is flushed after 18 of them (72
                // characters); kind 1 items take 5, so after 15 (75).
                if (pending.size() > 70) {
                    WriteText(out, indent + pending);
                    pending.clear();
                }
            }
            std::snprintf(hex, sizeof hex, "%02X", bytes[count - 1]);
            // The last byte has no comma; kind 0 then closes the constant with ");".
            WriteText(out, indent + pending + prefix + hex + (kind == 0 ? ");" : ""));
        }
    } else if (kind == 3 && MakeConsistentBitmap({}) && FBitmap->GetPixelFormat() == qx24RGB) {
        // Darkest first; pure white (index 9) is the blank as well.
        static const char kShades[] = "W@#*+:., ";
        const int32_t w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
        std::string line;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = FBitmap->GetScanline(y);
            line.assign(static_cast<size_t>(w), ' ');
            for (int32_t x = 0; x < w; ++x, row += 3) {
                const int32_t g = RGBToGray(TQXRGB{row[0], row[1], row[2]});
                // Gray scales to 0..9, with 9 clamped to 8. Example: g = 128 gives 4.5, truncated
                // to 4, so '+'.
                line[static_cast<size_t>(x)] = kShades[std::min(8, static_cast<int32_t>(g / 255.0 * 9))];
            }
            WriteText(out, line);
        }
    }
    // Set for every kind, even when nothing but an empty file was written.
    FParams->FileName = fileName;
}

}  // namespace imaging
