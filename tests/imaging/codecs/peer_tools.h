// Running the netpbm tools, ImageMagick and Pillow from tests: a command's output, a file's bytes
// and the raw samples ImageMagick or Pillow decode from a file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace peertest {

inline bool HaveTool(const char* path) { return ::access(path, X_OK) == 0; }

// Standard output of a shell command; *status gets its exit status.
inline std::string Run(const std::string& command, int* status = nullptr)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = rc;
    return out;
}

inline std::string FileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The samples ImageMagick decodes, as "rgb", "gray" or "cmyk" of 8 or 16 bits (16-bit words
// most significant byte first).
inline std::string ImageMagickSamples(const std::string& path, const char* map = "rgb", int depth = 8)
{
    return Run("/usr/bin/convert '" + path + "' -depth " + std::to_string(depth) + " -endian MSB " + map +
               ":- 2>/dev/null");
}

inline bool HavePillow()
{
    int status = -1;
    Run("/usr/bin/python3 -c 'import PIL' 2>/dev/null", &status);
    return status == 0;
}

// The 8-bit samples Pillow decodes from frame 0 of a file, converted to `mode` ("RGB", "RGBA",
// "LA", ...); empty when it cannot read the file.
inline std::string PillowSamples(const std::string& path, const char* mode = "RGBA")
{
    return Run("/usr/bin/python3 -c \"import sys; from PIL import Image; "
               "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(sys.argv[2]).tobytes())\" '" +
               path + "' " + mode + " 2>/dev/null");
}

}  // namespace peertest
