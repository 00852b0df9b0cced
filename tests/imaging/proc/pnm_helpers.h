// Netpbm files for comparing images with ImageMagick: P4 (qx1g; in PBM a 1 bit is black, the
// opposite of qx1g), P5 (qx8g) and P6 (qx24RGB), maxval 255.
#pragma once

#include "imaging/core/qxbitmap.h"

#include <string>

namespace imagingtest {

bool WritePNM(imaging::TQXBitmap& bitmap, const std::string& path);
// False for anything but P4, P5 or P6 with maxval 255.
bool ReadPNM(const std::string& path, imaging::TQXBitmap& bitmap);
// A fresh path in the temporary folder.
std::string TempPNMPath(const std::string& name);

}  // namespace imagingtest
