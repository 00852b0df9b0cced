// Raw-scan repair: finds the indirect objects of a PDF file by their headers ("12 0 obj") and the
// trailer by the last "trailer" keyword, ignoring every cross-reference table and offset. The
// document turns the result into cross-reference entries when its cross-reference data cannot be
// read.
#pragma once

#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace pdf {

class TZRLRawAnalyser : public plat::TObject {
public:
    TZRLRawAnalyser() = default;

    // Scans the whole stream from its beginning (the stream is read once, whole).
    void Analyse(plat::TStream& stream);
    // The same over bytes already in memory.
    void Analyse(const plat::ByteString& data);

    int32_t ObjectCount() const { return static_cast<int32_t>(FObjectNumbers.size()); }
    // Values of the i-th object found (0-based, file order); 0 for an index out of range.
    int32_t GetObjectNumber(int32_t index) const;
    int32_t GetGeneration(int32_t index) const;
    // Position of the first digit of the object number.
    int64_t GetPosition(int32_t index) const;

    // The first dictionary after the last "trailer" keyword, from "<<" up to its first ">>";
    // empty when there is none.
    const plat::ByteString& TrailerText() const { return FTrailerText; }
    // A plain-text account of the scan: the number of "o" bytes, one line per object found, the
    // number of objects.
    const plat::ByteString& Report() const { return FReport; }

private:
    void Clear();
    void ScanHeaders(const char* data, size_t size);
    void FindTrailer(const char* data, size_t size);

    std::vector<int32_t> FObjectNumbers;
    std::vector<int32_t> FGenerations;
    std::vector<int64_t> FPositions;
    plat::ByteString FTrailerText;
    plat::ByteString FReport;
};

}  // namespace pdf
