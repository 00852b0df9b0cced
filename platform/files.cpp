#include "platform/files.h"

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

bool IsDelim(char16_t c) { return c == u'/' || c == u'\\'; }

// Index of the last path separator or ':' (the original's drive delimiter), npos when none.
size_t LastNameDelim(const WideString& path)
{
    for (size_t i = path.size(); i-- > 0;)
        if (IsDelim(path[i]) || path[i] == u':') return i;
    return WideString::npos;
}

bool StatName(const WideString& name, struct stat& st)
{
    const ByteString sys = SysFileName(name);
    return !sys.empty() && ::stat(sys.c_str(), &st) == 0;
}

char16_t FoldCase(char16_t c)
{
    // ASCII and Latin-1 letters; other characters compare exactly.
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    return c;
}

// Modification time as a TDateTime in local time: days since 1899-12-30.
double FileTimeToDateTime(time_t t)
{
    struct tm local {};
    localtime_r(&t, &local);
    const double secs = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff);
    return secs / 86400.0 + 25569.0;
}

struct CommandLine {
    std::mutex lock;
    std::vector<WideString> args;
};

CommandLine& TheCommandLine()
{
    static CommandLine c;
    return c;
}

}  // namespace

// ---- Names ------------------------------------------------------------------------------------

WideString NormalizePath(const WideString& path)
{
    WideString out;
    out.reserve(path.size());
    for (char16_t c : path) {
        if (IsDelim(c)) {
            if (!out.empty() && out.back() == u'/') continue;
            out += u'/';
        } else {
            out += c;
        }
    }
    return out;
}

ByteString SysFileName(const WideString& fileName) { return WideToUtf8(NormalizePath(fileName)); }
WideString FromSysFileName(const ByteString& sysName) { return Utf8ToWide(sysName); }

WideString ExtractFileName(const WideString& path)
{
    const size_t i = LastNameDelim(path);
    return i == WideString::npos ? path : path.substr(i + 1);
}

WideString ExtractFilePath(const WideString& path)
{
    const size_t i = LastNameDelim(path);
    return i == WideString::npos ? WideString() : path.substr(0, i + 1);
}

WideString ExtractFileDir(const WideString& path)
{
    size_t i = LastNameDelim(path);
    if (i == WideString::npos) return {};
    // Drop the separator unless it is the root or follows a drive or another separator.
    if (i > 0 && IsDelim(path[i]) && !IsDelim(path[i - 1]) && path[i - 1] != u':') return path.substr(0, i);
    return path.substr(0, i + 1);
}

WideString ExtractFileExt(const WideString& path)
{
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == u'.') return path.substr(i);
        if (IsDelim(path[i]) || path[i] == u':') break;
    }
    return {};
}

WideString ChangeFileExt(const WideString& path, const WideString& ext)
{
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == u'.') return path.substr(0, i) + ext;
        if (IsDelim(path[i]) || path[i] == u':') break;
    }
    return path + ext;
}

WideString IncludeTrailingPathDelimiter(const WideString& path)
{
    if (!path.empty() && IsDelim(path.back())) return path;
    return path + PathDelim;
}

WideString ExcludeTrailingPathDelimiter(const WideString& path)
{
    if (!path.empty() && IsDelim(path.back())) return path.substr(0, path.size() - 1);
    return path;
}

// ---- Files and folders ------------------------------------------------------------------------

