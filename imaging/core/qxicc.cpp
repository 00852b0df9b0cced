#include "imaging/core/qxicc.h"

#include "platform/modules.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace imaging {

namespace {

// Either all five functions are bound together with the module, or none are kept.
struct TIcmBinding {
    plat::HMODULE Module = nullptr;
    plat::TOpenColorProfileA Open = nullptr;
    plat::TCloseColorProfile Close = nullptr;
    plat::TCreateMultiProfileTransform Create = nullptr;
    plat::TDeleteColorTransform Delete = nullptr;
    plat::TTranslateColors Translate = nullptr;
};

// 0 not tried, 1 bound, 2 failed. The functions are written before the state says 1.
std::atomic<int> gBindState{0};
// Serialises the first bind and the unbind; later binds take the lock-free path through
// gBindState.
std::mutex gBindLock;
TIcmBinding gIcm;

// Each profile opened gets a number of its own, so that a transform made for one destination is
// never taken for another that happens to reuse its handle.
std::atomic<uint64_t> gOpenSerial{0};

// Stores the looked-up name cast to the slot's type; a missing name leaves the slot null.
template <typename T> bool Bind(plat::HMODULE module, const char* name, T& slot)
{
    slot = reinterpret_cast<T>(plat::GetProcAddress(module, name));
    return slot != nullptr;
}

// memcpy reads a native-order 16-bit value whatever the alignment of p.
uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
// Example: 0x1234 becomes 0x3412.
uint16_t Swap16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }
// Multiplying by 257 repeats the byte in both halves: 0 gives 0, 255 gives 65535, 128 gives 32896.
// Narrow's >> 8 recovers the byte exactly.
uint16_t Wide(uint8_t v) { return uint16_t(v * 257); }

// Example: bytes 00 00 00 0C give 12.
uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Pixels of a layout into 16-bit colour records.
void Widen(int32_t code, const uint8_t* p, plat::COLOR* c, int32_t count)
{
    plat::COLOR* const end = c + count;
    switch (code) {
    // Codes 0 and 8 copy three bytes in order, while code 1 (from qx24RGB) reverses them. In every
    // case the unused words are 0.
    case 0:
    case 8:
        for (; c < end; ++c, p += 3)
            *c = {{Wide(p[0]), Wide(p[1]), Wide(p[2]), 0}};
        break;
    case 1:
        for (; c < end; ++c, p += 3)
            *c = {{Wide(p[2]), Wide(p[1]), Wide(p[0]), 0}};
        break;
    // Code 2 (from qxCMYK) stores each of four bytes inverted as 255 - v. Example: 0 becomes
    // 65535.
    case 2:
        for (; c < end; ++c, p += 4)
            *c = {{Wide(uint8_t(255 - p[0])), Wide(uint8_t(255 - p[1])), Wide(uint8_t(255 - p[2])),
                   Wide(uint8_t(255 - p[3]))}};
        break;
    case 3:
        for (; c < end; ++c, p += 4)
            *c = {{Wide(p[0]), Wide(p[1]), Wide(p[2]), Wide(p[3])}};
        break;
    case 4:
        // a and b are signed bytes: moved to 0..255 (0 at 128) before widening.
        for (; c < end; ++c, p += 3)
            *c = {{Wide(p[0]), Wide(uint8_t(p[1] ^ 0x80)), Wide(uint8_t(p[2] ^ 0x80)), 0}};
        break;
    // Code 5 (from qx8g) puts one byte in the first word. Codes 6 and 7 take 16-bit words as they
    // are, or byte-swapped.
    case 5:
        for (; c < end; ++c, ++p)
            *c = {{Wide(p[0]), 0, 0, 0}};
        break;
    case 6:
        for (; c < end; ++c, p += 6)
            *c = {{Load16(p), Load16(p + 2), Load16(p + 4), 0}};
        break;
    case 7:
        for (; c < end; ++c, p += 6)
            *c = {{Swap16(Load16(p)), Swap16(Load16(p + 2)), Swap16(Load16(p + 4)), 0}};
        break;
    }
}

