/*
 * Locates the last cross-reference section of a PDF held in memory and walks its chain of
 * sections, handing every entry, trailer text and section position to the caller's handlers.
 * FindStartXRef gives the first position. ReadSectionAt follows "Prev" links in a loop, and
 * ReadOneSection looks at the bytes around each position to choose between a classic table
 * (ReadXRefTable, which also descends into "XRefStm" sections) and a cross-reference stream
 * (ReadXRefStream). FVisited is shared by every call on one reader, nested "XRefStm" reads
 * included, and FDepth bounds that nesting. Dictionaries are parsed into a local TPDFStructure per
 * section, and only their text leaves the reader.
 */
#include "pdf/core/xref.h"

#include "pdf/core/filter_source.h"
#include "pdf/core/structure.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace pdf {

namespace {

// Bounds how deeply "XRefStm" links nest through ReadXRefTable and ReadSectionAt; a link found at
// this depth is not followed.
constexpr int kMaxXRefStmDepth = 16;
// Rows a cross-reference stream may always give, however small the file.
constexpr uint64_t kMinXRefStreamRows = 65536;

// Gives the item as an integer when DirectInteger accepts it, and 0 for any other item, so a
// non-integer /Index or /W item counts as 0.
int64_t ItemInteger(TPDFArray* array, int32_t index)
{
    int64_t v = 0;
    return DirectInteger(array->GetItem(index), v) ? v : 0;
}

// The lines of a text, split at LF, CR, CR LF and NUL; a line end at the very end gives no
// further line, and an empty text gives one empty line.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    if (text.empty()) {
        lines.emplace_back();
        return lines;
    }
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == '\0') {
            lines.push_back(text.substr(start, i - start));
            // A CR directly followed by LF is one line end, so "1\r\n2" gives the lines "1" and
            // "2" with no empty line between them.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

bool IsStreamSpace(char c) { return c == 0 || c == 9 || c == 12 || c == 32; }

// After a "stream" keyword at pos (in text): skips NUL, TAB, FF and SP, then one line end.
// Returns the position of the data, or npos when no line end follows.
size_t DataStartAfterKeyword(std::string_view text, size_t keyword)
{
    // 6 is the length of "stream".
    size_t p = keyword + 6;
    while (p < text.size() && IsStreamSpace(text[p]))
        ++p;
    if (p >= text.size())
        return std::string_view::npos;
    // A lone CR is accepted as the line end as well; CR LF counts as one.
    if (text[p] == '\r') {
        ++p;
        if (p < text.size() && text[p] == '\n')
            ++p;
        return p;
    }
    if (text[p] == '\n')
        return p + 1;
    return std::string_view::npos;
}

}  // namespace

// Clamps the window to the data: a negative position reads from 0, a count running past the end is
// cut, and a position at or past the end or a count below 1 gives an empty view. Example: with 100
// bytes, View(95, 10) gives bytes 95..99.
std::string_view TPDFXRefReader::View(int64_t position, int64_t count) const
{
    if (position < 0)
        position = 0;
    const auto size = static_cast<int64_t>(FData.size());
    if (position >= size || count < 1)
        return {};
    count = std::min(count, size - position);
    return std::string_view(FData).substr(static_cast<size_t>(position), static_cast<size_t>(count));
}

plat::ByteString TPDFXRefReader::ReadBytes(int64_t count, int64_t position) const
{
    return plat::ByteString(View(position, count));
}

