// The character-map store of a font: which source codes (for example Unicode values) the font
// maps to which target byte sequences (for example its one-byte codes), grouped by source size
// and target length, plus the code ranges. The store only records mappings.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdf {

// One group of mappings with a common source size and target length. SourceCodes is ascending
// (equal codes in insertion order); TargetData holds the targets back to back, TargetLength
// bytes per code, in the order of SourceCodes.
class TTalvanePDFLibraryCMapSection : public plat::TObject {
public:
    TTalvanePDFLibraryCMapSection(int32_t sourceSize, int32_t targetLength)
        : FSourceSize(sourceSize), FTargetLength(targetLength < 0 ? 0 : targetLength) {}

    int32_t SourceSize() const { return FSourceSize; }
    int32_t TargetLength() const { return FTargetLength; }
    const std::vector<uint32_t>& SourceCodes() const { return FSourceCodes; }
    const std::vector<uint8_t>& TargetData() const { return FTargetData; }

    // Inserts code after every code not greater than it and copies TargetLength bytes of target
    // into the matching place (a shorter target is filled up with zero bytes).
    void AddMapping(uint32_t code, std::span<const uint8_t> target);

private:
    int32_t FSourceSize;
    int32_t FTargetLength;
    std::vector<uint32_t> FSourceCodes;
    std::vector<uint8_t> FTargetData;
};

struct TTalvanePDFLibraryCMapRange {
    int32_t FirstCode;
    int32_t LastCode;
    int32_t CodeBytes;
};

class TTalvanePDFLibraryCMap : public plat::TObject {
public:
    TTalvanePDFLibraryCMap() = default;
    ~TTalvanePDFLibraryCMap() override { Clear(); }

    // Frees every section and empties the sections and ranges.
    void Clear();
    // Adds the pair to the first section with this source size and target length, creating and
    // appending that section when there is none.
    void AddMapping(int32_t sourceSize, uint32_t code, std::span<const uint8_t> target);
    void AddMapping(int32_t sourceSize, uint32_t code, const plat::ByteString& target);
    void AddRange(int32_t firstCode, int32_t lastCode, int32_t codeBytes);

    // In creation order.
    const std::vector<std::unique_ptr<TTalvanePDFLibraryCMapSection>>& Sections() const { return FSections; }
    // In insertion order.
    const std::vector<TTalvanePDFLibraryCMapRange>& Ranges() const { return FRanges; }
    const plat::ByteString& Name() const { return FName; }

private:
    std::vector<std::unique_ptr<TTalvanePDFLibraryCMapSection>> FSections;
    std::vector<TTalvanePDFLibraryCMapRange> FRanges;
    plat::ByteString FName;
};

}  // namespace pdf