// Colour records into pixels of a layout: the high byte of each word, the inverse of Widen.
void Narrow(int32_t code, const plat::COLOR* c, uint8_t* p, int32_t count)
{
    const plat::COLOR* const end = c + count;
    switch (code) {
    case 0:
    case 8:
        for (; c < end; ++c, p += 3) {
            p[0] = uint8_t(c->w[0] >> 8);
            p[1] = uint8_t(c->w[1] >> 8);
            p[2] = uint8_t(c->w[2] >> 8);
        }
        break;
    case 1:
        for (; c < end; ++c, p += 3) {
            p[0] = uint8_t(c->w[2] >> 8);
            p[1] = uint8_t(c->w[1] >> 8);
            p[2] = uint8_t(c->w[0] >> 8);
        }
        break;
    case 2:
        // Inverts back: a word of 65535 gives byte 0.
        for (; c < end; ++c, p += 4)
            for (int k = 0; k < 4; ++k)
                p[k] = uint8_t(255 - (c->w[k] >> 8));
        break;
    case 3:
        for (; c < end; ++c, p += 4)
            for (int k = 0; k < 4; ++k)
                p[k] = uint8_t(c->w[k] >> 8);
        break;
    case 4:
        for (; c < end; ++c, p += 3) {
            p[0] = uint8_t(c->w[0] >> 8);
            p[1] = uint8_t((c->w[1] >> 8) ^ 0x80);
            p[2] = uint8_t((c->w[2] >> 8) ^ 0x80);
        }
        break;
    case 5:
        for (; c < end; ++c, ++p)
            p[0] = uint8_t(c->w[0] >> 8);
        break;
    // The 16-bit layouts keep the full word rather than its high byte.
    case 6:
        for (; c < end; ++c, p += 6) {
            Store16(p, c->w[0]);
            Store16(p + 2, c->w[1]);
            Store16(p + 4, c->w[2]);
        }
        break;
    case 7:
        for (; c < end; ++c, p += 6) {
            Store16(p, Swap16(c->w[0]));
            Store16(p + 2, Swap16(c->w[1]));
            Store16(p + 4, Swap16(c->w[2]));
        }
        break;
    }
}

}  // namespace

// After the first attempt, the result is returned without the lock. Under the lock the state is
// read again, so two racing first calls load the library once. A failure is remembered until
// UnbindColorManagement resets the state to 0.
bool BindColorManagement()
{
    const int state = gBindState.load(std::memory_order_acquire);
    if (state != 0)
        return state == 1;
    std::lock_guard<std::mutex> lock(gBindLock);
    if (gBindState.load(std::memory_order_relaxed) != 0)
        return gBindState.load(std::memory_order_relaxed) == 1;
    TIcmBinding b;
    b.Module = plat::LoadLibraryW(u"mscms.dll");
    bool ok = b.Module != nullptr;
    // Stops at the first missing name; the module is then freed.
    ok = ok && Bind(b.Module, "OpenColorProfileA", b.Open) && Bind(b.Module, "CloseColorProfile", b.Close) &&
         Bind(b.Module, "CreateMultiProfileTransform", b.Create) &&
         Bind(b.Module, "DeleteColorTransform", b.Delete) && Bind(b.Module, "TranslateColors", b.Translate);
    if (ok) {
        // gIcm is filled before the release store of 1, so a thread that reads 1 through the
        // acquire load sees the pointers.
        gIcm = b;
    } else if (b.Module) {
        plat::FreeLibrary(b.Module);
    }
    gBindState.store(ok ? 1 : 2, std::memory_order_release);
    return ok;
}

void UnbindColorManagement()
{
    std::lock_guard<std::mutex> lock(gBindLock);
    if (gIcm.Module)
        plat::FreeLibrary(gIcm.Module);
    // Profiles and transforms made under the old binding (the converter's cached ones live for the
    // process) must still be released: the two release functions stay, nothing new can be made.
    const auto release = gIcm.Delete;
    const auto close = gIcm.Close;
    gIcm = TIcmBinding{};
    gIcm.Delete = release;
    gIcm.Close = close;
    // State 0 makes the next BindColorManagement load the library again.
    gBindState.store(0, std::memory_order_release);
}

TQXICC::~TQXICC() { Clear(); }

void TQXICC::Clear()
{
    // The transform is released before the profile it was made from.
    if (FTransform && gIcm.Delete)
        gIcm.Delete(FTransform);
    FTransform = nullptr;
    if (FProfile && gIcm.Close)
        gIcm.Close(FProfile);
    FProfile = nullptr;
    // Serials start at 1, so 0 matches no opened profile. FColors and the cache key fields are
    // kept, but the null FTransform forces a rebuild.
    FSerial = 0;
    FBySRGBName = false;
    FRaw.clear();
    FRaw.shrink_to_fit();
    FApplied = false;
    FNotice.clear();
    FDescription.clear();
}

