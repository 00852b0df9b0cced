// The camera table: per camera (or make, or Canon sensor width) the image geometry, the colour
// filter, multipliers, black and white levels, colour matrix and the loader of the sensor data.
// Rows are tested in order; the first that matches sets its values and ends the search.
//
// Where a row gives no geometry, the image is the sensor size the file records (TIFF and CIFF
// directories, the Nucore, Rollei and Foveon headers). Headerless files whose geometry no public
// document gives have no row: E4500, QV-2000UX, QV-3*00EX, QV-4000, QV-5700, Optio S and
// Optio S4 files are identified by size and then refused for want of a size.
#include "imaging/codecs/camera_raw_ident.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace imaging {

namespace {

// Exact, case-sensitive comparison. IsNoCase ignores ASCII case, so a make of "Minolta" or
// "MINOLTA" reaches the same row.
bool Is(const char* text, const char* value) { return std::strcmp(text, value) == 0; }
bool IsNoCase(const char* text, const char* value) { return strcasecmp(text, value) == 0; }
// A prefix test that compares only strlen(prefix) characters, so "E-20N" passes Begins(model,
// "E-20").
bool Begins(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }
// Substring test anywhere in the text, so any model containing "DC120" counts as the DC120.
bool Holds(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }
// '$' in a pattern stands for any one character.
bool Matches(const char* text, const char* pattern)
{
    // Text and pattern are walked together. A missing text character or a differing non-'$'
    // character fails at once. For example, "DCS620" against "DCS62$" passes, while "DCS6200"
    // fails.
    for (; *pattern != 0; ++pattern, ++text)
        if (*text == 0 || (*pattern != '$' && *pattern != *text))
            return false;
    // Once the pattern is used up the text must end too, so only texts of exactly the pattern's
    // length can match.
    return *text == 0;
}

// Takes height before width, the reverse of the usual width-by-height wording.
void Size(TCameraRawContext& ctx, int32_t height, int32_t width)
{
    ctx.Height = height;
    ctx.Width = width;
}

// Writes all four multipliers. Rows that assign single entries through m leave the others as they
// were before the table ran.
void Mul(TCameraRawContext& ctx, float m0, float m1, float m2, float m3)
{
    ctx.Multipliers[0] = m0;
    ctx.Multipliers[1] = m1;
    ctx.Multipliers[2] = m2;
    ctx.Multipliers[3] = m3;
}

// Selects the unpacked loader and stores the byte order and shift it is given in LoaderArgs.
void Unpacked(TCameraRawContext& ctx, bool bigEndian, int32_t shift)
{
    ctx.Loader = &unpacked_load_raw;
    ctx.LoaderArgs.BigEndian = bigEndian;
    ctx.LoaderArgs.Shift = shift;
}

// Arguments go in this order: columns, stored columns, rows, then the byte skip. For the S5000
// that is 1472, 1423, 2152 and 11824.
void FujiDiagonal(TCameraRawContext& ctx, int32_t columns, int32_t stored, int32_t rows, int64_t skip)
{
    ctx.Loader = &fuji_diagonal_load_raw;
    ctx.LoaderArgs.FujiColumns = columns;
    ctx.LoaderArgs.FujiStoredColumns = stored;
    ctx.LoaderArgs.FujiRows = rows;
    ctx.LoaderArgs.Skip = skip;
}

// A zero denominator gives 0 instead of a division by zero, so Ratio(3, 0) is 0.
float Ratio(double num, double den) { return den != 0 ? float(num / den) : 0.0f; }

// Clamps header values above INT32_MAX so they cannot become negative when cast. For example,
// 0x80000000 becomes 0x7FFFFFFF.
int32_t Geometry32(uint32_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(v); }

// Konica KD-400Z and KD-510Z, Minolta DiMAGE G: 12-bit big-endian samples in 16-bit words, and
// the white balance as four words at the stream's position.
void KonicaTail(TCameraRawContext& ctx)
{
    Unpacked(ctx, true, -4);
    ctx.WhiteLevel = 15856;
    ctx.ByteOrder = 0x4D4D;
    // The four words are read from wherever the stream stands. The KD-400Z and DiMAGE G rows seek
    // first; the KD-510Z row does not.
    const double a = read_u16(ctx), b = read_u16(ctx), c = read_u16(ctx), d = read_u16(ctx);
    // CameraRed is the first word over the third, and CameraBlue is the second over the fourth. A
    // zero third or fourth word gives 0 through Ratio.
    ctx.CameraRed = Ratio(a, c);
    ctx.CameraBlue = Ratio(b, d);
    // Only multipliers 0 and 2 are fixed here; entries 1 and 3 keep their earlier values.
    ctx.Multipliers[0] = 1.42f;
    ctx.Multipliers[2] = 1.25f;
}

// Kodak files other than the DC series: the model's values, then the loader by compression.
// False for a compression the reader does not know.
bool KodakRow(TCameraRawContext& ctx)
{
    const char* model = ctx.Model;
    // This pattern is the default for every Kodak model. Only DCS460A and the YCC branch clear it.
    ctx.FilterPattern = 0x61616161;
    if (Is(model, "NC2000F")) {
        // The width shrinks by four columns, with the left margin set to 1.
        ctx.Width -= 4;
        ctx.MarginLeft = 1;
        ctx.ToneCurveCount = 176;
        ctx.Multipliers[0] = 1.509f;
        ctx.Multipliers[2] = 2.686f;
    } else if (Is(model, "DCS460A")) {
        ctx.Width -= 4;
        ctx.MarginLeft = 2;
        ctx.ColorCount = 1;
        ctx.FilterPattern = 0;
    } else if (!Is(model, "DCS620C") && Matches(model, "DCS62$")) {
        // Cyan-magenta-yellow filters.
        ctx.BlackLevel = 740;
        // Reached by "DCS62" plus exactly one more character other than "DCS620C". "DCS620X"
        // qualifies, while "DCS620C" and the longer "DCS6200" do not.
        ctx.Multipliers[0] = 1.486f;
        ctx.Multipliers[2] = 1.28f;
        ctx.IsCMY = true;
    }
    // The other Kodak models (EOSDCS3B, EOSDCS1, DCS315C ... DCS760M, ProBack, PB645C/H/M,
    // DCS Pro 14n/14nx, DCS Pro SLR/c and SLR/n) keep the sensor size of their directories.

    switch (ctx.TiffCompression) {
    // Compressions 0 and 1 share the easy loader. Compression 32867 leaves whatever loader was
    // chosen before.
    case 0:
    case 1: ctx.Loader = &kodak_easy_load_raw; break;
    case 7: ctx.Loader = &huffman_diff_load_raw; break;
    case 32867: break;
    case 65000:
        // Compression 65000 is split by the Kodak photometric value: 32803 takes the nibble loader
        // and anything else the YCC loader.
        if (ctx.KodakPhotometric == 32803) {
            ctx.Loader = &kodak_nibble_load_raw;
        } else {
            // The YCC blocks are two by two: odd sides round up, which the largest side cannot.
            if (ctx.Height == INT32_MAX || ctx.Width == INT32_MAX) return false;
            ctx.Loader = &kodak_ycc_load_raw;
            // Rounds odd sides up by one: a height of 1501 becomes 1502, while an even 1500 stays
            // 1500.
            ctx.Height += ctx.Height & 1;
            ctx.Width += ctx.Width & 1;
            ctx.FilterPattern = 0;
        }
        break;
    // Any other compression makes apply_camera_table return false, before the DC rows are tried.
    default: return false;
    }
    return true;
}

// Makes the same tests, in the same order, as KodakDcRow. KodakDcRow therefore succeeds for
// exactly the models this accepts.
bool IsKodakDcModel(const char* model)
{
    return Is(model, "DC20") || Holds(model, "DC25") || Is(model, "Digital Camera 40") || Holds(model, "DC50") ||
           Holds(model, "DC120");
}

// The Kodak DC series, keyed by model alone (their make also is Kodak).
bool KodakDcRow(TCameraRawContext& ctx, int64_t fsize)
{
    // Returns false when no DC model matches, letting apply_camera_table go on to its later rows.
    const char* model = ctx.Model;
    if (Is(model, "DC20")) {
        // Files under 100000 bytes take the narrow layout: 249 columns of a 256-wide sensor.
        // Larger files take 501 columns of 512.
        if (fsize < 100000) {
            Size(ctx, 242, 249);
            ctx.SensorWidth = 256;
        } else {
            Size(ctx, 242, 501);
            ctx.SensorWidth = 512;
        }
        // The data starts one byte past the sensor width: 257 for the narrow layout, 513 for the
        // wide one.
        ctx.DataOffset = ctx.SensorWidth + 1;
        ctx.ColorCount = 4;
        ctx.FilterPattern = 0x8d8d8d8d;
        // A blend factor of 0.5 averages the two tables in set_dc20_matrix.
        set_dc20_matrix(ctx, 0.5f);
        Mul(ctx, 1, 1.179f, 1.209f, 1.036f);
        ctx.Loader = &kodak_easy_load_raw;
    } else if (Holds(model, "DC25")) {
        set_raw_text(ctx.Model, "DC25");
        if (fsize < 100000) {
            Size(ctx, 242, 249);
            ctx.SensorWidth = 256;
            ctx.DataOffset = 15681;
        } else {
            Size(ctx, 242, 501);
            ctx.SensorWidth = 512;
            ctx.DataOffset = 15937;
        }
        ctx.ColorCount = 4;
        ctx.FilterPattern = 0xb4b4b4b4;
        ctx.Loader = &kodak_easy_load_raw;
    } else if (Is(model, "Digital Camera 40") || Holds(model, "DC50")) {
        // Decided before set_raw_text replaces the model, so the DC40 or DC50 choice rests on the
        // text as it was read.
        const bool dc40 = model[0] == 'D' && model[1] == 'i';
        set_raw_text(ctx.Model, dc40 ? "DC40" : "DC50");
        Size(ctx, 512, 768);
        ctx.DataOffset = dc40 ? 1152 : 19712;
        ctx.Loader = &kodak_token_load_raw;
    } else if (Holds(model, "DC120")) {
        set_raw_text(ctx.Model, "DC120");
        Size(ctx, 976, 848);
        // Compression 7 selects the JPEG loader; any other value selects the shuffle loader.
        ctx.Loader = ctx.TiffCompression == 7 ? &kodak_dc_jpeg_load_raw : &kodak_dc120_shuffle_load_raw;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// ---- Signatures ------------------------------------------------------------------------------

bool nikon_data_compressed(TCameraRawContext& ctx)
{
    // Any compression other than 34713 counts as uncompressed. With 34713, every model but the
    // D100 counts as compressed.
    if (ctx.TiffCompression != 34713)
        return false;
    if (!Is(ctx.Model, "D100"))
        return true;
    // The D100 marks uncompressed data with zero bytes at the end of every 16.
    uint8_t data[256];
    // Reads 256 bytes at the data offset and checks bytes 15, 31, ..., 255. All sixteen being zero
    // means uncompressed; any nonzero one means compressed.
    raw_seek(ctx, ctx.DataOffset);
    raw_read(ctx, data, 256);
    for (int i = 15; i < 256; i += 16)
        if (data[i] != 0)
            return true;
    return false;
}

bool nikon_e990_signature(TCameraRawContext& ctx)
{
    // Takes 2000 bytes from a fixed offset. The result is true when any of the byte values 0, 85,
    // 170 or 255 occurs more than 400 times.
    uint8_t data[2000];
    raw_seek(ctx, 2383920);
    raw_read(ctx, data, 2000);
    int histogram[256] = {};
    for (uint8_t b : data)
        ++histogram[b];
    return histogram[0] > 400 || histogram[85] > 400 || histogram[170] > 400 || histogram[255] > 400;
}

bool nikon_e2100_signature(TCameraRawContext& ctx)
{
    // Checks 1024 groups of 12 bytes from the file start, 12288 bytes in all. Each group needs
    // bits 0 and 1 set in bytes 1, 6, 8 and 11, and bits 4 and 5 set in bytes 2, 4, 7 and 9. The
    // first group that fails returns false.
    raw_seek(ctx, 0);
    uint8_t t[12];
    for (int i = 0; i < 1024; ++i) {
        raw_read(ctx, t, 12);
        if ((((t[2] & t[4] & t[7] & t[9]) >> 4) & t[1] & t[6] & t[8] & t[11] & 3) != 3)
            return false;
    }
    return true;
}

bool minolta_z2_signature(TCameraRawContext& ctx)
{
    uint8_t tail[424];
    // Looks at the last 424 bytes of the stream; a single nonzero byte there makes the result
    // true.
    raw_seek(ctx, ctx.StreamSize - 424);
    raw_read(ctx, tail, 424);
    for (uint8_t b : tail)
        if (b != 0)
            return true;
    return false;
}

// ---- Matrices --------------------------------------------------------------------------------

void set_dc20_matrix(TCameraRawContext& ctx, float f)
{
    // Each entry blends linearly between the two tables: f = 1 gives A and f = 0 gives F. With f =
    // 0.5, entry [0][0] is 2.25·0.5 + 1·0.5 = 1.625 and entry [1][1] is 0.625.
    static constexpr float A[3][4] = {{2.25f, 0.75f, -1.75f, -0.25f},
                                      {-0.25f, 0.75f, 0.75f, -0.25f},
                                      {-0.25f, -1.75f, 0.75f, 2.25f}};
    static constexpr float F[3][4] = {{1, 0, 0, 0}, {0, 0.5f, 0.5f, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            ctx.Matrix[r][c] = A[r][c] * f + F[r][c] * (1 - f);
    ctx.UseMatrix = true;
}

void set_e950_matrix(TCameraRawContext& ctx)
{
    static constexpr float M[3][4] = {{-1.936280f, 1.800443f, -1.448486f, 2.584324f},
                                      {1.405365f, -0.524955f, -0.289090f, 0.408680f},
                                      {-1.204965f, 1.082304f, 2.941367f, -1.818705f}};
    // Fills ctx.Matrix with the twelve values row by row.
    std::memcpy(ctx.Matrix, M, sizeof M);
    ctx.UseMatrix = true;
}

void set_sony_rgbe_matrix(TCameraRawContext& ctx)
{
    static constexpr float M[3][4] = {{1.321918f, 0, 0.149829f, -0.471747f},
                                      {-0.288764f, 1.129213f, -0.486517f, 0.646067f},
                                      {0.061336f, -0.199343f, 1.138007f, 0}};
    std::memcpy(ctx.Matrix, M, sizeof M);
    ctx.UseMatrix = true;
}

void derive_gmcy_matrix(TCameraRawContext& ctx)
{
    // Response of the four sensor colours (rows) to red, green and blue.
    static constexpr double G[4][3] = {{0.11, 0.86, 0.08}, {0.50, 0.29, 0.51}, {0.11, 0.92, 0.75}, {0.81, 0.98, 0.08}};
    double sum[3][4] = {};
    // Each of the four passes leaves one sensor colour out. For example, skip = 1 uses colours 0,
    // 2 and 3, so each colour takes part in three of the four inversions.
    for (int skip = 0; skip < 4; ++skip) {
        int colours[3];
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != skip)
                colours[k++] = i;
        // Gauss-Jordan on [M | I], no pivoting: the response rows are well conditioned.
        double w[3][6] = {};
        // Builds [M | I] from the responses of the three chosen colours. After elimination the
        // right half holds the inverse of M.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                w[r][c] = G[colours[r]][c];
            w[r][3 + r] = 1;
        }
        for (int p = 0; p < 3; ++p) {
            // Scales the pivot row so its pivot becomes 1.
            const double pivot = w[p][p];
            for (int c = 0; c < 6; ++c)
                w[p][c] /= pivot;
            for (int r = 0; r < 3; ++r) {
                if (r == p)
                    continue;
                // Subtracts a multiple of the pivot row from every other row, clearing column p
                // outside the pivot.
                const double f = w[r][p];
                for (int c = 0; c < 6; ++c)
                    w[r][c] -= f * w[p][c];
            }
        }
        // The inverse maps the three colours' responses back to red, green and blue.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                sum[r][colours[k]] += w[r][3 + k];
    }
    for (int r = 0; r < 3; ++r) {
        // Each output row is divided by the sum of its four entries, so every row of the final
        // matrix sums to 1.
        const double total = sum[r][0] + sum[r][1] + sum[r][2] + sum[r][3];
        for (int c = 0; c < 4; ++c)
            ctx.Matrix[r][c] = float(sum[r][c] / total);
    }
    ctx.UseMatrix = true;
}

// ---- The table -------------------------------------------------------------------------------

bool apply_camera_table(TCameraRawContext& ctx, const TRawIdentHead& head)
{
    const char* make = ctx.Make;
    const char* model = ctx.Model;
    // m aliases ctx.Multipliers, so single-entry writes through it change the context directly.
    float* m = ctx.Multipliers;

    // Only multipliers 0 and 1 are set here; 2 and 3 keep their earlier values.
    if (Is(model, "PowerShot 600")) {
        Size(ctx, 613, 854);
        ctx.ColorCount = 4;
        ctx.FilterPattern = 0xe1e4e1e4;
        ctx.Loader = &canon_10bit_block_load_raw;
        m[0] = 1.137f;
        m[1] = 1.257f;
    } else if (Is(model, "PowerShot A5") || Is(model, "PowerShot A5 Zoom")) {
        Size(ctx, 776, 960);
        ctx.SensorWidth = 992;
        ctx.ColorCount = 4;
        ctx.FilterPattern = 0x1e4e1e4e;
        ctx.Loader = &canon_10bit_packed_load_raw;
        Mul(ctx, 1.5842f, 1.2966f, 1.0419f, 1);
    } else if (Is(model, "PowerShot A50") || Is(model, "PowerShot Pro70")) {
        // Only the loader changes, so the geometry stays as the file records it.
        ctx.Loader = &canon_10bit_packed_load_raw;
    } else if (Is(model, "PowerShot Pro90 IS")) {
        ctx.Width = 1896;
        ctx.ColorCount = 4;
        ctx.FilterPattern = 0xb4b4b4b4;
        Mul(ctx, 1.496f, 1.509f, 1, 1.009f);
    } else if (ctx.IsCanon && ctx.SensorWidth == 2144) {
        // The G1 gets four colours and its own multipliers. Other 2144-wide Canons set only
        // multipliers 0 and 2.
        Size(ctx, 1550, 2088);
        ctx.MarginTop = 8;
        ctx.MarginLeft = 4;
        if (Is(model, "PowerShot G1")) {
            ctx.ColorCount = 4;
            ctx.FilterPattern = 0xb4b4b4b4;
            Mul(ctx, 1.446f, 1.405f, 1.016f, 1);
        } else {
            m[0] = 1.785f;
            m[2] = 1.266f;
        }
    } else if (ctx.IsCanon && (ctx.SensorWidth == 2224 || ctx.SensorWidth == 2376 || ctx.SensorWidth == 2672 ||
                               ctx.SensorWidth == 3160 || ctx.SensorWidth == 3344)) {
        // The sensor size the file records, Canon's default loader.
    } else if (ctx.IsCanon && ctx.SensorWidth == 3152) {
        Size(ctx, 2056, 3088);
        ctx.MarginTop = 12;
        ctx.MarginLeft = 64;
        // The Kiss Digital has its own multipliers; every other 3152-wide Canon shares the second
        // pair.
        if (Is(model, "EOS Kiss Digital")) {
            m[0] = 1.882f;
            m[2] = 1.094f;
        } else {
            m[0] = 2.242f;
            m[2] = 1.245f;
        }
        ctx.WhiteLevel = 16000;
    } else if (Is(model, "EOS-1D")) {
        Size(ctx, 1662, 2496);
        ctx.DataOffset = 288912;
        m[0] = 1.976f;
        m[2] = 1.282f;
    } else if (Is(model, "EOS-1DS")) {
    } else if (Is(model, "EOS-1D Mark II") || Is(model, "EOS 20D")) {
        ctx.SensorHeight = 2360;
        ctx.SensorWidth = 3596;
        ctx.MarginTop = 12;
        ctx.MarginLeft = 74;
        // The image is the sensor minus the top and left margins: 2360 − 12 by 3596 − 74, giving
        // 2348 by 3522.
        Size(ctx, 2360 - 12, 3596 - 74);
        ctx.FilterPattern = 0x94949494;
        m[0] = 1.95f;
        m[2] = 1.36f;
    } else if (Is(model, "EOS-1Ds Mark II")) {
    } else if (Is(model, "EOS D2000C")) {
        ctx.BlackLevel = 800;
        m[2] = 1.25f;
    } else if (Is(model, "D1") || Is(model, "D1H")) {
    } else if (Is(model, "D1X")) {
        ctx.Width = 4024;
        ctx.FilterPattern = 0x16161616;
        ctx.StretchY = 2;
        m[0] = 1.91f;
        m[2] = 1.22f;
    } else if (Is(model, "D100")) {
        // Depends on the loader chosen before the table runs: only the 12-bit loader with
        // compression 34713 widens the row.
        if (ctx.TiffCompression == 34713 && ctx.Loader == &nikon_12bit_load_raw) {
            // Uncompressed D100 rows carry a byte of padding after every ten.
            ctx.Width += 3;
            // For example, a recorded width of 3034 becomes 3037, and the sensor width becomes
            // 3040.
            ctx.SensorWidth = ctx.Width + 3;
        }
        ctx.FilterPattern = 0x61616161;
        m[0] = 2.374f;
        m[2] = 1.677f;
        ctx.WhiteLevel = 15632;
    } else if (Is(model, "D2H") || Is(model, "D70")) {
    } else if (Is(model, "E950")) {
        Size(ctx, 1203, 1616);
        ctx.FilterPattern = 0x4b4b4b4b;
        ctx.ColorCount = 4;
        ctx.Loader = &nikon_10bit_load_raw;
        set_e950_matrix(ctx);
        Mul(ctx, 1.18193f, 1, 1.16452f, 1.1725f);
    } else if (Is(model, "E990")) {
        Size(ctx, 1540, 2064);
        ctx.ColorCount = 4;
        // The E990 signature decides the model. When it fails, the file is renamed E995 and gets a
        // different pattern and multipliers.
        if (nikon_e990_signature(ctx)) {
            ctx.FilterPattern = 0xb4b4b4b4;
            set_e950_matrix(ctx);
            Mul(ctx, 1.196f, 1.246f, 1.018f, 1);
        } else {
            set_raw_text(ctx.Model, "E995");
            ctx.FilterPattern = 0xe1e1e1e1;
            Mul(ctx, 1.253f, 1.178f, 1, 1.035f);
        }
    } else if (Is(model, "E2100")) {
        ctx.Width = 1616;
        // A passing E2100 signature gives 1206 rows and the shuffled loader. Otherwise the file
        // becomes an E2500 with 1204 rows and four colours, keeping its earlier loader.
        if (nikon_e2100_signature(ctx)) {
            ctx.Height = 1206;
            ctx.Loader = &nikon_shuffled_12bit_load_raw;
            m[0] = 1.945f;
            m[2] = 1.04f;
        } else {
            set_raw_text(ctx.Model, "E2500");
            ctx.Height = 1204;
            ctx.FilterPattern = 0x4b4b4b4b;
            ctx.ColorCount = 4;
            Mul(ctx, 1.3f, 1.3f, 1, 1.148f);
        }
    } else if (Is(model, "E4300")) {
        Size(ctx, 1710, 2288);
        ctx.FilterPattern = 0x16161616;
        // Geometry and filter are shared. A nonzero file tail renames make and model to the
        // Minolta DiMAGE Z2 and changes only the loader.
        if (minolta_z2_signature(ctx)) {
            set_raw_text(ctx.Make, "Minolta");
            set_raw_text(ctx.Model, "DiMAGE Z2");
            ctx.Loader = &nikon_shuffled_12bit_load_raw;
        }
    } else if (Is(model, "E5000") || Is(model, "E5700") || Is(model, "E5400") || Is(model, "E8700") ||
               Is(model, "E8800")) {
    } else if (Is(model, "FinePixS2Pro")) {
        Size(ctx, 3584, 3583);
        ctx.FilterPattern = 0x61616161;
        ctx.Loader = &fuji_s2_diagonal_load_raw;
        ctx.BlackLevel = 512;
        m[0] = 1.424f;
        m[2] = 1.718f;
    } else if (Is(model, "FinePix S5000")) {
        Size(ctx, 2499, 2500);
        ctx.FilterPattern = 0x49494949;
        FujiDiagonal(ctx, 1472, 1423, 2152, 11824);
        m[0] = 1.639f;
        m[2] = 1.438f;
        ctx.WhiteLevel = 63488;
    } else if (Is(model, "FinePix S7000") || Is(model, "FinePix E550")) {
        Size(ctx, 3587, 3588);
        ctx.FilterPattern = 0x49494949;
        FujiDiagonal(ctx, 2048, 2047, 3080, 0);
        ctx.WhiteLevel = 63488;
        // "FinePix " is eight characters, so index 8 holds 'S' for the S7000 and 'E' for the E550.
        const bool s7000 = model[8] == 'S';
        m[0] = s7000 ? 1.62f : 1.45f;
        m[2] = s7000 ? 1.38f : 1.25f;
    } else if (Is(model, "FinePix F700") || Is(model, "FinePix S20Pro")) {
        Size(ctx, 2523, 2524);
        ctx.FilterPattern = 0x49494949;
        ctx.Loader = &fuji_f700_diagonal_load_raw;
        m[0] = 1.639f;
        m[2] = 1.438f;
        ctx.WhiteLevel = 15872;
    } else if (Is(model, "Digital Camera KD-400Z")) {
        // Sets the geometry and data offset, then seeks to 2032 so KonicaTail reads its four
        // white-balance words there.
        Size(ctx, 1712, 2312);
        ctx.SensorWidth = 2336;
        ctx.DataOffset = 4034;
        raw_seek(ctx, 2032);
        KonicaTail(ctx);
    } else if (Is(model, "Digital Camera KD-510Z")) {
        // No seek and no size are set: KonicaTail reads from the current stream position, and the
        // file's own geometry stays.
        KonicaTail(ctx);
    } else if (IsNoCase(make, "MINOLTA")) {
        if (Begins(model, "DiMAGE G")) {
            // model[8] is the character right after "DiMAGE G", for example '4' in "DiMAGE G400".
            // Any other character, including the terminator, keeps the recorded size.
            if (model[8] == '4') {
                ctx.DataOffset = 5056;
                raw_seek(ctx, 2078);
                Size(ctx, 1716, 2304);
            } else if (model[8] == '5') {
                ctx.DataOffset = 4016;
                raw_seek(ctx, 1936);
                Size(ctx, 1956, 2607);
                ctx.SensorWidth = 2624;
            } else if (model[8] == '6') {
                ctx.DataOffset = 4032;
                raw_seek(ctx, 2030);
                Size(ctx, 2136, 2848);
            }
            ctx.FilterPattern = 0x61616161;
            // KonicaTail sets the loader and white level, and reads the white balance from the
            // position sought above.
            KonicaTail(ctx);
        } else {
            // DiMAGE A models then replace the unpacked loader with the packed one. The white
            // level is 15916 when model[8] is '1' (as in "DiMAGE A1") and 16380 otherwise.
            Unpacked(ctx, true, -2);
            ctx.WhiteLevel = 15860;
            m[0] = 1.42f;
            m[2] = 1.25f;
            if (Begins(model, "DiMAGE A")) {
                ctx.Loader = &packed_12bit_load_raw;
                ctx.WhiteLevel = model[8] == '1' ? 15916 : 16380;
            }
        }
    } else if (Is(model, "*ist D")) {
        Unpacked(ctx, true, -2);
    } else if (Is(make, "Phase One")) {
        // Keyed by the recorded sensor height. An unknown height keeps the file's geometry,
        // margins and model name.
        switch (ctx.SensorHeight) {
        case 2060:
            set_raw_text(ctx.Model, "LightPhase");
            Size(ctx, 2048, 3080);
            ctx.MarginTop = 5;
            ctx.MarginLeft = 22;
            m[0] = 1.331f;
            m[2] = 1.154f;
            break;
        case 2682:
            set_raw_text(ctx.Model, "H10");
            Size(ctx, 2672, 4012);
            ctx.MarginTop = 5;
            ctx.MarginLeft = 26;
            break;
        case 4128:
            set_raw_text(ctx.Model, "H20");
            Size(ctx, 4098, 4098);
            ctx.MarginTop = 20;
            ctx.MarginLeft = 26;
            m[0] = 1.963f;
            m[2] = 1.43f;
            break;
        case 5488:
            set_raw_text(ctx.Model, "H25");
            Size(ctx, 5458, 4098);
            ctx.MarginTop = 20;
            ctx.MarginLeft = 26;
            m[0] = 2.8f;
            m[2] = 1.2f;
            break;
        default: break;
        }
        // Chosen by the parity of the top margin: LightPhase and H10 (margin 5) take 0x94949494,
        // while H20 and H25 (margin 20) take 0x49494949.
        ctx.FilterPattern = (ctx.MarginTop & 1) != 0 ? 0x94949494 : 0x49494949;
        ctx.Loader = &phase_one_keyed_load_raw;
        ctx.WhiteLevel = 65535;
    } else if (Is(model, "Ixpress")) {
        ctx.Loader = &ixpress_reversed_load_raw;
    } else if (Is(make, "Sinar") && std::memcmp(head.Bytes, "8BPS", 4) == 0) {
        // A Photoshop file: its header gives the size, the channel data follows at 68.
        raw_seek(ctx, 14);
        // Height is read before width, each as 32 bits from offset 14, and both pass through
        // Geometry32.
        ctx.Height = Geometry32(read_u32(ctx));
        ctx.Width = Geometry32(read_u32(ctx));
        ctx.FilterPattern = 0x61616161;
        ctx.DataOffset = 68;
        Unpacked(ctx, true, 0);
        ctx.WhiteLevel = 65535;
    } else if (Is(make, "Leaf")) {
        // The pattern changes only for an image taller than it is wide; otherwise the earlier
        // pattern stays.
        if (ctx.Width < ctx.Height)
            ctx.FilterPattern = 0x16161616;
        Unpacked(ctx, true, 0);
        m[0] = 1.1629f;
        m[2] = 1.3556f;
        ctx.WhiteLevel = 65535;
    } else if (Is(model, "DIGILUX 2") || Is(model, "DMC-LC1") || Is(model, "E-1")) {
        // These three models read little-endian samples; the E-10 and E-20 row below reads
        // big-endian ones, both with a shift of 2.
        Unpacked(ctx, false, 2);
    } else if (Is(model, "E-10") || Begins(model, "E-20")) {
        Unpacked(ctx, true, 2);
    } else if (Is(model, "C5050Z") || Is(model, "C5060WZ") || Is(model, "C8080WZ")) {
        ctx.Loader = &olympus_interlaced_load_raw;
    } else if (Is(model, "N DIGITAL")) {
        ctx.Loader = &packed_12bit_load_raw;
    } else if (Is(model, "DSC-F828")) {
        // The F828 uses four colours with its own matrix, the image narrower than the 3360-wide
        // sensor and offset 5 from the left.
        Size(ctx, 2460, 3288);
        ctx.SensorWidth = 3360;
        ctx.MarginLeft = 5;
        ctx.Loader = &sony_keyed_load_raw;
        set_sony_rgbe_matrix(ctx);
        ctx.FilterPattern = 0xb4b4b4b4;
        ctx.ColorCount = 4;
        Mul(ctx, 1.512f, 1.02f, 1.405f, 1);
    } else if (IsNoCase(make, "KODAK")) {
        // A false result ends the table with false. A DC model's row then overrides the geometry
        // and loader that KodakRow set, though for DC40, DC50 and DC120 KodakRow's filter pattern
        // remains.
        if (!KodakRow(ctx))
            return false;
        // The DC series are Kodak files too; their own rows follow.
        if (IsKodakDcModel(ctx.Model))
            KodakDcRow(ctx, head.FileSize);
    } else if (KodakDcRow(ctx, head.FileSize)) {
    } else if (Is(make, "Rollei")) {
        // Rollei geometry is keyed by the recorded sensor width. Other widths keep the recorded
        // size but still get this filter, loader and multipliers.
        if (ctx.SensorWidth == 1316) {
            Size(ctx, 1030, 1300);
            ctx.MarginTop = 1;
            ctx.MarginLeft = 6;
        } else if (ctx.SensorWidth == 2568) {
            Size(ctx, 1960, 2560);
            ctx.MarginTop = 2;
            ctx.MarginLeft = 8;
        }
        ctx.FilterPattern = 0x16161616;
        ctx.Loader = &rollei_10bit_load_raw;
        m[0] = 1.8f;
        m[2] = 1.3f;
    } else if (Is(make, "SIGMA")) {
        // Height and width are trimmed separately, each from its own sensor dimension; an
        // unmatched dimension keeps its recorded value.
        if (ctx.SensorHeight == 763) {
            ctx.Height = 756;
            ctx.MarginTop = 2;
        } else if (ctx.SensorHeight == 1531) {
            ctx.Height = 1514;
            ctx.MarginTop = 7;
        }
        if (ctx.SensorWidth == 1152) {
            ctx.Width = 1136;
            ctx.MarginLeft = 8;
        } else if (ctx.SensorWidth == 2304) {
            ctx.Width = 2271;
            ctx.MarginLeft = 17;
        }
        // The product is computed in 64 bits, so doubling cannot overflow. For example, 756 rows
        // by 2271 columns stretch, since 1512 < 2271, while 1514 by 2271 do not.
        if (int64_t(ctx.Height) * 2 < ctx.Width)
            ctx.StretchY = 2;
        ctx.FilterPattern = 0;
        ctx.Loader = &foveon_tree_load_raw;
        ctx.IsFoveon = true;
        m[0] = 1.179f;
        m[2] = 0.713f;
        // The SD10 scales the shared multipliers: 1.179·2.07 ≈ 2.44 and 0.713·2.3 ≈ 1.64.
        if (Is(model, "SD10")) {
            m[0] *= 2.07f;
            m[2] *= 2.3f;
        }
        set_foveon_matrix(ctx);
        ctx.WhiteLevel = 5600;
    } else if (Is(model, "PC-CAM 600")) {
        Size(ctx, 768, 1024);
        ctx.DataOffset = 1024;
        ctx.FilterPattern = 0x49494949;
        ctx.Loader = &eight_bit_load_raw;
        m[0] = 1.14f;
        m[2] = 2.73f;
    } else if (Is(model, "EX-P600")) {
        // The 4288-wide sensor holds 2844 image columns. Only multipliers 0 and 1 are set.
        Size(ctx, 2142, 2844);
        ctx.SensorWidth = 4288;
        ctx.Loader = &packed_12bit_load_raw;
        m[0] = 2.356f;
        m[1] = 1.069f;
    } else if (Is(make, "Nucore")) {
        // Geometry comes from the Nucore header; only the filter and loader are set here.
        ctx.FilterPattern = 0x61616161;
        ctx.Loader = &nucore_load_raw;
    }
    // Also reached when no row matched; the identified values then stay as they were.
    return true;
}

}  // namespace imaging
