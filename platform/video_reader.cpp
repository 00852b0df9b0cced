// The video reader over libavformat, libavcodec and libswscale.
#include "platform/video_reader.h"

#include "platform/files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <vector>

namespace plat {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units
constexpr AVRational kTicks{1, 10000000};
// Largest frame taken: 8K video is 33 million pixels.
constexpr int64_t kMaxPixels = int64_t(1) << 26;
constexpr int kMaxSide = 32768;
// Without a container index, a target more than this many frames ahead is reached by seeking.
constexpr int64_t kFarAheadFrames = 250;

void QuietLibraries() {
    static std::atomic<bool> done{false};
    if (!done.exchange(true))
        av_log_set_level(AV_LOG_QUIET);
}

bool ValidRate(AVRational r) { return r.num > 0 && r.den > 0; }

// Time stamps come from the file: sums and differences saturate instead of overflowing.
int64_t SatAdd(int64_t a, int64_t b) {
    int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}
int64_t SatSub(int64_t a, int64_t b) {
    int64_t r = 0;
    return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}

// A frame time beyond this (in time-base units) is taken as no frame time at all.
constexpr int64_t kMaxFrameTs = INT64_MAX / 1024;

}  // namespace

struct TVideoReader::TImpl {
    ByteString FileName;  // as FFmpeg opens it
    AVFormatContext* Format = nullptr;
    AVCodecContext* Decoder = nullptr;
    AVStream* Stream = nullptr;
    int StreamIndex = -1;
    AVPacket* Packet = nullptr;
    AVFrame* Current = nullptr;  // the frame answered last
    AVFrame* Pending = nullptr;  // decoded ahead of it, not yet passed
    SwsContext* Scaler = nullptr;
    std::vector<uint8_t> Gray;   // rows of a 1-bit conversion

    int32_t Width = 0, Height = 0;
    int64_t Frames = 0;
    int64_t Duration = 0;     // 100 ns
    int64_t FrameTime = 0;    // 100 ns per frame, 0 unknown
    AVRational Rate{0, 0};
    int32_t BitCount = 24;
    ByteString CodecName;

    AVRational TimeBase{0, 1};
    int64_t StartTs = 0;       // stream time base
    int64_t FrameTs = 0;       // one frame in the stream time base, 0 unknown

    bool HaveCurrent = false, HavePending = false, CurrentValid = false;
    int64_t CurrentTs = 0, PendingTs = 0, LastTs = AV_NOPTS_VALUE;
    int64_t CurrentIndex = -1;  // counted frames, when time stamps cannot say
    bool DemuxEnded = false, Drained = false;

    ~TImpl() { Release(); }

    // A frame the converter can take, so that a caller may prepare its target before copying.
    static bool Convertible(const AVFrame* f) {
        const auto format = static_cast<AVPixelFormat>(f->format);
        return f->width > 0 && f->height > 0 && format != AV_PIX_FMT_NONE && sws_isSupportedInput(format);
    }

    void Release() {
        sws_freeContext(Scaler);
        Scaler = nullptr;
        av_frame_free(&Current);
        av_frame_free(&Pending);
        av_packet_free(&Packet);
        avcodec_free_context(&Decoder);
        avformat_close_input(&Format);
        Stream = nullptr;
        StreamIndex = -1;
    }

    // Opens the container and the decoder of the first video stream.
    bool OpenInput() {
        AVDictionary* options = nullptr;
        // A file name never reaches a network or device protocol.
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int rc = avformat_open_input(&Format, FileName.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (rc < 0)
            return false;
        if (avformat_find_stream_info(Format, nullptr) < 0)
            return false;
        const AVCodec* codec = nullptr;
        for (unsigned i = 0; i < Format->nb_streams; ++i) {
            AVStream* st = Format->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                continue;
            codec = avcodec_find_decoder(st->codecpar->codec_id);
            if (codec == nullptr)
                return false;
            Stream = st;
            StreamIndex = static_cast<int>(i);
            break;
        }
        if (Stream == nullptr)
            return false;
        Decoder = avcodec_alloc_context3(codec);
        if (Decoder == nullptr || avcodec_parameters_to_context(Decoder, Stream->codecpar) < 0)
            return false;
        Decoder->thread_count = 0;  // as many as the machine has
        Decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(Decoder, codec, nullptr) < 0)
            return false;
        Packet = av_packet_alloc();
        Current = av_frame_alloc();
        Pending = av_frame_alloc();
        return Packet != nullptr && Current != nullptr && Pending != nullptr;
    }

