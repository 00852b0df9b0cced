/*
 * Converts 8-bit text in a Windows code page to UTF-16 through iconv, and maps POSIX locale names
 * to Windows language identifiers. CodePageToWide looks up a glibc converter name for the number,
 * opens an iconv descriptor to UTF-16LE and drains the input through a fixed 256-byte buffer,
 * putting together char16_t units and inserting U+FFFD for each byte it cannot convert.
 * IsValidCodePage opens the same converter only to see whether it exists. GetUserDefaultLangID
 * reads an atomic override first, then the locale variables, and hands the first non-empty one to
 * LangIDFromLocaleName, which matches the language against a fixed table.
 */
#include "platform/nls.h"

#include "platform/sysutils.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string_view>

namespace plat {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// glibc's converter names for the Windows code pages the engines name.
const char* IconvName(int codePage)
{
    // Only these numbers have a converter; any other gives nullptr, which CodePageToWide turns
    // into one U+FFFD per byte and IsValidCodePage into false.
    switch (codePage) {
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 28591: return "ISO-8859-1";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

// Owns one iconv descriptor from the named encoding to UTF-16LE and closes it when it goes out of
// scope. iconv_open reports failure as (iconv_t)-1, which Valid tests. Copying is deleted so the
// descriptor is closed once.
class IconvHandle {
public:
    explicit IconvHandle(const char* from) : FHandle(iconv_open("UTF-16LE", from)) {}
    ~IconvHandle()
    {
        if (Valid()) iconv_close(FHandle);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return FHandle; }

private:
    iconv_t FHandle;
};

}  // namespace

bool IsValidCodePage(int codePage)
{
    // Code page 0 needs no converter, because CodePageToWide sends it to AnsiToWide.
    if (codePage == 0) return true;
    const char* name = IconvName(codePage);
    // A name in the table is not enough: the converter must also open on this system.
    return name != nullptr && IconvHandle(name).Valid();
}

WideString CodePageToWide(int codePage, const ByteString& bytes)
{
    if (codePage == 0) return AnsiToWide(bytes);
    const char* name = IconvName(codePage);
    if (name == nullptr) return WideString(bytes.size(), kReplacement);
    IconvHandle cd(name);
    if (!cd.Valid()) return WideString(bytes.size(), kReplacement);

    WideString out;
    out.reserve(bytes.size());
    // iconv takes a non-const input pointer but only moves it forward; the bytes are not written.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    unsigned char buffer[256];
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof(buffer);
        // Each call fills at most 256 bytes (128 UTF-16 units) and moves in and inLeft past what
        // it consumed. E2BIG only means the buffer filled, and the loop calls again with an empty
        // buffer.
        const size_t r = iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
        const int err = r == static_cast<size_t>(-1) ? errno : 0;
        const size_t produced = sizeof(buffer) - outLeft;
        // Bytes are taken two at a time, low byte first: 0xE9 0x00 becomes U+00E9.
        for (size_t i = 0; i + 1 < produced; i += 2)
            out.push_back(static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8)));
        if (err == EILSEQ || err == EINVAL) {
            // An undefined byte, or a lead byte with nothing valid after it: one replacement
            // character, and the conversion goes on at the next byte.
            out.push_back(kReplacement);
            ++in;
            --inLeft;
            // Resets the converter's shift state so that a multibyte code page starts cleanly at
            // the next byte.
            iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        } else if (err != 0 && err != E2BIG) {
            // Any other error ends the conversion: each byte not yet consumed becomes one U+FFFD.
            out.append(inLeft, kReplacement);
            break;
        }
    }
    return out;
}

// ---- The user's language ---------------------------------------------------------------------

namespace {

// A lower-case ISO 639 code and its primary language id; several codes may share one id (nb, nn
// and no all give 0x14).
struct LanguageCode {
    const char* code;
    unsigned primary;
};

// ISO 639 codes and their Windows primary language ids.
constexpr LanguageCode kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B},
    {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22},
    {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2A},
};

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);

// 0 means no override, so GetUserDefaultLangID falls through to the environment. Being atomic, a
// store and a load need no lock.
std::atomic<LANGID> gLangIDOverride{0};

}  // namespace

LANGID LangIDFromLocaleName(const ByteString& name)
{
    std::string_view s(name);
    // Drops the codeset and modifier: "zh_TW.UTF-8@x" becomes "zh_TW". A name with neither stays
    // whole.
    s = s.substr(0, s.find_first_of(".@"));
    // The language ends at "_" or "-", so "zh-HK" splits like "zh_HK". With no separator the
    // territory is empty.
    const size_t sep = s.find_first_of("_-");
    const std::string_view language = s.substr(0, sep);
    const std::string_view territory = sep == std::string_view::npos ? std::string_view() : s.substr(sep + 1);
    const ByteString lang = LowerCase(ByteString(language));
    for (const LanguageCode& entry : kLanguages) {
        if (lang != entry.code) continue;
        // Only Chinese looks at the territory. Any other language gets SUBLANG_DEFAULT: "de_AT"
        // gives (1 << 10) | 0x07 = 0x0407.
        if (entry.primary != LANG_CHINESE) return MAKELANGID(entry.primary, SUBLANG_DEFAULT);
        const ByteString t = UpperCase(ByteString(territory));
        // A missing or unlisted territory, as in "zh" or "zh_CN", stays Simplified: (2 << 10) | 4
        // = 0x0804.
        unsigned sub = SUBLANG_CHINESE_SIMPLIFIED;
        if (t == "TW") sub = SUBLANG_CHINESE_TRADITIONAL;
        else if (t == "HK") sub = SUBLANG_CHINESE_HONGKONG;
        else if (t == "SG") sub = SUBLANG_CHINESE_SINGAPORE;
        else if (t == "MO") sub = SUBLANG_CHINESE_MACAU;
        return MAKELANGID(LANG_CHINESE, sub);
    }
    return kEnglish;
}

LANGID GetUserDefaultLangID()
{
    if (const LANGID forced = gLangIDOverride.load()) return forced;
    // LC_ALL is tried before LC_MESSAGES and LANG. An empty value is skipped like an unset one.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return LangIDFromLocaleName(value);
    }
    return kEnglish;
}

void SetUserDefaultLangID(LANGID id) { gLangIDOverride.store(id); }

}  // namespace plat
