// JPEG reading for the GDI+-shaped engine, over libjpeg. Grey images come out indexed with a
// grey palette, colour images as 24-bit RGB, CMYK and YCCK images (Adobe files store the inks
// inverted) as RGB reporting the CMYK pixel format. With colour management an embedded ICC
// profile (APP2 "ICC_PROFILE" segments) is applied through LittleCMS.
#include "platform/gdiplus_internal.h"
#include "platform/jpeg_source.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace plat::gdip {

namespace {

// Progressive files with absurd numbers of scans cost unbounded time; real ones have a few.
constexpr int kMaxScans = 1000;

struct ErrorManager {
    jpeg_error_mgr Pub;
    jmp_buf Jump;
};

// libjpeg must never return from its error handler: it jumps back to DecodeJPEG.
[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    longjmp(err->Jump, 1);
}
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void Progress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans)
        ErrorExit(cinfo);
}

// The APP2 segments that are ICC_PROFILE chunks, in file order: their payloads one after another.
struct IccChunks {
    std::vector<uint8_t> Bytes;
    std::vector<std::pair<size_t, size_t>> Parts;  // offset and length in Bytes
};

// Takes an APP2 segment off the source and keeps it when it is an ICC_PROFILE chunk. libjpeg's own
// keeping walks its whole list for each segment it adds, so a file of many small segments would
// cost the square of their number. Runs inside libjpeg: errors leave by ErrorExit's jump.
boolean KeepIccChunk(j_decompress_ptr cinfo)
{
    auto& icc = *static_cast<IccChunks*>(cinfo->client_data);
    auto next = [cinfo]() -> unsigned {
        uint8_t byte = 0;
        if (!JpegSourceTake(cinfo, &byte, 1))
            ErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
        return byte;
    };
    long length = long(next()) << 8;
    length |= long(next());
    length -= 2;
    if (length <= 0)
        return TRUE;
    const size_t at = icc.Bytes.size();
    bool grown = true;
    try {
        icc.Bytes.resize(at + size_t(length));
    } catch (...) {
        grown = false;
    }
    if (!grown)
        ErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
    if (!JpegSourceTake(cinfo, icc.Bytes.data() + at, size_t(length)))
        ErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
    if (length < 14 || std::memcmp(icc.Bytes.data() + at, "ICC_PROFILE", 12) != 0) {
        icc.Bytes.resize(at);
        return TRUE;
    }
    try {
        icc.Parts.emplace_back(at, size_t(length));
    } catch (...) {
        grown = false;
    }
    if (!grown)
        ErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
    return TRUE;
}

// Everything used inside the setjmp region, so a longjmp skips no destructor.
struct Job {
    IccChunks Icc;
    jpeg_decompress_struct Cinfo{};
    ErrorManager Err{};
    jpeg_progress_mgr ProgressMgr{};
    bool Created = false;
    ~Job()
    {
        if (Created)
            jpeg_destroy_decompress(&Cinfo);
    }
    QImage Pixels;
    std::vector<uint8_t> Row;
    std::vector<uint8_t> Cmyk;
    std::vector<uint8_t> Profile;
};

// Joins the APP2 ICC_PROFILE segments in their sequence order; empty when incomplete.
void CollectProfile(const IccChunks& icc, std::vector<uint8_t>& profile)
{
    int count = 0;
    const uint8_t* parts[256] = {};
    size_t lens[256] = {};
    for (const auto& [at, length] : icc.Parts) {
        const uint8_t* data = icc.Bytes.data() + at;
        const int seq = data[12], total = data[13];
        if (seq < 1 || total < 1 || seq > total)
            return;
        if (count == 0)
            count = total;
        else if (count != total)
            return;
        if (parts[seq - 1])
            return;
        parts[seq - 1] = data + 14;
        lens[seq - 1] = length - 14;
    }
    for (int i = 0; i < count; ++i)
        if (!parts[i])
            return;
    for (int i = 0; i < count; ++i)
        profile.insert(profile.end(), parts[i], parts[i] + lens[i]);
}

inline uint8_t Mul255(unsigned a, unsigned b) { return uint8_t((a * b + 127) / 255); }

}  // namespace

