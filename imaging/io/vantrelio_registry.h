// The I/O unit's file-format registry, its engine-wide switches and its start and stop hooks.
//
// One process-wide list of the formats the engine knows, keyed by file-type id. It answers which
// format an extension names, whether a format can be read or written and which save-options
// pages belong to it, and lets formats from outside the engine take part in loading, saving and
// detection.
//
// Threads: the list is built and freed by the engine's start and stop on one thread; afterwards
// lookups take no lock, and background I/O threads read it while the GUI thread does.
// AddFileFormat and RemoveFileFormat therefore may only run while no load, save or detection is
// in progress on any thread.
#pragma once

#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "platform/modules.h"
#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// The integer id of a file format.
using TQXFileType = int32_t;
constexpr TQXFileType qxftUnknown = 0;
constexpr TQXFileType qxftTIFF = 1;
constexpr TQXFileType qxftGIF = 2;
constexpr TQXFileType qxftJPEG = 3;
constexpr TQXFileType qxftPCX = 4;
constexpr TQXFileType qxftBMP = 5;
constexpr TQXFileType qxftICO = 6;
constexpr TQXFileType qxftCUR = 7;
constexpr TQXFileType qxftPNG = 8;
constexpr TQXFileType qxftWMF = 9;
constexpr TQXFileType qxftEMF = 10;
constexpr TQXFileType qxftTGA = 11;
constexpr TQXFileType qxftPXM = 12;  // Netpbm
constexpr TQXFileType qxftJP2 = 13;
constexpr TQXFileType qxftJ2K = 14;
constexpr TQXFileType qxftAVI = 15;  // found by detection and ".avi" loads; never registered
constexpr TQXFileType qxftWBMP = 16;
constexpr TQXFileType qxftPS = 17;
constexpr TQXFileType qxftPDF = 18;
constexpr TQXFileType qxftDCX = 19;
constexpr TQXFileType qxftRAW = 20;        // camera raw
constexpr TQXFileType qxftRawBitmap = 21;  // headerless pixels
constexpr TQXFileType qxftPSD = 24;
constexpr TQXFileType qxftQXV = 25;  // vector objects
constexpr TQXFileType qxftLYR = 26;  // layers
constexpr TQXFileType qxftALL = 27;  // layers and objects
constexpr TQXFileType qxftDICOM = 28;
constexpr TQXFileType qxftHDP = 29;  // HD Photo

// Pages of the save-options dialog that belong to a format.
using TQXOptionsPages = uint16_t;
constexpr TQXOptionsPages qxppJPEG = 4;
constexpr TQXOptionsPages qxppTIFF = 8;
constexpr TQXOptionsPages qxppGIF = 16;
constexpr TQXOptionsPages qxppBMP = 32;
constexpr TQXOptionsPages qxppPCX = 64;
constexpr TQXOptionsPages qxppPNG = 128;
constexpr TQXOptionsPages qxppTGA = 256;
constexpr TQXOptionsPages qxppJPEG2000 = 512;

class TQXFileFormatInfo : public plat::TObject {
public:
    TQXFileType FileTypeId = qxftUnknown;
    plat::WideString Description;
    // Upper-case extensions without dots, separated by ";"; may be empty.
    plat::WideString Extensions;
    // True for the formats the component handles with its own methods; their procedures are
    // placeholders that only mark what the format can do.
    bool IsInternal = false;
    TQXOptionsPages OptionsPages = 0;
    TQXReadProc ReadProc = nullptr;    // null: cannot be read
    TQXWriteProc WriteProc = nullptr;  // null: cannot be written
    TQXProbeProc ProbeProc = nullptr;
};

// First entry with the id, in list order; null when none (or no registry).
TQXFileFormatInfo* FindFileFormatById(TQXFileType id);
// The extension with or without one leading ".", in any case; first match in list order and
// extension order. Null for an empty or unknown extension.
TQXFileFormatInfo* FindFileFormatByExtension(const plat::WideString& ext);
// Extensions of the first entry with the id (0 when none).
int32_t GetFileExtensionCount(TQXFileType id);
// The index-th (0-based) extension of the first entry with the id; empty when there is none.
plat::WideString GetFileExtension(TQXFileType id, int32_t index);
// Appends an outside format; the registry owns it. Only while no I/O runs (see the top).
void AddFileFormat(std::unique_ptr<TQXFileFormatInfo> info);
// Removes and frees the first entry with the id; nothing when none. Only while no I/O runs.
void RemoveFileFormat(TQXFileType id);
// Entries in list order, for detection and the save dialog; 0 without a registry.
int32_t FileFormatCount();
TQXFileFormatInfo* FileFormatAt(int32_t index);

void BuildFileFormatRegistry();
void FreeFileFormatRegistry();

// ---- Engine-wide switches of the I/O unit (set by its start hook, unguarded afterwards) -------

// Copied into every new parameter block; null until the LZW codecs are installed.
extern TGIFLZWDecompressProc GIFLZWDecompressHook;
extern TGIFLZWCompressProc GIFLZWCompressHook;
extern TTIFFLZWDecompressProc TIFFLZWDecompressHook;
extern TTIFFLZWCompressProc TIFFLZWCompressHook;

// Converts count pixels between colour layouts (codes 0 RGB, 1 BGR, 2 inverted CMYK, 3 CMYK ink,
// 4 CIELab, 5 grey, 6 16-bit RGB, 7 byte-swapped 16-bit RGB, 8 YCbCr); params may be null.
using TQXColorConversionProc = void (*)(const void* Source, int32_t SourceCode, void* Target, TQXIOParams* Params,
                                        int32_t Count, int32_t TargetCode);
// The JPEG and TIFF codecs convert pixel runs through this (ConvertColorFormat once started).
extern TQXColorConversionProc ColorConversionHook;

// Largest side in pixels of a rendered metafile.
extern int32_t MetafileMaxSize;
// Relative positions for the buffered read streams of TIFF loads and probes.
extern bool BufferedReadRelative;
// EmbeddedICCEnabled and ColorManagementEnabled live with the colour converter; the start hook
// sets them too.
// Empty: no debug log.
extern plat::WideString DebugLogFileName;
extern bool AVIInitialised;

// A library that brought outside formats; the stop hook removes its formats and unloads it.
struct TQXIOPlugin {
    plat::HMODULE Module = nullptr;
    std::vector<TQXFileType> FileTypes;
};
// Created by the start hook, freed by the stop hook.
extern std::unique_ptr<std::vector<TQXIOPlugin>> IOPluginList;

// The unit's start and stop, called once each by the engine's start-up and shut-down.
void StartVantrelIOUnit();
void StopVantrelIOUnit();

}  // namespace imaging
