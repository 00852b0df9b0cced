// Cross-reference reader: finds "startxref" at the end of a PDF file held in memory, reads the
// section there (a classic "xref" table with its trailer, or an XRef stream) and follows the
// "XRefStm" and "Prev" links to older sections. It keeps nothing itself: entries, trailers and
// section positions go to the handlers, newest section first.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace pdf {

class TPDFXRefReader : public plat::TObject {
public:
    // number, value (generation or index inside an object stream), type ('n' in use,
    // 'c' compressed, 'f' free, ' ' any other XRef stream type), field (offset or the number of
    // the containing object stream).
    using TEntryHandler = std::function<void(int32_t number, int32_t value, char type, int64_t field)>;
    // The text of a trailer or XRef stream dictionary.
    using TTrailerHandler = std::function<void(const plat::ByteString& text)>;
    // The position of a section about to be read; minus the position of a section that failed.
    using TSectionHandler = std::function<void(int64_t position)>;

    // The data must outlive the reader.
    explicit TPDFXRefReader(const plat::ByteString& data) : FData(data) {}

    TEntryHandler OnEntry;
    TTrailerHandler OnTrailer;
    TSectionHandler OnSection;

    // The number after the last "startxref"; 0 when none is found.
    int64_t FindStartXRef();
    // True when the section at the position and every section its "Prev" chain leads to were
    // read. Each section is read at most once: a chain that loops back ends there.
    bool ReadSectionAt(int64_t position);
    // Up to count bytes from position (raised to 0 when negative); empty when nothing is left.
    plat::ByteString ReadBytes(int64_t count, int64_t position) const;

private:
    // Reads one section without following "Prev"; hasPrev and prev tell where "Prev" leads.
    bool ReadOneSection(int64_t position, bool& hasPrev, int64_t& prev);
    bool ReadXRefTable(int64_t position, bool& hasPrev, int64_t& prev);
    // Reads one subsection header at the cursor; false when the entries are over.
    bool ReadSubsectionHeader(int64_t& cursor, int64_t& start, int64_t& count);
    bool SkipToTrailer(int64_t& cursor);
    bool ReadXRefStream(int64_t position, bool& hasPrev, int64_t& prev);
    std::string_view View(int64_t position, int64_t count) const;

    const plat::ByteString& FData;
    std::unordered_set<int64_t> FVisited;
    int FDepth = 0;
};

// Reads a big-endian field of w bytes (1..8; others read nothing and give 0) at the cursor and
// advances it; bytes beyond the data read as 0. The value keeps its low 32 bits.
uint32_t ReadXRefField(const plat::ByteString& data, size_t& cursor, int64_t w);

}  // namespace pdf
