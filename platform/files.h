// File-system helpers with UTF-16 names. Both '\' and '/' are taken as path separators, since
// callers build names like "\report\report03.jpg"; the operating system sees '/'.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace plat {

// '/' on this platform.
constexpr char16_t PathDelim = u'/';

bool FileExists(const WideString& fileName);      // an existing entry that is not a directory
bool DirectoryExists(const WideString& dirName);
bool CreateDir(const WideString& dirName);        // one level
bool ForceDirectories(const WideString& dirName); // every missing level; false for empty
bool DeleteFile(const WideString& fileName);
bool RemoveDir(const WideString& dirName);
// Like the original, fails when newName exists (it is never overwritten).
bool RenameFile(const WideString& oldName, const WideString& newName);
int64_t FileSizeOf(const WideString& fileName);   // -1 when absent

WideString ExtractFileName(const WideString& path);   // after the last separator or ':'
WideString ExtractFilePath(const WideString& path);   // up to and including it
WideString ExtractFileDir(const WideString& path);    // without the trailing separator
WideString ExtractFileExt(const WideString& path);    // from the last '.' of the name, with it
WideString ChangeFileExt(const WideString& path, const WideString& ext);
WideString IncludeTrailingPathDelimiter(const WideString& path);
WideString ExcludeTrailingPathDelimiter(const WideString& path);
// Turns '\' into '/' and collapses runs of separators into one, so that a folder joined with
// a name like "\report\report03.jpg" gives a plain path.
WideString NormalizePath(const WideString& path);
// The UTF-8 name the operating system is given for a file name (normalised as above), and back.
ByteString SysFileName(const WideString& fileName);
WideString FromSysFileName(const ByteString& sysName);
// Whole file into memory; raises EFOpenError when it cannot be read.
ByteString ReadFileBytes(const WideString& fileName);
// Raises EFCreateError when it cannot be written.
void WriteFileBytes(const WideString& fileName, std::string_view data);

// File attributes reported by FindFirst/FindNext.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

struct TSearchRec {
    WideString Name;   // name only, without the folder
    int64_t Size = 0;
    int Attr = 0;
    double Time = 0;   // modification time as TDateTime
    // Internal state of the search.
    std::vector<WideString> FPending;
    std::vector<int64_t> FSizes;
    std::vector<int> FAttrs;
    std::vector<double> FTimes;
    size_t FNext = 0;
};

// Matches the entries of the folder of `pathMask` against its name part ("*.pdf", "a?c.*"),
// case-insensitively; directories only when attr has faDirectory; "." and ".." are not listed.
// Returns 0 on success, nonzero when nothing (more) is found.
int FindFirst(const WideString& pathMask, int attr, TSearchRec& rec);
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);
// Case-insensitive wildcard match of a name against a mask with '*' and '?'.
bool MatchesMask(const WideString& name, const WideString& mask);

// The temporary folder, with a trailing separator.
WideString GetTempFolder();
// A new, empty, uniquely named file in folder (temporary folder when empty) with the prefix.
WideString CreateTempFileName(const WideString& folder, const WideString& prefix);

// The program's own executable and folder (with trailing separator).
WideString ProgramFileName();
WideString ProgramFolder();
// The command line: ParamStr(0) is the program; 1..ParamCount the arguments. The application
// records argc/argv at start-up with SetCommandLine.
void SetCommandLine(int argc, char** argv);
int ParamCount();
WideString ParamStr(int index);

}  // namespace plat
