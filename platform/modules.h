// Loading libraries by name and binding their functions, shaped like the kernel's module calls.
// On this platform every library the program binds at run time is built in: a load succeeds
// for the libraries the layer provides (the GDI+-shaped engine "gdiplus.dll" and the colour
// management of icm.h, "mscms.dll", both from any folder) and
// GetProcAddress resolves their function names. Tests can make a library absent or hide one of
// its names to exercise the callers' failure paths.
#pragma once

#include <cstdint>

namespace plat {

struct TModule;
using HMODULE = TModule*;
// A bound function; cast it back to its own type before calling it.
using FARPROC = void (*)();

// LoadLibraryW: the module for the file name (a bare name searches the system folders, a name
// with a folder loads from that folder); nullptr when no such library is available.
HMODULE LoadLibraryW(const char16_t* fileName);
// GetProcAddress: the function of that name, nullptr when the module lacks it.
FARPROC GetProcAddress(HMODULE module, const char* procName);
// FreeLibrary: releases one load of the module; false for an unknown handle.
bool FreeLibrary(HMODULE module);
// GetModuleFileNameW with a null module: the program's path, truncated to size - 1 characters
// and terminated; returns the number of characters copied (0 on failure).
uint32_t GetModuleFileNameW(HMODULE module, char16_t* buffer, uint32_t size);
// SetErrorMode: stores the mode and returns the previous one (no effect on this platform).
constexpr uint32_t SEM_FAILCRITICALERRORS = 0x0001;
constexpr uint32_t SEM_NOOPENFILEERRORBOX = 0x8000;
uint32_t SetErrorMode(uint32_t mode);

// Test switches for "gdiplus.dll". Available (default true): loadable at all. BesideProgramOnly
// (default false): absent from the system folders, so only a name whose folder is the
// program's own loads. HideGdiPlusEntry(name) makes GetProcAddress miss that name (nullptr or
// "" shows every name again).
void SetGdiPlusAvailable(bool available);
void SetGdiPlusBesideProgramOnly(bool besideProgramOnly);
void HideGdiPlusEntry(const char* name);
// The number of loads of "gdiplus.dll" not yet freed.
int GdiPlusLoadCount();

// The same switches for "mscms.dll": SetMscmsAvailable(false) makes it absent, HideMscmsEntry
// hides one function name; MscmsLoadCount counts its loads not yet freed.
void SetMscmsAvailable(bool available);
void HideMscmsEntry(const char* name);
int MscmsLoadCount();

}  // namespace plat
