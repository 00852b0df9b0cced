// Video file frames for TVantrelIO: the AVI reading state and TQXDirectShow, the player the
// media-file calls drive. Both stand on the platform's video reader, so every container and
// codec it knows is read by either path.
//
// TQXDirectShow keeps the shape of a file-playback graph (connect, run and pause states, time
// formats, positions, a sample grabber handing out 24-bit frames) without a renderer: nothing
// is drawn into a window, and the renderer calls answer that there is no video.
#pragma once

#include "platform/gdi.h"
#include "platform/object.h"
#include "platform/types.h"
#include "platform/video_reader.h"

#include <cstdint>
#include <memory>

namespace imaging {

class TQXBitmap;
class TQXDirectShow;

// The open AVI file of a TVantrelIO: the reader of its first video stream, its frame count and
// rate as the stream header gives them.
class TQXAVIReader {
public:
    plat::TVideoReader Reader;
    int32_t Frames = 0;
    int32_t Rate = 0;   // frames per second = Rate / Scale
    int32_t Scale = 0;
};

// Milliseconds per frame, truncated: 1000 / (rate / scale); 0 when either is 0.
int32_t AVIFrameDelayOf(int32_t rate, int32_t scale);

// The sample grabber's callback object: tells the player's notification window of each frame
// that passes the grabber.
class TQXSampleGrabberCB {
public:
    explicit TQXSampleGrabberCB(TQXDirectShow& owner) : FOwner(owner) {}
    // Posts the frame message (wParam 0, lParam the player) when the player's notifications are
    // on; errors are ignored. Answers 0 (success).
    int32_t BufferCB(double sampleTime, const uint8_t* buffer, int32_t length);
    // Does nothing; answers 0.
    int32_t SampleCB(double sampleTime);

private:
    TQXDirectShow& FOwner;
};

// Time formats of TQXDirectShow::SetTimeFormat and GetTimeFormat.
constexpr int32_t qxtfNone = 0, qxtfFrame = 1, qxtfSample = 2, qxtfField = 3, qxtfByte = 4, qxtfMediaTime = 5;

class TQXDirectShow : public plat::TObject {
public:
    TQXDirectShow();
    ~TQXDirectShow() override;

    // What Connect opens, and whether it puts a sample grabber in the graph.
    const plat::WideString& SourceFile() const { return FSourceFile; }
    void SetSourceFile(const plat::WideString& value) { FSourceFile = value; }
    bool Grab() const { return FGrab; }
    void SetGrab(bool value) { FGrab = value; }
    // The notification switch (on at creation); a view clears it while it handles a frame.
    bool NotifyEnabled() const { return FNotifyEnabled; }
    void SetNotifyEnabled(bool value) { FNotifyEnabled = value; }

    // Opens the source file (a graph whose file cannot be read has nothing to play: its
    // duration is 0). Connected, stopped, time format media time.
    void Connect();
    // Stops and releases everything; nothing when not connected.
    void Disconnect();
    bool IsConnected() const { return FConnected; }
    // Play states: nothing without a graph.
    void Run();
    void Pause();
    // 0 stopped, 1 paused, 2 running; 0 without a graph.
    int32_t GetState() const { return FConnected ? FState : 0; }

    // The frame format is taken only when the file records its frame count; other codes but
    // media time are refused (the format stays). GetTimeFormat answers the format in use.
    void SetTimeFormat(int32_t code);
    int32_t GetTimeFormat() const { return FTimeFormat; }
    // In the current time format; 0 without a graph.
    int64_t GetDuration() const;
    int64_t GetPosition() const;
    // Absolute seek in the current time format; the frame there is decoded when grabbed.
    void SetPosition(int64_t position);
    // The video's size and its codec as subtype name; unchanged without a grabbing graph.
    void GetVideoSize(int32_t& width, int32_t& height, plat::WideString& subtypeName) const;
    // 100 ns per frame from the stream's rate or its first two time stamps, else 0.
    int64_t GetAverageTimePerFrame() const;
    // Puts a 24-bit frame into bitmap, reallocated as qx24RGB of the video's size (in memory)
    // unless it already is. With data, the frame is that sample (bottom-up rows, each padded to
    // 4 bytes, size bytes in all); without, the frame at the position is decoded. False, the
    // bitmap untouched, when there is no grabbing graph or no frame there.
    bool GetSample(const uint8_t* data, int64_t size, TQXBitmap& bitmap);
    bool GetFrame(TQXBitmap& bitmap) { return GetSample(nullptr, 0, bitmap); }

    // Stores the window and its two messages; a graph posts its events there as eventMessage.
    void SetNotifyWindow(plat::HWND window, plat::UINT frameMessage, plat::UINT eventMessage);
    plat::HWND NotifyWindow() const { return FNotifyWindow; }
    plat::UINT FrameMessage() const { return FFrameMessage; }
    plat::UINT EventMessage() const { return FEventMessage; }

    // The renderer's calls: a file graph renders no video, so they all answer false.
    bool RepaintVideo(plat::HWND window, plat::HDC dc);
    bool GetNativeVideoSize(int32_t& width, int32_t& height);
    bool SetVideoPosition(const plat::TRect& source, const plat::TRect& destination);
    bool VideoInWindow() const { return false; }

private:
    plat::WideString FSourceFile;
    bool FGrab = true;
    bool FNotifyEnabled = true;
    plat::HWND FNotifyWindow = nullptr;
    plat::UINT FFrameMessage = 0;
    plat::UINT FEventMessage = 0;
    bool FConnected = false;
    int32_t FState = 0;
    int32_t FTimeFormat = qxtfMediaTime;
    int64_t FPosition = 0;  // in FTimeFormat
    std::unique_ptr<plat::TVideoReader> FReader;  // open while the file could be read
    std::unique_ptr<TQXSampleGrabberCB> FCallback;
};

}  // namespace imaging
