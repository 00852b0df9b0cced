// The program's name and version as the windows show them.
#pragma once

namespace qsapp {

extern const char* const kAppTitle;

}  // namespace qsapp
