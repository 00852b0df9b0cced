// Video file frames: the AVI calls and the media-file calls of TVantrelIO, and TQXDirectShow.
#include "imaging/io/vantrelio_video.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/qxview.h"
#include "imaging/views/vantrelview_events.h"
#include "platform/messages.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// Runs fn when the scope is left.
template <typename F>
class TOnLeave {
public:
    // Copying is deleted, so fn runs exactly once, on every way out of the scope, early returns
    // and exceptions included.
    explicit TOnLeave(F fn) : FFn(std::move(fn)) {}
    ~TOnLeave() { FFn(); }
    TOnLeave(const TOnLeave&) = delete;
    TOnLeave& operator=(const TOnLeave&) = delete;

private:
    F FFn;
};

// The top row and the distance between rows when the bitmap's rows lie in one block at equal
// distances (a bitmap in memory); false otherwise.
bool UniformRows(TQXBitmap& bitmap, uint8_t*& top, ptrdiff_t& stride) {
    const int32_t h = bitmap.GetHeight();
    if (bitmap.Location() != qxMemory || h <= 0)
        return false;
    top = bitmap.GetScanline(0);
    // With one row the stride is the row length; for rows at 1000, 1200 and 1400 the stride is 200
    // and row 2 is checked against 1000 + 200 * 2.
    stride = h > 1 ? bitmap.GetScanline(1) - top : bitmap.GetRowLen();
    // A stride shorter than a row would overlap rows, so the direct copy is refused; a negative
    // stride (bottom-up rows) passes.
    if (top == nullptr || std::abs(stride) < bitmap.GetRowLen())
        return false;
    // Rows 0 and 1 define the stride, so only rows 2 onward are checked.
    for (int32_t y = 2; y < h; ++y)
        if (bitmap.GetScanline(y) != top + stride * y)
            return false;
    return true;
}

// The reader's current frame into the bitmap, already allocated at the video's size in the
// matching format: straight into its rows when they allow, else through one block.
bool CopyFrameInto(plat::TVideoReader& reader, TQXBitmap& bitmap, plat::TVideoPixels pixels) {
    uint8_t* top = nullptr;
    ptrdiff_t stride = 0;
    // Direct decode when rows are uniform; otherwise into a packed block, then copied row by row.
    if (UniformRows(bitmap, top, stride))
        return reader.CopyFrame(pixels, top, stride);
    const int32_t h = bitmap.GetHeight();
    const size_t rowLen = static_cast<size_t>(bitmap.GetRowLen());
    // h rows of rowLen bytes with no padding between them; a 480-row frame with a row length of
    // 1920 takes 921600 bytes.
    std::vector<uint8_t> block(rowLen * static_cast<size_t>(h));
    if (!reader.CopyFrame(pixels, block.data(), static_cast<ptrdiff_t>(rowLen)))
        return false;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(bitmap.GetScanline(y), block.data() + rowLen * static_cast<size_t>(y), rowLen);
    return true;
}

// Makes the bitmap a w x h image of the format in memory, keeping it when it already is one.
bool PrepareBitmap(TQXBitmap& bitmap, int32_t w, int32_t h, TQXPixelFormat format) {
    // A file-backed bitmap moves to memory first, so its rows can be written directly.
    if (bitmap.Location() == qxFile)
        bitmap.SetLocation(qxMemory);
    // An existing bitmap of the same size and format is reused without reallocating.
    if (!bitmap.IsEmpty() && bitmap.GetPixelFormat() == format && bitmap.GetWidth() == w && bitmap.GetHeight() == h)
        return true;
    return bitmap.AllocateForOverwrite(w, h, format);
}