GpStatus DecodeJPEG(const uint8_t* data, size_t size, bool icm, Decoded& out)
{
    if (size < 4 || size > 0xFFFFFFFFu)
        return GpStatus::InvalidParameter;
    Job job;
    Decoded d;
    job.Cinfo.err = jpeg_std_error(&job.Err.Pub);
    job.Err.Pub.error_exit = ErrorExit;
    job.Err.Pub.emit_message = EmitMessage;
    job.Err.Pub.output_message = OutputMessage;
    if (setjmp(job.Err.Jump))
        return GpStatus::InvalidParameter;
    jpeg_create_decompress(&job.Cinfo);
    job.Created = true;
    job.ProgressMgr.progress_monitor = Progress;
    job.Cinfo.progress = &job.ProgressMgr;
    jpeg_mem_src(&job.Cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    job.Cinfo.client_data = &job.Icc;
    if (icm)
        jpeg_set_marker_processor(&job.Cinfo, JPEG_APP0 + 2, KeepIccChunk);
    jpeg_read_header(&job.Cinfo, TRUE);
    j_decompress_ptr ci = &job.Cinfo;
    const int64_t w = ci->image_width, h = ci->image_height;
    if (!ImageSizeAllowed(w, h))
        return GpStatus::OutOfMemory;
    // Huffman coding spends at least a bit on every 8 x 8 block of every component, so the bytes
    // left bound the pixels they can fill (a block of the most subsampled component covers the
    // most pixels). Arithmetic coding has no such floor.
    if (!ci->arith_code && ci->num_components > 0) {
        int64_t fewest = int64_t(ci->max_h_samp_factor) * ci->max_v_samp_factor;
        for (int c = 0; c < ci->num_components; ++c)
            fewest = std::min<int64_t>(fewest, int64_t(ci->comp_info[c].h_samp_factor) * ci->comp_info[c].v_samp_factor);
        const int64_t pixelsPerBlock = 64 * int64_t(ci->max_h_samp_factor) * ci->max_v_samp_factor / std::max<int64_t>(fewest, 1);
        if (!DataCanFill(w * h, int64_t(ci->src->bytes_in_buffer) * 8 * pixelsPerBlock))
            return GpStatus::OutOfMemory;
    }
    if (icm)
        CollectProfile(job.Icc, job.Profile);

    if (ci->density_unit == 1 && ci->X_density && ci->Y_density) {
        d.DpiX = ci->X_density;
        d.DpiY = ci->Y_density;
    } else if (ci->density_unit == 2 && ci->X_density && ci->Y_density) {
        d.DpiX = ci->X_density * 2.54;
        d.DpiY = ci->Y_density * 2.54;
    }

    const J_COLOR_SPACE in = ci->jpeg_color_space;
    const bool cmyk = in == JCS_CMYK || in == JCS_YCCK;
    const bool grey = in == JCS_GRAYSCALE;
    if (cmyk) {
        ci->out_color_space = JCS_CMYK;
    } else if (grey) {
        ci->out_color_space = JCS_GRAYSCALE;
    } else {
        ci->out_color_space = JCS_EXT_BGRX;
    }
    jpeg_start_decompress(ci);
    if (ci->output_width != w || ci->output_height != h)
        return GpStatus::InvalidParameter;
    if ((cmyk && ci->output_components != 4) || (grey && ci->output_components != 1) ||
        (!cmyk && !grey && ci->output_components != 4))
        return GpStatus::InvalidParameter;
    job.Pixels = AllocImage(w, h, grey ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (job.Pixels.isNull())
        return GpStatus::OutOfMemory;
    // Adobe files store CMYK inverted (255 means no ink).
    const bool inverted = ci->saw_Adobe_marker;
    const bool keepCmyk = cmyk && !job.Profile.empty();
    if (cmyk) {
        job.Row.resize(size_t(w) * 4);
        if (keepCmyk)
            job.Cmyk.resize(size_t(w) * size_t(h) * 4);
    }
    while (ci->output_scanline < ci->output_height) {
        const int y = int(ci->output_scanline);
        if (cmyk) {
            JSAMPROW row = keepCmyk ? job.Cmyk.data() + size_t(y) * size_t(w) * 4 : job.Row.data();
            if (jpeg_read_scanlines(ci, &row, 1) != 1)
                break;
            auto* dst = reinterpret_cast<uint32_t*>(job.Pixels.scanLine(y));
            const uint8_t* s = row;
            for (int64_t x = 0; x < w; ++x, s += 4) {
                unsigned c = s[0], m = s[1], yy = s[2], k = s[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                dst[x] = 0xFF000000u | (uint32_t(Mul255(c, k)) << 16) | (uint32_t(Mul255(m, k)) << 8) | Mul255(yy, k);
            }
        } else {
            JSAMPROW row = job.Pixels.scanLine(y);
            if (jpeg_read_scanlines(ci, &row, 1) != 1)
                break;
        }
    }
    jpeg_finish_decompress(ci);
    if (grey) {
        QList<QRgb> table;
        for (uint32_t i = 0; i < 256; ++i)
            table.append(0xFF000000u | (i << 16) | (i << 8) | i);
        job.Pixels.setColorTable(table);
        d.Format = PixelFormat8bppIndexed;
    } else {
        d.Format = cmyk ? PixelFormat32bppCMYK : PixelFormat24bppRGB;
    }
    if (!job.Profile.empty()) {
        if (keepCmyk)
            ApplyIccProfileCmyk(job.Pixels, job.Cmyk.data(), inverted, job.Profile.data(), job.Profile.size());
        else
            ApplyIccProfile(job.Pixels, job.Profile.data(), job.Profile.size());
        if (grey && job.Pixels.format() == QImage::Format_RGB32)
            d.Format = PixelFormat24bppRGB;
    }
    d.Pixels = std::move(job.Pixels);
    out = std::move(d);
    return GpStatus::Ok;
}

}  // namespace plat::gdip
