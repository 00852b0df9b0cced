// JPEG 2000 test data written by OpenJPEG's own encoder, lossless, for the tests of the
// JPEG 2000 bitmap, of the image decoder's JPX stage and of the imaging engine's JPEG 2000 codec.
#pragma once

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace jpxtest {

struct Component {
    uint32_t prec = 8;
    bool sgnd = false;
    uint32_t dx = 1, dy = 1;
    uint16_t alpha = 0;  // the encoder writes a channel definition for one opacity component
};

struct Encoded {
    std::vector<uint8_t> data;
    size_t pos = 0;
};

inline OPJ_SIZE_T WriteFn(void* buf, OPJ_SIZE_T n, void* user)
{
    auto* e = static_cast<Encoded*>(user);
    if (e->data.size() < e->pos + n) e->data.resize(e->pos + n);
    std::memcpy(e->data.data() + e->pos, buf, n);
    e->pos += n;
    return n;
}
inline OPJ_OFF_T SkipFn(OPJ_OFF_T n, void* user)
{
    auto* e = static_cast<Encoded*>(user);
    e->pos = static_cast<size_t>(static_cast<OPJ_OFF_T>(e->pos) + n);
    if (e->data.size() < e->pos) e->data.resize(e->pos);
    return n;
}
inline OPJ_BOOL SeekFn(OPJ_OFF_T n, void* user)
{
    auto* e = static_cast<Encoded*>(user);
    e->pos = static_cast<size_t>(n);
    if (e->data.size() < e->pos) e->data.resize(e->pos);
    return OPJ_TRUE;
}
inline void Quiet(const char*, void*) {}

using SampleFn = std::function<int32_t(int comp, int x, int y)>;

// Lossless encoding of a width x height image; sample(c, x, y) gives component c's sample at
// its own grid position. As many resolution levels as the smallest component allows, up to
// maxResolutions.
inline std::string Encode(OPJ_CODEC_FORMAT format, OPJ_COLOR_SPACE space, int width, int height,
                          const std::vector<Component>& comps, const SampleFn& sample, int maxResolutions = 3)
{
    std::vector<opj_image_cmptparm_t> parms(comps.size());
    for (size_t i = 0; i < comps.size(); ++i) {
        std::memset(&parms[i], 0, sizeof parms[i]);
        parms[i].dx = comps[i].dx;
        parms[i].dy = comps[i].dy;
        parms[i].w = (width + comps[i].dx - 1) / comps[i].dx;
        parms[i].h = (height + comps[i].dy - 1) / comps[i].dy;
        parms[i].prec = comps[i].prec;
        parms[i].sgnd = comps[i].sgnd;
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(comps.size()), parms.data(), space);
    image->x1 = width;
    image->y1 = height;
    for (size_t i = 0; i < comps.size(); ++i) {
        image->comps[i].alpha = comps[i].alpha;
        for (uint32_t y = 0; y < parms[i].h; ++y)
            for (uint32_t x = 0; x < parms[i].w; ++x)
                image->comps[i].data[y * parms[i].w + x] = sample(static_cast<int>(i), x, y);
    }
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.tcp_rates[0] = 0;
    p.cp_disto_alloc = 1;
    p.tcp_mct = 0;
    p.numresolution = maxResolutions;
    for (const auto& parm : parms)
        while (p.numresolution > 1 && (std::min(parm.w, parm.h) >> (p.numresolution - 1)) == 0) --p.numresolution;
    opj_codec_t* codec = opj_create_compress(format);
    opj_set_error_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    Encoded out;
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream, WriteFn);
    opj_stream_set_skip_function(stream, SkipFn);
    opj_stream_set_seek_function(stream, SeekFn);
    const bool ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(ok);
    return std::string(out.data.begin(), out.data.end());
}

// A J2K codestream of 8-bit components and one resolution level; samples[c][y * w + x].
inline std::string J2K(int w, int h, const std::vector<std::vector<int>>& samples)
{
    return Encode(OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, w, h, std::vector<Component>(samples.size()),
                  [&](int c, int x, int y) { return samples[size_t(c)][size_t(y * w + x)]; }, 1);
}

}  // namespace jpxtest
