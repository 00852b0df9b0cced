/*
 * Converts between application text and the byte forms a PDF stores. It provides a PDFDocEncoding
 * table built at compile time, a writer for PDF text strings and a UTF-8 to UTF-16 decoder.
 * TextToPDFString first strips a marked-wide header through UnwrapMarkedWide. It then tries
 * PDFDocEncodeChar on every unit and falls back to FE FF plus UTF-16BE, writing U+FFFD for
 * unpaired surrogates and noncharacters. UTF8ToWide rejects overlong forms, surrogates and values
 * above U+10FFFF by narrowing the allowed range of the first continuation byte per lead byte. It
 * emits code points above U+FFFF as surrogate pairs through AppendCodePoint.
 */
#include "pdf/core/text_strings.h"

namespace pdf {

namespace {

// Starts from the identity mapping and overrides only the codes whose Unicode value differs from
// the byte.
constexpr std::array<uint16_t, 256> MakePDFDocEncoding()
{
    std::array<uint16_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = uint16_t(b);
    t[0x16] = 0x0017;
    const uint16_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (int i = 0; i < 8; ++i) t[0x18 + i] = accents[i];
    t[0x7F] = 0xFFFD;
    const uint16_t high[32] = {
        0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 0x80
        0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 0x88
        0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 0x90
        0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD,  // 0x98
    };
    for (int i = 0; i < 32; ++i) t[0x80 + i] = high[i];
    t[0xA0] = 0x20AC;
    t[0xAD] = 0xFFFD;
    return t;
}

constexpr std::array<uint16_t, 256> kPDFDocEncoding = MakePDFDocEncoding();

constexpr char16_t kReplacement = 0xFFFD;

constexpr bool IsNonCharacter(uint32_t cp)
{
    // Covers U+FDD0..U+FDEF and every code point whose low 16 bits are FFFE or FFFF, e.g. 0x1FFFF
    // & 0xFFFE == 0xFFFE.
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

void AppendUTF16BE(plat::ByteString& out, char16_t u)
{
    out += char(u >> 8);
    out += char(u & 0xFF);
}

void AppendCodePoint(plat::WideString& out, uint32_t cp)
{
    // Example: U+1F600 less 0x10000 is 0xF600; 0xF600 >> 10 is 0x3D, giving 0xD83D, and the low
    // ten bits 0x200 give 0xDE00.
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
        out += char16_t(cp);
    }
}

}  // namespace

const std::array<uint16_t, 256>& PDFDocEncodingTable() { return kPDFDocEncoding; }

int PDFDocEncodeChar(char16_t c)
{
    // Most codes map to their own byte, so checking the low byte first usually avoids the scan. A
    // unit like 0x2022 has low byte 0x22, which fails, and the scan then finds 0x80.
    if (kPDFDocEncoding[c & 0xFF] == c) return c & 0xFF;
    for (int b = 0; b < 256; ++b)
        if (kPDFDocEncoding[b] == c) return b;
    return -1;
}

plat::WideString UnwrapMarkedWide(const plat::WideString& text)
{
    if (text.size() >= 2 && (text[0] & 0xFF00) == 0xE700 && (text[1] & 0xFF00) == 0xF800) {
        // Example: 0xE705 0xF801 gives n = 1 * 256 + 5 = 261.
        const size_t n = size_t(text[1] & 0xFF) * 256 + (text[0] & 0xFF);
        return text.substr(2, n);  // substr caps the count at what follows
    }
    return text;
}

plat::ByteString TextToPDFString(const plat::WideString& text, bool forceUnicode)
{
    const plat::WideString t = UnwrapMarkedWide(text);
    if (t.empty()) return {};

    if (!forceUnicode) {
        plat::ByteString bytes(t.size(), '\0');
        bool all = true;
        // The loop stops at the first unit with no byte; the partly filled bytes are then
        // discarded.
        for (size_t i = 0; i < t.size() && all; ++i) {
            const int b = PDFDocEncodeChar(t[i]);
            if (b < 0)
                all = false;
            else
                bytes[i] = char(b);
        }
        // Bytes that begin like a byte-order mark (FE FF; EF BB BF for UTF-8) would be read back
        // as Unicode text, so such text takes the UTF-16 form.
        const bool looksMarked = (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) ||
                                 (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0);
        if (all && !looksMarked) return bytes;
    }

    plat::ByteString out("\xFE\xFF", 2);
    out.reserve(2 + 2 * t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        const char16_t u = t[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate takes the next unit with it, paired or not.
            if (i + 1 < t.size()) {
                const char16_t low = t[++i];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    const uint32_t cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
                    if (IsNonCharacter(cp)) {
                        AppendUTF16BE(out, kReplacement);
                    } else {
                        AppendUTF16BE(out, u);
                        AppendUTF16BE(out, low);
                    }
                    continue;
                }
            }
            AppendUTF16BE(out, kReplacement);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            AppendUTF16BE(out, kReplacement);
        } else {
            AppendUTF16BE(out, IsNonCharacter(u) ? kReplacement : u);
        }
    }
    return out;
}

plat::WideString UTF8ToWide(const plat::ByteString& bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    plat::WideString out;
    out.reserve(n);

    size_t i = 0;
    while (i < n) {
        const uint8_t lead = p[i];
        if (lead < 0x80) {
            out += char16_t(lead);
            ++i;
            continue;
        }
        size_t need;
        uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
        uint32_t cp;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;  // stray continuation byte, C0, C1 or F5..FF
            ++i;
            continue;
        }

        // n - i - 1 is the count of bytes after the lead. For "E2 82" at the end, need is 2 and
        // one follows: one U+FFFD is written and i moves to the 82, which then gives a second
        // U+FFFD as a stray continuation.
        if (n - i - 1 < need) {
            // Cut off by the end: one U+FFFD for the lead and all that follows but the last
            // byte, which is then read on its own.
            out += kReplacement;
            i = (n - 1 > i) ? n - 1 : n;
            continue;
        }

        const uint8_t b1 = p[i + 1];
        // A bad first continuation byte consumes the lead and that byte. For E0 80 80, 0x80 is
        // below 0xA0, so this writes U+FFFD and the last 80 gives another.
        if (b1 < lo || b1 > hi) {
            out += kReplacement;
            i += 2;
            continue;
        }
        cp = (cp << 6) | (b1 & 0x3F);
        size_t k = 2;
        bool bad = false;
        for (; k <= need; ++k) {
            const uint8_t b = p[i + k];
            if (b < 0x80 || b > 0xBF) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (bad) {
            out += kReplacement;
            i += k + 1;
            continue;
        }
        i += need + 1;

        // A byte-order mark is dropped only while nothing has been written yet; a later U+FEFF is
        // kept.
        if (cp == 0xFEFF && out.empty()) continue;
        if (IsNonCharacter(cp) || cp == 0xFFFD)
            out += kReplacement;
        else
            AppendCodePoint(out, cp);
    }
    return out;
}

}  // namespace pdf