int64_t TPDFXRefReader::FindStartXRef()
{
    const std::string_view data(FData);
    if (data.empty())
        return 0;
    size_t endPos = std::string_view::npos;
    // Only the last 10 bytes are checked for a partial marker: if "%%E" appears there but not as a
    // whole "%%EOF", the last "%%E" in the file is the end; otherwise the last complete "%%EOF"
    // is. With neither, the result is 0.
    const std::string_view tail = data.substr(data.size() >= 10 ? data.size() - 10 : 0);
    const size_t e = tail.find("%%E");
    if (e != std::string_view::npos && tail.substr(e, 5) != "%%EOF") {
        // The marker is cut short ("%%EO" at the very end): its start is the end position.
        endPos = data.rfind("%%E");
    } else {
        endPos = data.rfind("%%EOF");
    }
    if (endPos == std::string_view::npos)
        return 0;
    // Only a "startxref" before the end marker counts, and the number is taken from the text
    // between the 9-byte keyword and the marker.
    const size_t s = data.substr(0, endPos).rfind("startxref");
    if (s == std::string_view::npos)
        return 0;
    const auto lines = SplitLines(data.substr(s + 9, endPos - (s + 9)));
    int64_t value = 0;
    // Each line is trimmed and cut at '%', and the value kept is the last line's. So
    // "startxref\n1234\n%%EOF" gives the lines "" and "1234" and the result 1234, while a last
    // line holding no number gives 0.
    for (std::string_view line : lines) {
        plat::ByteString text = plat::Trim(plat::ByteString(line));
        const size_t pct = text.find('%');
        if (pct != plat::ByteString::npos)
            text = plat::Trim(text.substr(0, pct));
        value = plat::StrToInt64Def(text, 0);
    }
    return value;
}

bool TPDFXRefReader::ReadSectionAt(int64_t position)
{
    // The "Prev" chain is followed in a loop; a failure anywhere fails every section of it.
    std::vector<int64_t> chain;
    bool ok = true;
    while (true) {
        // FVisited is shared with the nested "XRefStm" reads, so a position already reached
        // through either kind of link also ends the chain.
        if (!FVisited.insert(position).second)
            break;  // already read: a loop ends here
        if (OnSection)
            OnSection(position);
        chain.push_back(position);
        int64_t prev = 0;
        bool hasPrev = false;
        if (!ReadOneSection(position, hasPrev, prev)) {
            ok = false;
            break;
        }
        if (!hasPrev)
            break;
        position = prev;
    }
    // On failure each position of this chain is reported again, negated. The report starts from
    // the section that failed and ends with the one this call began at. Positions read in nested
    // "XRefStm" calls are not part of this chain.
    if (!ok && OnSection) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            OnSection(-*it);
    }
    return ok;
}

bool TPDFXRefReader::ReadOneSection(int64_t position, bool& hasPrev, int64_t& prev)
{
    // The window begins 10 bytes before the position, so a keyword starting up to 10 bytes early
    // is still found. pos1 gives a 1-based index in the window, or 0 when the key is absent.
    const int64_t windowStart = position < 10 ? 0 : position - 10;
    const std::string_view window = View(windowStart, 40);
    auto pos1 = [&](std::string_view key) -> int64_t {
        const size_t p = window.find(key);
        return p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
    };
    const int64_t t = pos1("txref");
    int64_t x = pos1("xref");
    const int64_t o = pos1(" obj");
    if (t > 0 && x == t + 1)
        x = 0;  // that "xref" belongs to "startxref"
    // Since o is 1-based, windowStart + o + 3 lies just past the 4 bytes of " obj"; likewise x + 3
    // lies past "xref". Example: position 100 on "xref" gives windowStart 90, x 11, and a table
    // read from 104.
    if (x == 0 && o > 0)
        return ReadXRefStream(windowStart + o + 3, hasPrev, prev);
    // When both keywords are present, the earlier one decides; with neither, the section fails.
    if (x > 0 && (o == 0 || x < o))
        return ReadXRefTable(windowStart + x + 3, hasPrev, prev);
    return false;
}

