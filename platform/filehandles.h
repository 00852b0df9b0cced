// Operating-system file handles opened by UTF-16 name, for streams that keep the handle
// themselves (THandleStream and its descendants). Stands for the kernel's CreateFile and
// CloseHandle as the original's file helpers used them; a handle here is a POSIX descriptor.
#pragma once

#include "platform/types.h"

namespace plat {

constexpr int InvalidHandle = -1;

// Access of an existing file.
enum TFileAccess : int { faccRead = 0, faccWrite = 1, faccReadWrite = 2 };

// Opens an existing file (not a directory) with the access; InvalidHandle on failure.
int FileOpenHandle(const WideString& fileName, TFileAccess access);
// Creates or truncates a file for reading and writing; InvalidHandle on failure.
int FileCreateHandle(const WideString& fileName);
// Closes a handle from the functions above; nothing for InvalidHandle.
void FileCloseHandle(int handle);

}  // namespace plat
