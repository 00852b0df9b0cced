/*
 * Finds PDF object headers and the trailer dictionary in raw bytes without using cross-reference
 * data. Analyse clears earlier results and then runs ScanHeaders, which visits every "o" followed
 * by "bj", copies a 50-byte window ending two bytes after it and matches digits, white space,
 * digits and white space backwards from the "o". Each match adds its number, generation and start
 * position to three parallel vectors at the same index, plus one report line. FindTrailer then
 * takes the text from the first "<<" after the last "trailer" up to the first ">>". The stream
 * overload reads the whole stream into memory and passes it to the byte overload.
 */
#include "pdf/core/rebuild.h"

#include <cstring>
#include <string>

namespace pdf {

namespace {

// White space of an object header: NUL, TAB, LF, FF, CR, SP.
inline bool IsHeaderSpace(int c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// A run of decimal digits as a 32-bit number; -1 when it does not fit.
int32_t DigitRunValue(const int* w, int from, int to)
{
    int64_t v = 0;
    for (int k = from; k <= to; ++k) {
        // The check runs after each digit, so v never exceeds INT32_MAX before the next multiply
        // and int64 cannot overflow; for example, "2147483648" gives -1.
        v = v * 10 + (w[k] - '0');
        if (v > INT32_MAX)
            return -1;
    }
    return static_cast<int32_t>(v);
}

constexpr int kWindow = 50;
constexpr int kAt = 47;        // window index of the "o"
// -1 is neither a digit nor header white space, so it never extends a digit run.
constexpr int kOutside = -1;   // a window byte before the start of the file

}  // namespace

void TZRLRawAnalyser::Clear()
{
    FObjectNumbers.clear();
    FGenerations.clear();
    FPositions.clear();
    FTrailerText.clear();
    FReport.clear();
}

void TZRLRawAnalyser::Analyse(plat::TStream& stream)
{
    plat::ByteString data;
    stream.SetPosition(0);
    char block[2048];
    for (;;) {
        int64_t n = stream.Read(block, sizeof block);
        if (n > 0)
            data.append(block, static_cast<size_t>(n));
        // Only a short read ends the loop; a read that fills the block exactly asks for more, and
        // a read of 0 or less stops it.
        if (n < static_cast<int64_t>(sizeof block))
            break;
    }
    Analyse(data);
}

void TZRLRawAnalyser::Analyse(const plat::ByteString& data)
{
    Clear();
    ScanHeaders(data.data(), data.size());
    FindTrailer(data.data(), data.size());
}

// Every "o" followed by "bj" is a candidate; going backwards from it, white space, the
// generation's digits, white space and the object number's digits must come, with white space
// (or nothing readable) before the number.
void TZRLRawAnalyser::ScanHeaders(const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    int64_t oCount = 0;
    plat::ByteString lines;
    int w[kWindow];
    const unsigned char* p = bytes;
    const unsigned char* end = bytes + size;
    while (p < end) {
        const void* hit = std::memchr(p, 'o', static_cast<size_t>(end - p));
        if (!hit)
            break;
        const auto* o = static_cast<const unsigned char*>(hit);
        p = o + 1;
        ++oCount;
        const size_t pos = static_cast<size_t>(o - bytes);
        // All 50 window bytes must be readable: two after the "o".
        if (pos + 2 >= size || o[1] != 'b' || o[2] != 'j')
            continue;
        for (int k = 0; k < kWindow; ++k) {
            const int64_t filePos = static_cast<int64_t>(pos) - kAt + k;
            w[k] = filePos < 0 ? kOutside : bytes[filePos];
        }
        // Index 46 is the byte right before the "o"; the generation must be separated from "obj"
        // by white space.
        if (!IsHeaderSpace(w[46]))
            continue;
        int k = 45;
        // The bound k > 0 keeps the index inside the window, and a run that reaches index 0 is not
        // accepted as a header.
        while (k > 0 && IsHeaderSpace(w[k]))
            --k;
        if (k <= 0 || !IsDigit(w[k]))
            continue;
        const int genLast = k;
        while (k > 0 && IsDigit(w[k]))
            --k;
        if (!IsHeaderSpace(w[k]))
            continue;
        const int genFirst = k + 1;
        while (k > 0 && IsHeaderSpace(w[k]))
            --k;
        if (k <= 0 || !IsDigit(w[k]))
            continue;
        const int numLast = k;
        while (k > 0 && IsDigit(w[k]))
            --k;
        if (!IsHeaderSpace(w[k]))
            continue;
        const int numFirst = k + 1;
        // A number too large for 32 bits becomes -1 here and is still recorded.
        const int32_t number = DigitRunValue(w, numFirst, numLast);
        const int32_t generation = DigitRunValue(w, genFirst, genLast);
        // For "12 0 obj" with its "o" at file position 100, the "1" is at window index 42, so the
        // position is 100 - 47 + 42 = 95.
        const int64_t position = static_cast<int64_t>(pos) - kAt + numFirst;
        FObjectNumbers.push_back(number);
        FGenerations.push_back(generation);
        FPositions.push_back(position);
        lines += "Object (" + std::to_string(number) + " " + std::to_string(generation) +
                 " obj) found at " + std::to_string(position) + "\r\n";
    }
    FReport = std::to_string(oCount) + " \"o\" characters in the file\r\n" + lines +
              std::to_string(FObjectNumbers.size()) + " \"obj\" tokens in the file\r\n";
}

void TZRLRawAnalyser::FindTrailer(const char* data, size_t size)
{
    const std::string_view text(data, size);
    // rfind picks the last "trailer" in the file, so an appended update's trailer wins over
    // earlier ones.
    const size_t t = text.rfind("trailer");
    if (t == std::string_view::npos)
        return;
    const size_t open = text.find("<<", t + 1);
    if (open == std::string_view::npos)
        return;
    // substr clamps at the end of the text, so the closing ">>" must lie within 2048 bytes from
    // the "<<".
    const std::string_view window = text.substr(open, 2048);
    const size_t close = window.find(">>");
    if (close == std::string_view::npos)
        return;
    FTrailerText.assign(window.substr(0, close + 2));
}

int32_t TZRLRawAnalyser::GetObjectNumber(int32_t index) const
{
    return index >= 0 && index < ObjectCount() ? FObjectNumbers[static_cast<size_t>(index)] : 0;
}

int32_t TZRLRawAnalyser::GetGeneration(int32_t index) const
{
    return index >= 0 && index < ObjectCount() ? FGenerations[static_cast<size_t>(index)] : 0;
}

int64_t TZRLRawAnalyser::GetPosition(int32_t index) const
{
    return index >= 0 && index < ObjectCount() ? FPositions[static_cast<size_t>(index)] : 0;
}

}  // namespace pdf