bool FileExists(const WideString& fileName)
{
    struct stat st {};
    return StatName(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const WideString& dirName)
{
    struct stat st {};
    return StatName(dirName, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(const WideString& dirName)
{
    const ByteString sys = SysFileName(dirName);
    return !sys.empty() && ::mkdir(sys.c_str(), 0777) == 0;
}

bool ForceDirectories(const WideString& dirName)
{
    const WideString dir = NormalizePath(dirName);
    if (dir.empty()) return false;
    // Create each missing level from the top down.
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != u'/') continue;
        const WideString level = dir.substr(0, i);
        if (level == u"/" || DirectoryExists(level)) continue;
        if (!CreateDir(level) && !DirectoryExists(level)) return false;
    }
    return DirectoryExists(dir);
}

bool DeleteFile(const WideString& fileName)
{
    const ByteString sys = SysFileName(fileName);
    return !sys.empty() && ::unlink(sys.c_str()) == 0;
}

bool RemoveDir(const WideString& dirName)
{
    const ByteString sys = SysFileName(dirName);
    return !sys.empty() && ::rmdir(sys.c_str()) == 0;
}

bool RenameFile(const WideString& oldName, const WideString& newName)
{
    const ByteString from = SysFileName(oldName);
    const ByteString to = SysFileName(newName);
    if (from.empty() || to.empty()) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: check first (a small race is accepted there).
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

int64_t FileSizeOf(const WideString& fileName)
{
    struct stat st {};
    if (!StatName(fileName, st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

ByteString ReadFileBytes(const WideString& fileName)
{
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    // Read to the end rather than trusting the size: some files report 0 and still have data.
    return f.ReadRemaining();
}

void WriteFileBytes(const WideString& fileName, std::string_view data)
{
    TFileStream f(fileName, fmCreate);
    f.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

// ---- Searching --------------------------------------------------------------------------------

bool MatchesMask(const WideString& name, const WideString& mask)
{
    // Greedy match with backtracking to the last '*': linear in practice, never exponential.
    size_t n = 0, m = 0;
    size_t starM = WideString::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || (mask[m] != u'*' && FoldCase(mask[m]) == FoldCase(name[n])))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (starM != WideString::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*') ++m;
    return m == mask.size();
}

int FindFirst(const WideString& pathMask, int attr, TSearchRec& rec)
{
    constexpr int kFileNotFound = 2;  // the original's "file not found" code
    FindClose(rec);
    const WideString folder = ExtractFilePath(pathMask);
    const WideString nameMask = ExtractFileName(pathMask);
    // "*.*" means every name, with or without an extension, as on the original platform.
    const WideString mask = nameMask == u"*.*" ? WideString(1, u'*') : nameMask;
    const ByteString sysFolder = folder.empty() ? ByteString(".") : SysFileName(folder);
    DIR* d = ::opendir(sysFolder.c_str());
    if (d == nullptr) return kFileNotFound;
    const int excluded = (faHidden | faSysFile | faDirectory) & ~attr;
    struct Entry {
        WideString name;
        int64_t size;
        int attr;
        double time;
    };
    std::vector<Entry> found;
    while (dirent* e = ::readdir(d)) {
        const ByteString sysName = e->d_name;
        if (sysName == "." || sysName == "..") continue;
        const WideString name = FromSysFileName(sysName);
        if (!MatchesMask(name, mask)) continue;
        struct stat st {};
        const ByteString full = (sysFolder.back() == '/' ? sysFolder : sysFolder + "/") + sysName;
        if (::stat(full.c_str(), &st) != 0) continue;  // e.g. a dangling link
        int a = 0;
        if (S_ISDIR(st.st_mode)) a |= faDirectory;
        else if (!S_ISREG(st.st_mode)) a |= faSysFile;
        else a |= faArchive;
        if (sysName[0] == '.') a |= faHidden;
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= faReadOnly;
        if (a & excluded) continue;
        found.push_back({name, S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size), a,
                         FileTimeToDateTime(st.st_mtime)});
    }
    ::closedir(d);
    // Listed in name order, so that a run over a folder is reproducible.
    std::sort(found.begin(), found.end(), [](const Entry& x, const Entry& y) { return x.name < y.name; });
    for (auto& e : found) {
        rec.FPending.push_back(std::move(e.name));
        rec.FSizes.push_back(e.size);
        rec.FAttrs.push_back(e.attr);
        rec.FTimes.push_back(e.time);
    }
    return FindNext(rec) == 0 ? 0 : kFileNotFound;
}

int FindNext(TSearchRec& rec)
{
    constexpr int kNoMoreFiles = 18;  // the original's "no more files" code
    if (rec.FNext >= rec.FPending.size()) return kNoMoreFiles;
    const size_t i = rec.FNext++;
    rec.Name = rec.FPending[i];
    rec.Size = rec.FSizes[i];
    rec.Attr = rec.FAttrs[i];
    rec.Time = rec.FTimes[i];
    return 0;
}

void FindClose(TSearchRec& rec)
{
    rec.FPending.clear();
    rec.FSizes.clear();
    rec.FAttrs.clear();
    rec.FTimes.clear();
    rec.FNext = 0;
}

// ---- Temporary files --------------------------------------------------------------------------

WideString GetTempFolder()
{
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && *env != '\0') {
        const WideString dir = FromSysFileName(env);
        if (DirectoryExists(dir)) return IncludeTrailingPathDelimiter(dir);
    }
    return u"/tmp/";
}

WideString CreateTempFileName(const WideString& folder, const WideString& prefix)
{
    const WideString dir = IncludeTrailingPathDelimiter(folder.empty() ? GetTempFolder() : folder);
    ByteString pattern = SysFileName(dir + prefix) + "XXXXXX.tmp";
    int fd;
    do fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return {};
    ::close(fd);
    return FromSysFileName(pattern);
}

// ---- The program and its command line ---------------------------------------------------------

WideString ProgramFileName()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return FromSysFileName(ByteString(buf, static_cast<size_t>(n)));
}

WideString ProgramFolder() { return ExtractFilePath(ProgramFileName()); }

void SetCommandLine(int argc, char** argv)
{
    CommandLine& c = TheCommandLine();
    std::lock_guard<std::mutex> guard(c.lock);
    c.args.clear();
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) c.args.push_back(FromSysFileName(argv[i]));
}

int ParamCount()
{
    CommandLine& c = TheCommandLine();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.args.empty() ? 0 : static_cast<int>(c.args.size()) - 1;
}

WideString ParamStr(int index)
{
    // As in the original, parameter 0 is the program's full file name.
    if (index == 0) return ProgramFileName();
    CommandLine& c = TheCommandLine();
    std::lock_guard<std::mutex> guard(c.lock);
    if (index < 0 || static_cast<size_t>(index) >= c.args.size()) return {};
    return c.args[static_cast<size_t>(index)];
}

}  // namespace plat