// Bits per sample and samples per pixel of a stream's bit count, as a DIB of that depth reads.
void SampleLayout(int32_t bitCount, int32_t& bitsPerSample, int32_t& samplesPerPixel) {
    // 1, 4 and 8 bits give one sample of that depth, 15 gives three 5-bit samples, and every other
    // count three 8-bit samples.
    switch (bitCount) {
    case 1: bitsPerSample = 1; samplesPerPixel = 1; break;
    case 4: bitsPerSample = 4; samplesPerPixel = 1; break;
    case 8: bitsPerSample = 8; samplesPerPixel = 1; break;
    case 15: bitsPerSample = 5; samplesPerPixel = 3; break;
    default: bitsPerSample = 8; samplesPerPixel = 3; break;
    }
}

// Frames of a file that records no count: its length over the time per frame.
int64_t FramesFromDuration(const plat::TVideoReader& reader) {
    const int64_t frameTime = reader.AverageTimePerFrame();
    // Integer division: a length of 100000000 at 400000 per frame gives 250; no frame time gives
    // 0, which fails the open.
    return frameTime > 0 ? reader.Duration() / frameTime : 0;
}

}  // namespace

// Milliseconds per frame from rate / scale: 30000 and 1001 give 1000 / 29.97 = 33.37, truncated to
// 33; 25 and 1 give 40. Zero or negative input gives 0, and a value too large is clamped to
// INT32_MAX.
int32_t AVIFrameDelayOf(int32_t rate, int32_t scale) {
    if (rate <= 0 || scale <= 0)
        return 0;
    const double delay = std::trunc(1000.0 / (static_cast<double>(rate) / scale));
    return delay >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(delay);
}

// ---- AVI frames --------------------------------------------------------------------------------

int32_t TVantrelIO::OpenAVIFile(const plat::WideString& fileName) {
    SetAborting(false);
    // FAVIReader is set only after every check passes, so a failed open leaves none.
    CloseAVIFile();
    FParams->AVIFrameCount = 0;
    FParams->FileName = fileName;
    FParams->FileType = qxftUnknown;
    AVIInitialised = true;
    auto avi = std::make_unique<TQXAVIReader>();
    int64_t frames = 0;
    // A file that opens but exceeds the codec limits counts as having no frames.
    if (avi->Reader.Open(fileName) && CodecImageFits(avi->Reader.Width(), avi->Reader.Height())) {
        frames = avi->Reader.FrameCount();
        if (frames <= 0)
            frames = FramesFromDuration(avi->Reader);
    }
    // The aborting flag marks the failure; the temporary reader is destroyed on return.
    if (frames <= 0 || frames > INT32_MAX) {
        SetAborting(true);
        return 0;
    }
    avi->Frames = static_cast<int32_t>(frames);
    avi->Rate = avi->Reader.Rate();
    avi->Scale = avi->Reader.Scale();
    FParams->AVIFrameCount = avi->Frames;
    FParams->AVIFrameDelay = AVIFrameDelayOf(avi->Rate, avi->Scale);
    FAVIReader = std::move(avi);
    return FAVIReader->Frames;
}

