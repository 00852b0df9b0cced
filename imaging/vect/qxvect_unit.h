// The vector layer's process-wide entry points: the probes of its stream formats (both leave the
// stream position where they found it) and the start and stop hooks of its two units.
#pragma once

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

// "QXV" followed by a version letter '1'..'R'.
bool IsVectObjectsStream(plat::TStream& stream);
// An int32 offset of the object part inside the stream, a layer stream after it and an object
// block at the offset.
bool IsLayersAndObjectsStream(plat::TStream& stream);

// The vector unit: the "VANTREL VECT" clipboard format, the text editor's shortcuts and the
// plug-in class registry. The text unit: the "VANTREL TEXTMEMO" clipboard format.
void StartQXVectUnit();
void StopQXVectUnit();
void StartQXTextCUnit();
void StopQXTextCUnit();
uint32_t VectClipboardFormat();
uint32_t TextMemoClipboardFormat();

// The text editor's Ctrl shortcuts (key code with the Ctrl bit 0x4000), built by StartQXVectUnit.
struct TQXTextShortcuts {
    uint16_t AlignLeft, AlignCenter, AlignRight, AlignJustify, Copy, Cut, Paste, Font, Bold, Italic, Underline,
        BackColor;
};
const TQXTextShortcuts& TextShortcuts();

}  // namespace imaging
