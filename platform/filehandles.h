// Operating-system file handles opened by UTF-16 name, for streams that keep the handle
// themselves (THandleStream and its descendants). Stands for the kernel's CreateFile and
// CloseHandle as the original's file helpers used them; a handle here is a POSIX descriptor.
#pragma once

#include "platform/types.h"

#include <cstdint>

namespace plat {

constexpr int InvalidHandle = -1;

// Access of an existing file.
enum TFileAccess : int { faccRead = 0, faccWrite = 1, faccReadWrite = 2 };

// Opens an existing file (not a directory) with the access; InvalidHandle on failure.
int FileOpenHandle(const WideString& fileName, TFileAccess access);
// Creates or truncates a file for reading and writing; InvalidHandle on failure.
int FileCreateHandle(const WideString& fileName);
// Stands for CreateFile with CREATE_NEW, no sharing and FILE_FLAG_DELETE_ON_CLOSE: creates the
// file exclusively (it must not exist, a symbolic link is not followed), readable and writable
// by its owner only, and removes its name at once, so the data lives only as long as the handle
// and nothing is left behind when the process ends, however it ends. InvalidHandle on failure,
// with errno set.
int FileCreateTemporaryHandle(const WideString& fileName);
// Positioned reads and writes that leave the handle's position alone; they go on after partial
// transfers and interruptions. The bytes transferred, -1 on an error (errno set); a read
// returns fewer bytes than asked only at the end of the file.
int64_t FileReadAt(int handle, void* buffer, int64_t count, int64_t offset);
int64_t FileWriteAt(int handle, const void* buffer, int64_t count, int64_t offset);
// Bytes free for an unprivileged user on the file system of the handle's file; -1 when unknown.
int64_t FileSystemFreeBytes(int handle);
// Closes a handle from the functions above; nothing for InvalidHandle.
void FileCloseHandle(int handle);

}  // namespace plat