void TVantrelIO::LoadFromAVI(int32_t frameIndex) {
    // When HandOff returns true, the load is left to the lambda it was given and this call
    // returns.
    if (HandOff([this, frameIndex] { LoadFromAVI(frameIndex); }))
        return;
    SetAborting(false);
    // DoFinishWork runs on every exit below, failed or not.
    TOnLeave finish([this] { DoFinishWork(); });
    // A frame that is not there leaves the image as it was.
    if (!MakeConsistentBitmap({}) || FAVIReader == nullptr || frameIndex < 0 || frameIndex >= FAVIReader->Frames ||
        !FAVIReader->Reader.DecodeFrame(frameIndex)) {
        SetAborting(true);
        return;
    }
    plat::TVideoReader& reader = FAVIReader->Reader;
    // Count and delay are refreshed before the copy, so they change even when the copy below
    // fails.
    FParams->AVIFrameCount = FAVIReader->Frames;
    FParams->AVIFrameDelay = AVIFrameDelayOf(FAVIReader->Rate, FAVIReader->Scale);
    const int32_t bitCount = reader.BitCount();
    // Only 1-bit streams load as 1-bit grey; every other depth, 4 and 8 bits included, is
    // requested from the reader as 24-bit BGR.
    const bool mono = bitCount == 1;
    const int32_t w = reader.Width(), h = reader.Height();
    if (!PrepareBitmap(*FBitmap, w, h, mono ? qx1g : qx24RGB) ||
        !CopyFrameInto(reader, *FBitmap, mono ? plat::TVideoPixels::Mono1 : plat::TVideoPixels::Bgr24)) {
        SetAborting(true);
        return;
    }
    FBitmap->RemoveAlphaChannel(false, plat::clWhite);
    // These describe the stream's depth, not the loaded bitmap: an 8-bit stream reports 8 bits and
    // one sample though the image is 24-bit.
    SampleLayout(bitCount, FParams->BitsPerSample, FParams->SamplesPerPixel);
    FParams->DpiX = DefaultDpiX;
    FParams->DpiY = DefaultDpiY;
    FParams->Width = FParams->StoredWidth = w;
    FParams->Height = FParams->StoredHeight = h;
    FParams->FreePalette();
    UpdateAttached();
}

void TVantrelIO::CloseAVIFile() { FAVIReader.reset(); }

// ---- Media files -------------------------------------------------------------------------------

int32_t TVantrelIO::OpenMediaFile(const plat::WideString& fileName) {
    CloseMediaFile();
    // The aborting flag stays set through every early return and is cleared only once a frame
    // count is known.
    SetAborting(true);
    auto player = std::make_unique<TQXDirectShow>();
    player->SetSourceFile(fileName);
    player->SetGrab(true);
    player->Connect();
    player->Pause();
    player->SetTimeFormat(qxtfMediaTime);
    // Read in media time first; 0 means no reader or an empty file.
    const int64_t duration = player->GetDuration();
    if (duration <= 0)
        return 0;
    // Ignored when the reader has no frame count, so GetTimeFormat below still reports media time.
    player->SetTimeFormat(qxtfFrame);
    int64_t frames = player->GetDuration();
    const int64_t averageTime = player->GetAverageTimePerFrame();
    int64_t step = 1;
    // In media time a duration of 50000000 at 400000 per frame gives 125 frames stepped 400000
    // apart; in frame format the step is 1.
    if (player->GetTimeFormat() != qxtfFrame && averageTime > 0) {
        // Positions stay in media time: one frame is one frame time further.
        frames = duration / averageTime;
        step = averageTime;
    }
    // A file shorter than one frame time has no frame to index.
    if (frames <= 0 || frames > INT32_MAX)
        return 0;
    FMediaFile = std::move(player);
    FMediaFrameStep = step;
    FMediaFrames = static_cast<int32_t>(frames);
    // The divisor treats the duration as 100-nanosecond units: 50000000 over 125 frames is 5 s /
    // 125 = 40 ms.
    FMediaFrameTime = static_cast<double>(duration) / 10000000.0 / static_cast<double>(frames) * 1000.0;
    SetAborting(false);
    FParams->MediaFileFrameCount = FMediaFrames;
    FParams->FileType = qxftUnknown;
    FParams->FileName = fileName;
    int32_t w = 0, h = 0;
    plat::WideString subtype;
    // w and h stay 0 when GetVideoSize returns early.
    FMediaFile->GetVideoSize(w, h, subtype);
    FParams->Width = FParams->StoredWidth = w;
    FParams->Height = FParams->StoredHeight = h;
    return FMediaFrames;
}

