/*
 * Holds the window title: the program's name and its version.
 */
#include "app/app_version.h"

namespace qsapp {

const char* const kAppTitle = "Quendal Sarnolo 1.0.1.3";

}  // namespace qsapp