void TQXICC::OpenRaw()
{
    if (FRaw.empty() || !BindColorManagement())
        return;
    // Opened straight from the held bytes. A serial is given only when the open succeeds.
    const plat::PROFILE source{plat::PROFILE_MEMBUFFER, FRaw.data(), static_cast<uint32_t>(FRaw.size())};
    FProfile = gIcm.Open(&source, plat::PROFILE_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
    if (FProfile)
        FSerial = ++gOpenSerial;
}

void TQXICC::LoadFromBuffer(const void* buffer, int32_t length)
{
    Clear();
    // A null buffer or non-positive length leaves no bytes and no handle. The info texts are read
    // even when binding fails, since they come from the bytes alone.
    if (buffer && length > 0) {
        const auto* p = static_cast<const uint8_t*>(buffer);
        FRaw.assign(p, p + length);
    }
    OpenRaw();
    ReadInfoTexts();
}

void TQXICC::LoadSRGBProfile()
{
    Clear();
    // Set before binding, so Assign copies by name even when the open fails. FRaw stays empty, so
    // SaveToStream writes a length of 0.
    FBySRGBName = true;
    if (!BindColorManagement())
        return;
    static const char kName[] = "sRGB Color Space Profile.icm";
    // sizeof includes the terminating zero.
    const plat::PROFILE source{plat::PROFILE_FILENAME, kName, sizeof kName};
    FProfile = gIcm.Open(&source, plat::PROFILE_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
    if (FProfile)
        FSerial = ++gOpenSerial;
}

void TQXICC::Assign(const TQXICC* source)
{
    // A copy reopens its own handle and gets a new serial, so two objects never share a handle or
    // a transform.
    if (source == this)
        return;
    if (!source) {
        Clear();
    } else if (source->FBySRGBName) {
        LoadSRGBProfile();
    } else {
        LoadFromBuffer(source->Raw(), source->RawLength());
    }
}

void TQXICC::SaveToStream(plat::TStream& stream, bool bytesOnly)
{
    if (!bytesOnly) {
        const uint32_t n = static_cast<uint32_t>(FRaw.size());
        // Little-endian length prefix. Example: 300 bytes are written as 2C 01 00 00.
        const uint8_t le[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        stream.WriteBuffer(le, 4);
    }
    if (!FRaw.empty())
        stream.WriteBuffer(FRaw.data(), static_cast<int64_t>(FRaw.size()));
}

// The header is 128 bytes, then a big-endian tag count and 12-byte entries (signature, offset,
// size). The "cprt" text starts 8 bytes into its tag, the "desc" text 12 bytes in (after the
// type, a reserved word and the ASCII count). Everything read stays inside its tag and the profile.
void TQXICC::ReadInfoTexts()
{
    FNotice.clear();
    FDescription.clear();
    const size_t size = FRaw.size();
    // 128 header bytes plus the 4-byte tag count.
    if (size < 132)
        return;
    const uint8_t* p = FRaw.data();
    const int32_t count = static_cast<int32_t>(BigEndian32(p + 128));
    if (count < 0 || count > 1000)
        return;
    for (int32_t i = 0; i < count; ++i) {
        // Example: entry 2 starts at 132 + 24 = 156.
        const size_t entry = 132 + 12 * size_t(i);
        if (entry + 12 > size)
            break;
        const int32_t offset = static_cast<int32_t>(BigEndian32(p + entry + 4));
        const int32_t length = static_cast<int32_t>(BigEndian32(p + entry + 8));
        // Comparing length with size - offset avoids overflowing the sum. Any bad entry ends the
        // scan; later entries are not read.
        if (offset < 0 || length < 0 || size_t(offset) > size || size_t(length) > size - size_t(offset))
            break;
        const bool notice = std::memcmp(p + entry, "cprt", 4) == 0;
        const bool description = std::memcmp(p + entry, "desc", 4) == 0;
        if ((!notice && !description) || length >= 1000)
            continue;
        // Example: a cprt tag at offset 400 with length 30 yields text from byte 408 up to the
        // first zero, or to byte 429.
        const size_t start = size_t(offset) + (notice ? 8 : 12);
        const size_t end = size_t(offset) + size_t(length);
        if (start >= end)
            continue;
        const void* zero = std::memchr(p + start, 0, end - start);
        // A later tag of the same signature replaces the earlier text.
        const size_t textEnd = zero ? size_t(static_cast<const uint8_t*>(zero) - p) : end;
        (notice ? FNotice : FDescription).assign(reinterpret_cast<const char*>(p + start), textEnd - start);
    }
}

// FApplied is set only when a transform existed and was freed.
void TQXICC::FreeTransform()
{
    if (!FTransform)
        return;
    if (gIcm.Delete)
        gIcm.Delete(FTransform);
    FTransform = nullptr;
    FApplied = true;
}

// -1 marks a format with no layout, and ConvertBitmap refuses it.
int32_t TQXICC::LayoutOfPixelFormat(TQXPixelFormat format)
{
    switch (format) {
    case qx8g:
        return 5;
    case qx24RGB:
        return 1;
    case qxCMYK:
        return 2;
    case qxRGB48:
        return 6;
    case qxCIELab:
        return 4;
    default:
        return -1;
    }
}

// Codes 0, 1, 6 and 7 fall to RGB.
plat::COLORTYPE TQXICC::ColorTypeOfLayout(int32_t code)
{
    switch (code) {
    case 2:
    case 3:
        return plat::COLOR_CMYK;
    case 4:
        return plat::COLOR_Lab;
    case 5:
        return plat::COLOR_GRAY;
    case 8:
        return plat::COLOR_3_CHANNEL;
    default:
        return plat::COLOR_RGB;
    }
}

bool TQXICC::TransformPixels(TQXICC* destination, int32_t inputCode, int32_t count, void* output, const void* input,
                             uint32_t flags, uint32_t intent, int32_t outputCode)
{
    // Fails without either profile, with a layout code out of range, or with nothing bound to
    // create transforms.
    if (!destination || !FProfile || !destination->FProfile || inputCode < 0 || inputCode >= kICCLayoutCount ||
        outputCode < 0 || outputCode >= kICCLayoutCount || !gIcm.Create)
        return false;
    // The destination is keyed by its serial rather than its handle, so a reopened destination
    // that reuses a handle still gets a new transform.
    if (!FTransform || FKeyDestination != destination->FSerial || FKeyInput != inputCode ||
        FKeyOutput != outputCode || FKeyIntent != intent || FKeyFlags != flags) {
        if (FTransform)
            gIcm.Delete(FTransform);
        plat::HPROFILE chain[2] = {FProfile, destination->FProfile};
        uint32_t intents[2] = {plat::ICM_INTENT_PERCEPTUAL, plat::ICM_INTENT_PERCEPTUAL};
        // The key is recorded even when Create returns null; the null FTransform makes the next
        // call try again.
        FTransform = gIcm.Create(chain, 2, intents, 2, plat::BEST_MODE | plat::USE_RELATIVE_COLORIMETRIC, 0);
        FKeyDestination = destination->FSerial;
        FKeyInput = inputCode;
        FKeyOutput = outputCode;
        FKeyIntent = intent;
        FKeyFlags = flags;
    }
    if (!FTransform)
        return false;
    // A count of zero or less succeeds once a transform exists, without touching either buffer.
    if (count <= 0)
        return true;
    if (!output || !input)
        return false;
    // FColors only grows and is reused for every row.
    if (FColors.size() < size_t(count))
        FColors.resize(size_t(count));
    Widen(inputCode, static_cast<const uint8_t*>(input), FColors.data(), count);
    // Translated in place: the input and output arrays are the same records.
    if (!gIcm.Translate(FTransform, FColors.data(), uint32_t(count), ColorTypeOfLayout(inputCode), FColors.data(),
                        ColorTypeOfLayout(outputCode)))
        return false;
    Narrow(outputCode, FColors.data(), static_cast<uint8_t*>(output), count);
    return true;
}

bool TQXICC::TranslateColors(const plat::COLOR* input, uint32_t count, plat::COLORTYPE inputType,
                             plat::COLOR* output, plat::COLORTYPE outputType) const
{
    // False without a transform or a bound Translate.
    return FTransform && gIcm.Translate && gIcm.Translate(FTransform, input, count, inputType, output, outputType);
}

bool TQXICC::ConvertBitmap(TQXBitmap& bitmap, TQXPixelFormat targetFormat, TQXICC* destination)
{
    const int32_t inputCode = LayoutOfPixelFormat(bitmap.GetPixelFormat());
    const int32_t outputCode = LayoutOfPixelFormat(targetFormat);
    if (inputCode < 0 || outputCode < 0 || bitmap.IsEmpty())
        return false;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    TQXBitmap result;
    // Converted into a new bitmap, so on failure the original is left unchanged and the partial
    // result is discarded.
    if (!result.Allocate(width, height, targetFormat))
        return false;
    {
        TQXBitmap::TAccessScope reading(bitmap, qxAccessRead);
        TQXBitmap::TAccessScope writing(result, qxAccessWrite);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* source = bitmap.GetScanline(y);
            // Each row is converted with flags 0 and perceptual intent, so every row hits the same
            // cached transform.
            if (!TransformPixels(destination, inputCode, width, result.GetScanline(y), source, 0,
                                 plat::ICM_INTENT_PERCEPTUAL, outputCode))
                return false;
        }
    }
    // Freed once the whole image is done, which also sets FApplied.
    FreeTransform();
    bitmap.AssignImage(result);
    return true;
}

}  // namespace imaging