void TVantrelIO::LoadFromMediaFile(int32_t index) {
    if (FMediaFile == nullptr)
        return;
    SetAborting(false);
    // The requested index is recorded even when it is rejected below.
    FParams->SetImageIndex(index);
    if (index < 0 || index >= FMediaFrames || !MakeConsistentBitmap({})) {
        SetAborting(true);
        return;
    }
    // A position in frames when the step is 1, otherwise in media time.
    FMediaFile->SetPosition(static_cast<int64_t>(index) * FMediaFrameStep);
    if (!FMediaFile->GetFrame(*FBitmap)) {
        SetAborting(true);
        return;
    }
    // Nearest whole millisecond, clamped to INT32_MAX: 33.37 gives 33.
    FParams->MediaFileFrameDelay = static_cast<int32_t>(std::nearbyint(std::min(FMediaFrameTime, double(INT32_MAX))));
    UpdateAttached();
}

void TVantrelIO::CloseMediaFile() {
    if (FMediaFile != nullptr)
        FMediaFile->Disconnect();
    FMediaFile.reset();
    FMediaFrames = 0;
}

// Created on first use and pointed at the window of the view attached at that moment;
// UpdateDShowNotifyWindow re-points it later.
TQXDirectShow* TVantrelIO::GetDShow() {
    if (FDShow == nullptr) {
        FDShow = std::make_unique<TQXDirectShow>();
        TQXView* view = FAttachedVantrel.load();
        FDShow->SetNotifyWindow(view != nullptr ? view->Handle() : nullptr, QXM_DSHOWFRAME, QXM_DSHOWEVENT);
    }
    return FDShow.get();
}

void TVantrelIO::UpdateDShowNotifyWindow() {
    TQXView* view = FAttachedVantrel.load();
    // Without a player or a view nothing changes, so a detached view leaves the old window in
    // place.
    if (FDShow == nullptr || view == nullptr)
        return;
    plat::HWND window = view->Handle();
    if (window != FDShow->NotifyWindow())
        FDShow->SetNotifyWindow(window, QXM_DSHOWFRAME, QXM_DSHOWEVENT);
}

// ---- TQXDirectShow -----------------------------------------------------------------------------

int32_t TQXSampleGrabberCB::BufferCB(double, const uint8_t*, int32_t) {
    // Posted, not sent, with the player's address as lParam, so the window handles it later from
    // its own queue; the result is 0 either way.
    if (FOwner.NotifyEnabled() && FOwner.NotifyWindow() != nullptr)
        plat::PostMessage(FOwner.NotifyWindow(), FOwner.FrameMessage(), 0, reinterpret_cast<plat::LPARAM>(&FOwner));
    return 0;
}

int32_t TQXSampleGrabberCB::SampleCB(double) { return 0; }

TQXDirectShow::TQXDirectShow() = default;

TQXDirectShow::~TQXDirectShow() { Disconnect(); }

// Resets state, time format and position; a source that fails to open or fit the codec limits
// leaves a connected player whose duration, position and frame time all answer 0.
void TQXDirectShow::Connect() {
    Disconnect();
    FConnected = true;
    FState = 0;
    FTimeFormat = qxtfMediaTime;
    FPosition = 0;
    auto reader = std::make_unique<plat::TVideoReader>();
    if (reader->Open(FSourceFile) && CodecImageFits(reader->Width(), reader->Height()))
        FReader = std::move(reader);
    // The callback exists only when grabbing with a window; SetNotifyWindow creates it if the
    // window is set after Connect.
    if (FGrab && FNotifyWindow != nullptr)
        FCallback = std::make_unique<TQXSampleGrabberCB>(*this);
}

void TQXDirectShow::Disconnect() {
    if (!FConnected)
        return;
    // Run sets 2 and Pause 1; both do nothing while disconnected.
    FState = 0;
    FReader.reset();
    FCallback.reset();
    FConnected = false;
}

void TQXDirectShow::Run() {
    if (FConnected)
        FState = 2;
}

void TQXDirectShow::Pause() {
    if (FConnected)
        FState = 1;
}

