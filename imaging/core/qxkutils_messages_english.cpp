/*
 * Loads the English message texts one slot at a time instead of handing a whole table to
 * StoreMessages as the other languages do. kEnglish is a plain 8-bit array sized by kMessageCount,
 * and FillMessagesEnglish walks it, calling StoreMessage8 for each filled slot. Any slot past the
 * last literal is null through aggregate initialization, and the loop skips it.
 */
#include "imaging/core/qxkutils_messages.h"

namespace imaging {

namespace {

// The English texts are plain ASCII, stored through the code page of their row as every 8-bit
// table is.
const char* const kEnglish[kMessageCount] = {
    /*   0 */ "Preview", "Original", "Result", "OK", "Cancel", "Lock preview", "Copy Result to Original",
    /*   7 */ "Contrast", "Brightness", "Hue", "Saturation", "Value", "Base color", "New color", "Luminosity",
    /*  15 */ "Red", "Green", "Blue", "Filter values", "Presets", "Divisor", "Load", "Save", "Equalization",
    /*  24 */ "Threshold", "Equalize", "Histogram", "Gray", "Light", "Left", "Top", "Width", "Height", "Color",
    /*  34 */ "Original image quantity", "Lens", "Refraction", "Parameters Preview", "Quality", "DCT method",
    /*  40 */ "Smoothing factor", "Gray scale", "Optimal Huffman", "Original size", "Compressed size",
    /*  45 */ "Advanced", "Progressive", "Compression", "Image index", "Photometric", "Scanned document info",
    /*  51 */ "Name", "Description", "Page name", "Page number", "of", "Horiz. Position (inch)",
    /*  57 */ "Vert. Position (inch)", "Colors", "Transparent", "Transparent color", "Interlaced", "Background",
    /*  63 */ "Horiz. Position", "Vert. Position", "Delay time", "Filter", "Wave", "Amplitude", "Wave length",
    /*  70 */ "Phase", "Reflective", "User filter", "Morphing filters", "Window size", "Maximum", "Minimum",
    /*  77 */ "Opening", "Closing", "Rotate", "Flip", "Horizontal", "Vertical", "Frequency domain image",
    /*  84 */ "Select the region to clean", "Clear", "Reset", "Animate", "Load filter", "Save filter",
    /*  90 */ "Bump map", "Print", "Margins", "inches", "Right", "Bottom", "Position", "Size", "Normal",
    /*  99 */ "Fit to page", "Stretch to page", "Specified size", "Gamma correction", "Value", "Print Setup",
    /* 105 */ "Left Margin", "Top Margin", "Right Margin", "Bottom Margin", "Location/size", "Top Left",
    /* 111 */ "Top Center", "Top Right", "Center Left", "Center", "Center Right", "Bottom Left",
    /* 117 */ "Bottom Center", "Bottom Right", "Close", "Apply", "Measure Units", "Units", "Rate",
    /* 124 */ "All graphics", "Video for Windows", "File", "Mem",
    /* 128 */ "Automatically updates your preview with the changes you have selected", "Print All",
    /* 130 */ "Print Selected", "Common Graphic Files", "All Files", "HSV", "HSL", "RGB", "FFT", "Sharpen",
    /* 138 */ "Channels", "pixel", "frames", "bit", "byte", "dpi", "KB", "Fit",
};

}  // namespace

// Calls StoreMessage8 in index order from 0 upward, once per non-null entry, and keeps no state of
// its own, so a second call repeats the same sequence of calls.
void FillMessagesEnglish()
{
    // The bound is kMessageCount, not the 146 literals listed (0 to 145, ending at "Fit"). If
    // kMessageCount is larger, the extra slots are null and get no StoreMessage8 call at all. The
    // null test also covers any entry deliberately set to nullptr.
    for (int i = 0; i < kMessageCount; ++i)
        if (kEnglish[i] != nullptr) StoreMessage8(msEnglish, i, kEnglish[i]);
}

}  // namespace imaging