bool TPDFXRefReader::ReadSubsectionHeader(int64_t& cursor, int64_t& start, int64_t& count)
{
    // Looks at only 20 bytes: a '%' in the first 3 or a "trailer" anywhere in them ends the
    // subsections. Start and count come from the first two digit runs. Then one byte and any
    // non-digits are skipped, so the cursor lands on the first digit of the first entry. Example:
    // "0 3\n0000000000 ..." gives start 0 and count 3, and moves the cursor by 4.
    const std::string_view head = View(cursor, 20);
    if (head.substr(0, 3).find('%') != std::string_view::npos ||
        head.find("trailer") != std::string_view::npos)
        return false;
    size_t i = 0;
    auto isDigit = [&](size_t k) { return head[k] >= '0' && head[k] <= '9'; };
    while (i < head.size() && !isDigit(i))
        ++i;
    const size_t a = i;
    while (i < head.size() && isDigit(i))
        ++i;
    const plat::ByteString startText(head.substr(a, i - a));
    while (i < head.size() && !isDigit(i))
        ++i;
    const size_t b = i;
    while (i < head.size() && isDigit(i))
        ++i;
    const plat::ByteString countText(head.substr(b, i - b));
    if (i < head.size())
        ++i;  // at least one byte after the count
    while (i < head.size() && !isDigit(i))
        ++i;
    // The cursor moves even when false is returned, and ReadXRefTable then searches for "trailer"
    // from there.
    cursor += static_cast<int64_t>(i);
    start = plat::StrToIntDef(startText, -1);
    count = plat::StrToIntDef(countText, 0);
    // A header missing either number gives start -1 or count 0, which ends the subsections, as
    // does an explicit count of 0.
    return start >= 0 && count > 0;
}

bool TPDFXRefReader::SkipToTrailer(int64_t& cursor)
{
    if (cursor < 0)
        cursor = 0;
    if (cursor >= static_cast<int64_t>(FData.size()))
        return false;
    // Leaves the cursor on the first "trailer" at or after it; fails when there is none.
    const size_t p = std::string_view(FData).find("trailer", static_cast<size_t>(cursor));
    if (p == std::string_view::npos)
        return false;
    cursor = static_cast<int64_t>(p);
    return true;
}

bool TPDFXRefReader::ReadXRefTable(int64_t position, bool& hasPrev, int64_t& prev)
{
    int64_t cursor = position;
    int64_t start = 0;
    int64_t count = 0;
    while (ReadSubsectionHeader(cursor, start, count)) {
        // The entries: 20 bytes each as a rule, but 21 with CR CR LF or SP CR LF line ends, so
        // that much is read (cut at the end of the data; reading stops with the data).
        constexpr int64_t kEntryRoom = 21;
        const int64_t left = static_cast<int64_t>(FData.size()) - cursor;
        // Example: with 100 bytes left and count 10, 10 > 100 / 21 + 1 = 5, so left + 21 is asked
        // for and ReadBytes cuts it to 100; with count 3, 63 bytes are asked for. The product
        // count * 21 is formed only when count is at most left / 21 + 1.
        const int64_t want = count > left / kEntryRoom + 1 ? left + kEntryRoom : count * kEntryRoom;
        const plat::ByteString entries = ReadBytes(want, cursor) + "trailer";
        const size_t len = entries.size();
        size_t i = 0;  // 0-based here
        // Each entry holds 10 offset digits, a space, 5 generation digits, a space and the type at
        // 0-based index 17. An entry needs 18 bytes, and the loop stops early when fewer remain or
        // the number passes the int32_t range.
        for (int64_t n = start; n < start + count; ++n) {
            if (i + 18 > len || n > std::numeric_limits<int32_t>::max())
                break;
            const int64_t offset = plat::StrToInt64Def(entries.substr(i, 10), 0);
            const int32_t generation = plat::StrToIntDef(entries.substr(i + 11, 5), 0);
            const char type = entries[i + 17];
            if (OnEntry)
                OnEntry(static_cast<int32_t>(n), generation, type, offset);
            i += 18;
            // Skipping the line end and spaces after each entry keeps i on the next entry's first
            // digit for 20-byte and 21-byte entries alike.
            while (i < len && (entries[i] == '\r' || entries[i] == '\n' || entries[i] == ' '))
                ++i;
        }
        // The cursor now rests past the last entry read, where the next subsection header would
        // start.
        cursor += static_cast<int64_t>(i);
    }
    if (!SkipToTrailer(cursor))
        return false;
    // At most 2048 bytes are taken, and the dictionary must both start and end within what follows
    // the keyword.
    std::string_view text = View(cursor, 2048);
    const size_t kw = text.find("trailer");
    if (kw != std::string_view::npos)
        text = text.substr(kw + 7);
    if (text.find("<<") == std::string_view::npos || text.find(">>") == std::string_view::npos)
        return false;
    TPDFStructure arena;
    // The dictionary lives in the local arena; only its text is passed on.
    auto* dict = PDFCast<TPDFDictionary>(arena.ParseObject(plat::ByteString(text)));
    if (!dict)
        return false;
    if (OnTrailer)
        OnTrailer(dict->AsText());
    int64_t stm = 0;
    // The "XRefStm" section is read through ReadSectionAt with its own Prev chain; its result does
    // not affect this table's result.
    if (DirectInteger(dict->GetValue("XRefStm", false), stm) && FDepth < kMaxXRefStmDepth) {
        ++FDepth;
        ReadSectionAt(stm);
        --FDepth;
    }
    // A table follows any direct "Prev" number (0 included).
    hasPrev = DirectInteger(dict->GetValue("Prev", false), prev);
    return true;
}