void TQXDirectShow::SetTimeFormat(int32_t code) {
    // Frame format needs a reader with a frame count; any other request is ignored and keeps the
    // position, while an accepted change resets it to 0.
    if (code == qxtfMediaTime || (code == qxtfFrame && FReader != nullptr && FReader->FrameCount() > 0)) {
        FTimeFormat = code;
        FPosition = 0;
    }
}

int64_t TQXDirectShow::GetDuration() const {
    if (FReader == nullptr)
        return 0;
    // Frames in frame format, media-time units otherwise.
    return FTimeFormat == qxtfFrame ? FReader->FrameCount() : FReader->Duration();
}

int64_t TQXDirectShow::GetPosition() const { return FReader != nullptr ? FPosition : 0; }

void TQXDirectShow::SetPosition(int64_t position) {
    if (FReader != nullptr)
        FPosition = position;
}

void TQXDirectShow::GetVideoSize(int32_t& width, int32_t& height, plat::WideString& subtypeName) const {
    // Outputs are left untouched without a reader or with grabbing off.
    if (FReader == nullptr || !FGrab)
        return;
    width = FReader->Width();
    height = FReader->Height();
    const plat::ByteString name = FReader->CodecName();
    // Each byte of the codec name becomes one character.
    subtypeName.assign(name.begin(), name.end());
}

int64_t TQXDirectShow::GetAverageTimePerFrame() const {
    return FReader != nullptr && FGrab ? FReader->AverageTimePerFrame() : 0;
}

bool TQXDirectShow::GetSample(const uint8_t* data, int64_t size, TQXBitmap& bitmap) {
    if (FReader == nullptr || !FGrab)
        return false;
    const int32_t w = FReader->Width(), h = FReader->Height();
    // A sample's rows run bottom-up, each padded to 4 bytes.
    const int64_t sampleRow = (static_cast<int64_t>(w) * 3 + 3) & ~int64_t(3);
    if (data != nullptr) {
        // A sample shorter than h padded rows fails before the bitmap is touched.
        if (size < sampleRow * h || !PrepareBitmap(bitmap, w, h, qx24RGB))
            return false;
        const size_t rowBytes = static_cast<size_t>(w) * 3;
        // Sample row h - 1 - y goes to bitmap row y, turning it top-down; only w * 3 bytes per row
        // are copied, leaving out the padding.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(bitmap.GetScanline(y), data + sampleRow * (h - 1 - y), rowBytes);
    } else {
        // Without data the frame is decoded at the stored position, as a frame index or a media
        // time according to the time format.
        const bool decoded =
            FTimeFormat == qxtfFrame ? FReader->DecodeFrame(FPosition) : FReader->DecodeFrameAt(FPosition);
        if (!decoded || !PrepareBitmap(bitmap, w, h, qx24RGB) ||
            !CopyFrameInto(*FReader, bitmap, plat::TVideoPixels::Bgr24))
            return false;
    }
    // Fires after either path; size is clamped to INT32_MAX for the callback's 32-bit parameter.
    if (FCallback != nullptr)
        FCallback->BufferCB(0, data, static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)));
    return true;
}

void TQXDirectShow::SetNotifyWindow(plat::HWND window, plat::UINT frameMessage, plat::UINT eventMessage) {
    FNotifyWindow = window;
    FFrameMessage = frameMessage;
    FEventMessage = eventMessage;
    // Creates the callback here when the window arrives after Connect, under the same conditions
    // Connect uses.
    if (FConnected && FGrab && window != nullptr && FCallback == nullptr)
        FCallback = std::make_unique<TQXSampleGrabberCB>(*this);
}

// Returns false without drawing; the two calls below do the same.
bool TQXDirectShow::RepaintVideo(plat::HWND, plat::HDC) { return false; }

bool TQXDirectShow::GetNativeVideoSize(int32_t&, int32_t&) { return false; }

bool TQXDirectShow::SetVideoPosition(const plat::TRect&, const plat::TRect&) { return false; }

}  // namespace imaging