    void ResetDecodeState() {
        HaveCurrent = HavePending = CurrentValid = false;
        LastTs = AV_NOPTS_VALUE;
        CurrentIndex = -1;
        DemuxEnded = Drained = false;
    }

    // Back to the stream's start: a seek, or when the container cannot seek, a fresh open.
    bool Rewind() { return SeekTo(StartTs) || Reopen(); }

    bool Reopen() {
        Release();
        ResetDecodeState();
        return OpenInput();
    }

    // Seeks to the last key frame at or before ts.
    bool SeekTo(int64_t ts) {
        if (av_seek_frame(Format, StreamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(Decoder);
        ResetDecodeState();
        return true;
    }

    // The next decoded frame into out with its time stamp; false at the stream's end.
    bool ReceiveNext(AVFrame* out, int64_t& ts) {
        if (Drained)
            return false;
        for (;;) {
            const int rc = avcodec_receive_frame(Decoder, out);
            if (rc == 0) {
                ts = out->best_effort_timestamp;
                if (ts == AV_NOPTS_VALUE)
                    ts = out->pts;
                if (ts == AV_NOPTS_VALUE)
                    ts = LastTs == AV_NOPTS_VALUE ? StartTs : SatAdd(LastTs, std::max<int64_t>(FrameTs, 1));
                LastTs = ts;
                return true;
            }
            if (rc != AVERROR(EAGAIN) || DemuxEnded) {
                Drained = true;
                return false;
            }
            if (av_read_frame(Format, Packet) < 0) {
                DemuxEnded = true;
                avcodec_send_packet(Decoder, nullptr);  // drain what the decoder holds
                // Once drained the decoder answers EOF; an EAGAIN now would loop for ever.
                continue;
            }
            if (Packet->stream_index == StreamIndex) {
                // A packet the decoder refuses (damaged data) is skipped.
                avcodec_send_packet(Decoder, Packet);
            }
            av_packet_unref(Packet);
        }
    }

    // Decodes forward until the frame shown at limit (time stamps up to limit) is Current.
    // false when the stream ends before it or holds nothing there.
    bool DecodeForward(int64_t target, int64_t limit) {
        for (;;) {
            if (HavePending) {
                // A target before the first frame reached gets that frame (the caller decides
                // whether it may).
                if (PendingTs > limit && HaveCurrent)
                    return true;
                std::swap(Current, Pending);
                CurrentTs = PendingTs;
                HaveCurrent = true;
                HavePending = false;
            }
            int64_t ts = 0;
            if (!ReceiveNext(Pending, ts)) {
                // Past the last frame the stream ends: a target beyond that frame's time is
                // not in the stream (a file cut short, an index past the end).
                if (!HaveCurrent)
                    return false;
                return FrameTs == 0 || target < SatAdd(CurrentTs, FrameTs);
            }
            HavePending = true;
            PendingTs = ts;
        }
    }

    // Whether a key frame between the decoder's position and ts makes a seek cheaper than
    // decoding forward.
    bool WorthSeeking(int64_t ts) {
        const int64_t from = HavePending ? PendingTs : CurrentTs;
        const int index = av_index_search_timestamp(Stream, ts, AVSEEK_FLAG_BACKWARD);
        if (index >= 0) {
            const AVIndexEntry* entry = avformat_index_get_entry(Stream, index);
            return entry != nullptr && entry->timestamp > from;
        }
        return FrameTs > 0 && SatSub(ts, from) / kFarAheadFrames > FrameTs;
    }

    bool DecodeAtTs(int64_t target) {
        CurrentValid = false;
        if (target < StartTs)
            return false;
        const int64_t limit = target + FrameTs / 2;
        const bool positioned = HaveCurrent || HavePending || LastTs != AV_NOPTS_VALUE || DemuxEnded;
        if (HaveCurrent && CurrentTs <= limit && HavePending && PendingTs > limit)
            return CurrentValid = Convertible(Current);  // the same frame again
        bool sought = false;
        if (positioned) {
            const bool backwards = HaveCurrent ? limit < CurrentTs : true;
            if (backwards || WorthSeeking(limit)) {
                sought = SeekTo(limit);
                if (!sought && !Reopen())
                    return false;
            }
        }
        if (!DecodeForward(target, limit))
            return false;
        if (CurrentTs > limit && sought) {
            // The seek landed past the target (a coarse index): start over from the beginning.
            if (!Rewind() || !DecodeForward(target, limit))
                return false;
        }
        return CurrentValid = Convertible(Current);
    }

    // Frames counted from the start, for a stream whose time stamps give no frame time.
    bool DecodeCounted(int64_t index) {
        CurrentValid = false;
        if (index < CurrentIndex || (CurrentIndex < 0 && LastTs != AV_NOPTS_VALUE)) {
            if (!Rewind())
                return false;
        }
        while (CurrentIndex < index) {
            int64_t ts = 0;
            if (!ReceiveNext(Current, ts)) {
                CurrentIndex = INT64_MAX;  // Current is gone: the next request starts over
                return false;
            }
            ++CurrentIndex;
        }
        HaveCurrent = true;
        HavePending = false;
        return CurrentValid = Convertible(Current);
    }

    // The time per frame from the first two time stamps, when the stream states no rate.
    void MeasureFrameTime() {
        int64_t first = 0, second = 0;
        if (ReceiveNext(Current, first) && ReceiveNext(Current, second) && second > first) {
            const int64_t frameTs = SatSub(second, first);
            if (frameTs <= kMaxFrameTs) {
                FrameTs = frameTs;
                FrameTime = av_rescale_q(FrameTs, TimeBase, kTicks);
            }
        }
        if (!Rewind())
            Release();
    }
};

TVideoReader::TVideoReader() = default;
TVideoReader::~TVideoReader() = default;

bool TVideoReader::Open(const WideString& fileName) {
    Close();
    QuietLibraries();
    auto impl = std::make_unique<TImpl>();
    impl->FileName = "file:" + SysFileName(fileName);
    if (!impl->OpenInput())
        return false;
    const AVCodecParameters* par = impl->Stream->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide ||
        int64_t(par->width) * par->height > kMaxPixels)
        return false;
    impl->Width = par->width;
    impl->Height = par->height;
    impl->TimeBase = impl->Stream->time_base;
    if (!ValidRate(impl->TimeBase))
        return false;
    impl->StartTs = impl->Stream->start_time != AV_NOPTS_VALUE ? impl->Stream->start_time : 0;
    impl->Frames = std::max<int64_t>(impl->Stream->nb_frames, 0);
    if (impl->Stream->duration != AV_NOPTS_VALUE && impl->Stream->duration > 0)
        impl->Duration = av_rescale_q(impl->Stream->duration, impl->TimeBase, kTicks);
    else if (impl->Format->duration != AV_NOPTS_VALUE && impl->Format->duration > 0)
        impl->Duration = av_rescale_q(impl->Format->duration, AVRational{1, AV_TIME_BASE}, kTicks);
    impl->Duration = std::max<int64_t>(impl->Duration, 0);  // a rescale that overflowed
    AVRational rate = impl->Stream->avg_frame_rate;
    if (!ValidRate(rate))
        rate = impl->Stream->r_frame_rate;
    const int64_t frameTs = ValidRate(rate) ? av_rescale_q(1, av_inv_q(rate), impl->TimeBase) : 0;
    if (ValidRate(rate) && frameTs >= 0 && frameTs <= kMaxFrameTs) {
        impl->Rate = rate;
        impl->FrameTime = av_rescale(kTicksPerSecond, rate.den, rate.num);
        impl->FrameTs = std::max<int64_t>(frameTs, 1);
    }
    impl->BitCount = par->codec_id == AV_CODEC_ID_RAWVIDEO && par->bits_per_coded_sample > 0
                         ? par->bits_per_coded_sample
                         : 24;
    impl->CodecName = avcodec_get_name(par->codec_id);
    if (impl->FrameTs == 0) {
        impl->MeasureFrameTime();
        if (impl->Format == nullptr)
            return false;
    }
    FImpl = std::move(impl);
    return true;
}

void TVideoReader::Close() { FImpl.reset(); }
bool TVideoReader::IsOpen() const { return FImpl != nullptr; }
int32_t TVideoReader::Width() const { return FImpl ? FImpl->Width : 0; }
int32_t TVideoReader::Height() const { return FImpl ? FImpl->Height : 0; }
int64_t TVideoReader::FrameCount() const { return FImpl ? FImpl->Frames : 0; }
int64_t TVideoReader::Duration() const { return FImpl ? FImpl->Duration : 0; }
int64_t TVideoReader::AverageTimePerFrame() const { return FImpl ? FImpl->FrameTime : 0; }
int32_t TVideoReader::Rate() const { return FImpl ? FImpl->Rate.num : 0; }
int32_t TVideoReader::Scale() const { return FImpl ? FImpl->Rate.den : 0; }
int32_t TVideoReader::BitCount() const { return FImpl ? FImpl->BitCount : 0; }
ByteString TVideoReader::CodecName() const { return FImpl ? FImpl->CodecName : ByteString(); }

bool TVideoReader::DecodeFrame(int64_t index) {
    if (!FImpl || FImpl->Format == nullptr || index < 0)
        return false;
    TImpl& d = *FImpl;
    if (d.FrameTs == 0)
        return d.DecodeCounted(index);
    // Frame n is shown from n frame times after the start; rounded as the muxers round.
    int64_t offset = 0;
    if (d.Rate.num > 0) {
        offset = av_rescale_q_rnd(index, av_inv_q(d.Rate), d.TimeBase, AV_ROUND_NEAR_INF);
    } else {
        if (index > INT64_MAX / 4 / d.FrameTs)
            return false;
        offset = index * d.FrameTs;
    }
    if (offset < 0 || offset > INT64_MAX / 4 || d.StartTs > INT64_MAX / 4 || d.StartTs < INT64_MIN / 4)
        return false;
    return d.DecodeAtTs(d.StartTs + offset);
}

bool TVideoReader::DecodeFrameAt(int64_t time) {
    if (!FImpl || FImpl->Format == nullptr || time < 0)
        return false;
    TImpl& d = *FImpl;
    if (d.FrameTs == 0)
        return time == 0 && d.DecodeCounted(0);
    const int64_t offset = av_rescale_q(time, kTicks, d.TimeBase);
    if (offset < 0 || offset > INT64_MAX / 4 || d.StartTs > INT64_MAX / 4 || d.StartTs < INT64_MIN / 4)
        return false;
    return d.DecodeAtTs(d.StartTs + offset);
}

bool TVideoReader::CopyFrame(TVideoPixels pixels, uint8_t* dst, ptrdiff_t stride) {
    if (!FImpl || !FImpl->CurrentValid || dst == nullptr)
        return false;
    TImpl& d = *FImpl;
    const AVFrame* f = d.Current;
    if (!TImpl::Convertible(f))
        return false;
    const auto srcFormat = static_cast<AVPixelFormat>(f->format);
    const AVPixelFormat dstFormat = pixels == TVideoPixels::Bgr24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_GRAY8;
    d.Scaler = sws_getCachedContext(d.Scaler, f->width, f->height, srcFormat, d.Width, d.Height, dstFormat,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (d.Scaler == nullptr)
        return false;
    if (pixels == TVideoPixels::Bgr24) {
        uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(stride), 0, 0, 0};
        return sws_scale(d.Scaler, f->data, f->linesize, 0, f->height, planes, strides) == d.Height;
    }
    // 1 bit: grey first, then a threshold at half grey.
    const size_t grayStride = (static_cast<size_t>(d.Width) + 31) & ~size_t(31);
    d.Gray.resize(grayStride * static_cast<size_t>(d.Height));
    uint8_t* planes[4] = {d.Gray.data(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(grayStride), 0, 0, 0};
    if (sws_scale(d.Scaler, f->data, f->linesize, 0, f->height, planes, strides) != d.Height)
        return false;
    const int32_t bytes = (d.Width + 7) / 8;
    for (int32_t y = 0; y < d.Height; ++y) {
        const uint8_t* g = d.Gray.data() + grayStride * static_cast<size_t>(y);
        uint8_t* row = dst + stride * y;
        std::fill(row, row + bytes, uint8_t(0));
        for (int32_t x = 0; x < d.Width; ++x)
            if (g[x] >= 128)
                row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return true;
}

}  // namespace plat