bool TPDFXRefReader::ReadXRefStream(int64_t position, bool& hasPrev, int64_t& prev)
{
    // The dictionary and its "stream" keyword lie before the section's "endstream" (or the end).
    const std::string_view rest = View(position, static_cast<int64_t>(FData.size()));
    size_t stop = rest.find("endstream");
    // stop includes the 9 bytes of "endstream"; without that keyword, the whole rest is used.
    stop = stop == std::string_view::npos ? rest.size() : stop + 9;
    const plat::ByteString buffer(rest.substr(0, stop));

    TPDFStructure arena;
    int64_t consumed = 0;
    // consumed tells how far the parsed object ran, and the "stream" keyword is searched for only
    // after that point.
    auto* dict = PDFCast<TPDFDictionary>(arena.ParseObjectAt(buffer, consumed));
    int64_t size = 0;
    // Only a missing dictionary, a /Type other than XRef, or a non-direct /Size fails the section.
    // Without a usable /W, "stream" keyword, /Length or row width, the section still succeeds,
    // with no entries.
    if (!dict || dict->GetType() != "XRef" || !DirectInteger(dict->GetValue("Size", false), size))
        return false;

    std::vector<std::pair<int64_t, int64_t>> subsections;
    // /Index is read as pairs of first number and count, and an odd last item is ignored. Without
    // /Index, one subsection 0 .. Size - 1 is used.
    if (auto* index = PDFCast<TPDFArray>(dict->GetValue("Index", false))) {
        for (int32_t k = 0; k + 1 < index->GetCount(); k += 2)
            subsections.emplace_back(ItemInteger(index, k), ItemInteger(index, k + 1));
    } else {
        subsections.emplace_back(0, size);
    }
    if (!DirectInteger(dict->GetValue("Prev", false), prev))
        prev = 0;

    auto* wArray = PDFCast<TPDFArray>(dict->GetValue("W", false));
    if (wArray && wArray->GetCount() >= 3) {
        const int64_t w1 = ItemInteger(wArray, 0);
        const int64_t w2 = ItemInteger(wArray, 1);
        const int64_t w3 = ItemInteger(wArray, 2);
        // A width outside 1..8 adds nothing to the row width; for example, /W [1 2 1] gives rows
        // of 4 bytes.
        auto width = [](int64_t w) { return w >= 1 && w <= 8 ? w : 0; };
        const int64_t rowWidth = width(w1) + width(w2) + width(w3);
        const size_t from = consumed > 0 ? static_cast<size_t>(consumed) : 0;
        const size_t keyword = std::string_view(buffer).find("stream", from);
        size_t dataStart = std::string_view::npos;
        if (keyword != std::string_view::npos)
            dataStart = DataStartAfterKeyword(buffer, keyword);
        int64_t length = 0;
        if (dataStart != std::string_view::npos && rowWidth > 0 &&
            DirectInteger(dict->GetValue("Length", false), length)) {
            // buffer begins at position, so dataStart in buffer plus position is the data's offset
            // in the file.
            const plat::ByteString raw = ReadBytes(length, position + static_cast<int64_t>(dataStart));
            if (!raw.empty()) {
                TPDFStream* stream = arena.NewStream(raw, false);
                stream->SetDictionary(dict);
                // The rows of the subsections and nothing after them. A file holds no more objects
                // than it has bytes, whatever /Size or /Index declare: rows past that count name
                // nothing the file holds, and are neither decoded nor entered.
                uint64_t entries = 0;
                for (const auto& sub : subsections)
                    entries += static_cast<uint64_t>(std::clamp<int64_t>(sub.second, 0, std::numeric_limits<int32_t>::max()));
                // Example: a 1000-byte file with /Index [0 1000000] is cut to 65536 rows, so with
                // 4-byte rows at most 262144 decoded bytes are asked for.
                entries = std::min<uint64_t>(entries, std::max<uint64_t>(FData.size(), kMinXRefStreamRows));
                const uint64_t need = entries * static_cast<uint64_t>(rowWidth);
                const plat::ByteString rows =
                    DecodedPrefix(*stream, static_cast<size_t>(std::min<uint64_t>(need, SIZE_MAX)));
                // cursor runs through the rows of all subsections in turn.
                size_t cursor = 0;
                for (const auto& [first, count] : subsections) {
                    for (int64_t n = first; n < first + count; ++n) {
                        if (cursor >= rows.size())
                            break;  // rows past the data would be free entries
                        // When w1 is 0 or less, every row is type 1. All three fields are read
                        // before the number check, so skipped rows still move the cursor by a
                        // whole row.
                        const uint32_t type = w1 > 0 ? ReadXRefField(rows, cursor, w1) : 1;
                        const uint32_t f2 = ReadXRefField(rows, cursor, w2);
                        const uint32_t f3 = ReadXRefField(rows, cursor, w3);
                        if (n < 0 || n > std::numeric_limits<int32_t>::max() || !OnEntry)
                            continue;
                        const auto number = static_cast<int32_t>(n);
                        // Types 0 and 2 pass f3 as the value and f2 as the field. Type 1 passes f2
                        // as the offset and f3 as the generation, but only when a third field
                        // exists. Any other type gives ' ' with zeros.
                        switch (type) {
                        case 0: OnEntry(number, static_cast<int32_t>(f3), 'f', f2); break;
                        case 1: OnEntry(number, w3 > 0 ? static_cast<int32_t>(f3) : 0, 'n', f2); break;
                        case 2: OnEntry(number, static_cast<int32_t>(f3), 'c', f2); break;
                        default: OnEntry(number, 0, ' ', 0); break;
                        }
                    }
                }
            }
        }
    }
    if (OnTrailer)
        OnTrailer(dict->AsText());
    // A stream follows only a positive "Prev".
    hasPrev = prev > 0;
    return true;
}

uint32_t ReadXRefField(const plat::ByteString& data, size_t& cursor, int64_t w)
{
    // Example: w 2 over the bytes 0x01 0x2C gives 300 and moves the cursor by 2; the cursor moves
    // by w even past the end of the data.
    if (w < 1 || w > 8)
        return 0;
    uint64_t v = 0;
    for (int64_t k = 0; k < w; ++k) {
        const unsigned char b = cursor < data.size() ? static_cast<unsigned char>(data[cursor]) : 0;
        v = (v << 8) | b;
        ++cursor;
    }
    return static_cast<uint32_t>(v);
}

}  // namespace pdf
