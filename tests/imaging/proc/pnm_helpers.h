// Netpbm files for checks against ImageMagick: qx1g as PBM (P4, where 1 is black), qx8g as PGM
// (P5) and qx24RGB as PPM (P6), all with maximum value 255.
#pragma once

#include <string>

namespace imaging {
class TQXBitmap;
}

namespace imagingtest {

// False for other pixel formats or when the file cannot be written.
bool WritePNM(imaging::TQXBitmap& bitmap, const std::string& path);
// Reads a binary P4, P5 or P6 file (maximum value 255) into qx1g, qx8g or qx24RGB.
bool ReadPNM(const std::string& path, imaging::TQXBitmap& bitmap);
// A path in the system's temporary folder that no other test process uses.
std::string TempPNMPath(const std::string& name);

}  // namespace imagingtest
