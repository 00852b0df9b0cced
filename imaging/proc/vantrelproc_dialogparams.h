// TIPDialogParams: the block of settings that the image-processing dialogs keep between uses,
// with the preview they saved. The processor creates and owns one; no operation of the engine
// reads it, so its values carry no meaning here beyond their order and their reset values.
#pragma once

#include "imaging/core/qxkutils.h"
#include "platform/object.h"
#include "platform/streams.h"

#include <array>
#include <cstdint>

namespace imaging {

class TIPDialogParams : public plat::TObject {
public:
    static constexpr int kPageIndexCount = 4;

    // Runs Reset.
    TIPDialogParams();

    // Every value back to its start value, then the saved preview emptied.
    void Reset();

    // The dialogs' page indexes (-1: none). Setting one empties the saved preview; an index
    // outside 0..3 reads -1 and is not stored.
    int32_t PageIndex(int which) const;
    void SetPageIndex(int which, int32_t value);

    // The dialogs' values in their order, each group with its reset values.
    std::array<int32_t, 11> Values1{};                     // 0
    std::array<std::array<int32_t, 3>, 3> Matrix{};        // the identity kernel: centre 1, others 0
    int32_t Value2 = 0;                                    // 0
    std::array<std::array<TQXRGB, 2>, 2> ColorPairs{};     // each pair black, white
    std::array<int32_t, 3> Values3{};                      // 0, 0, 0
    std::array<int32_t, 2> Values4{};                      // 150, 150
    TQXRGB Color{};                                        // white
    std::array<int32_t, 6> Values5{};                      // 0, 1, 0, 0, 150, 150
    double Double1 = 0;                                    // 1.7
    std::array<int32_t, 9> Values6{};                      // 1, 10, 10, 0, 0, 0, 1, 0, 0
    double Double2 = 0;                                    // 1.0
    std::array<int32_t, 2> Values7{};                      // 1, 4
    bool Flag = false;                                     // true

    // The preview a dialog saved (owned).
    plat::TMemoryStream& Preview() { return FPreview; }

private:
    std::array<int32_t, kPageIndexCount> FPageIndexes{};
    plat::TMemoryStream FPreview;
};

}  // namespace imaging
