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
#include <utility>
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
// maxResolutions; tune, when given, changes the encoder's parameters last (tiles, tile-parts).
inline std::string Encode(OPJ_CODEC_FORMAT format, OPJ_COLOR_SPACE space, int width, int height,
                          const std::vector<Component>& comps, const SampleFn& sample, int maxResolutions = 3,
                          const std::function<void(opj_cparameters_t&)>& tune = {})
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
    if (tune)
        tune(p);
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

// ---- Codestreams written by hand: they declare what a test likes and carry no coded data ----

inline std::string BigEndian(uint64_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += char(i < 8 ? v >> (8 * i) : 0);
    return s;
}

// Coding style parameters (of a COD or COC segment): decomposition levels, code-block width and
// height exponents less two, and one precinct byte (height exponent << 4 | width exponent) per
// resolution, or none for the largest precincts.
inline std::string CodingParameters(int levels, int cbw, int cbh, const std::string& precincts)
{
    return std::string{char(levels), char(cbw), char(cbh), 0, 1} + precincts;
}

// A COD segment: one quality layer, no component transform.
inline std::string CodSegment(int levels, int cbw = 4, int cbh = 4, const std::string& precincts = "")
{
    const std::string body = std::string{char(precincts.empty() ? 0 : 1), 0, 0, 1, 0} +
                             CodingParameters(levels, cbw, cbh, precincts);
    return "\xFF\x52" + BigEndian(uint32_t(2 + body.size()), 2) + body;
}

// A COC segment for component c of an image of fewer than 257 components.
inline std::string CocSegment(int c, int levels, int cbw, int cbh)
{
    const std::string body = std::string{char(c), 0} + CodingParameters(levels, cbw, cbh, "");
    return "\xFF\x53" + BigEndian(uint32_t(2 + body.size()), 2) + body;
}

struct Codestream {
    uint32_t width = 64, height = 64, tileWidth = 64, tileHeight = 64;
    std::vector<std::pair<int, int>> subsampling = {{1, 1}};  // one entry per 8-bit component
    std::string cod = CodSegment(5);
    std::string mainExtra;  // further main-header segments
    // One empty tile-part per entry: the tile index and its header segments.
    std::vector<std::pair<uint16_t, std::string>> tileParts = {{0, ""}};

    std::string Bytes() const
    {
        std::string siz = BigEndian(0, 2) + BigEndian(width, 4) + BigEndian(height, 4) + BigEndian(0, 8) +
                          BigEndian(tileWidth, 4) + BigEndian(tileHeight, 4) + BigEndian(0, 8) +
                          BigEndian(uint32_t(subsampling.size()), 2);
        for (const auto& [dx, dy] : subsampling) siz += std::string{7, char(dx), char(dy)};
        const int levels = int(uint8_t(cod[9]));
        std::string qcd = std::string{char(2 << 5)} + std::string(size_t(3 * levels + 1), char(8 << 3));
        std::string out = "\xFF\x4F\xFF\x51" + BigEndian(uint32_t(2 + siz.size()), 2) + siz + cod + mainExtra +
                          "\xFF\x5C" + BigEndian(uint32_t(2 + qcd.size()), 2) + qcd;
        for (const auto& [tile, header] : tileParts)
            out += "\xFF\x90" + BigEndian(10, 2) + BigEndian(tile, 2) + BigEndian(uint32_t(14 + header.size()), 4) +
                   std::string{0, 1} + header + "\xFF\x93";
        return out + "\xFF\xD9";
    }
};

// The codestream in a minimal JP2 file: signature, file type, header (the image header box and
// the "colr" colour box) and codestream boxes.
inline std::string InJP2(const std::string& codestream, uint32_t width, uint32_t height, uint16_t components)
{
    const auto box = [](const char* type, const std::string& payload) {
        return BigEndian(uint32_t(8 + payload.size()), 4) + type + payload;
    };
    const std::string ihdr = box("ihdr", BigEndian(height, 4) + BigEndian(width, 4) + BigEndian(components, 2) +
                                             std::string{7, 7, 0, 0});
    const std::string colr = box("colr", std::string{1, 0, 0} + BigEndian(components == 1 ? 17 : 16, 4));
    return box("jP  ", "\x0D\x0A\x87\x0A") + box("ftyp", "jp2 " + BigEndian(0, 4) + "jp2 ") +
           box("jp2h", ihdr + colr) + box("jp2c", codestream);
}

}  // namespace jpxtest
