// libjpeg's side of the JPEG codec: the error manager and its message table, the stream source
// and destination over TStream, and the decompression steps for codecs that drive the library.
#include "imaging/codecs/jpeg_internal.h"

#include "platform/streams.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include <jerror.h>

namespace imaging {

// The message table follows libjpeg 6b's numbering, which this library keeps for version 62.
static_assert(JPEG_LIB_VERSION == 62, "the codec is written against the libjpeg 6b interface");
// These asserts pin sample codes to kMessages' indices, so a library with other numbering fails to
// build instead of reporting wrong texts.
static_assert(JMSG_NOMESSAGE == 0 && JERR_ARITH_NOTIMPL == 1 && JERR_BAD_LENGTH == 11 && JERR_INPUT_EOF == 43 &&
                  JERR_NO_SOI == 53 && JERR_OUT_OF_MEMORY == 54 && JERR_TOO_LITTLE_DATA == 67 &&
                  JERR_XMS_WRITE == 72 && JMSG_COPYRIGHT == 73 && JMSG_VERSION == 74 && JTRC_16BIT_TABLES == 75 &&
                  JTRC_EOI == 85 && JWRN_ADOBE_XFORM == 114 && JWRN_HIT_MARKER == 117 && JWRN_JPEG_EOF == 120 &&
                  JWRN_TOO_MUCH_DATA == 123,
              "libjpeg's message codes moved");
// JpegSetFillInputBuffer stores a TQXJpegFillInputProc into fill_input_buffer without a cast,
// which compiles only while the two types match.
static_assert(std::is_same_v<boolean, int>, "the fill hook shape assumes libjpeg's boolean is an int");

namespace {

// Shared by the source's read block and the destination's write block; JpegTermDestination derives
// its pending byte count from it.
constexpr int32_t kStreamBufferSize = 65536;

const char* const kMessages[124] = {
    "Bogus message code ?",
    "Sorry, there are legal restrictions on arithmetic coding",
    "ALIGN_TYPE is wrong, please fix",
    "MAX_ALLOC_CHUNK is wrong, please fix",
    "Bogus buffer control mode",
    "Invalid component ID ? in SOS",
    "DCT coefficient out of range",
    "IDCT output block size ? not supported",
    "Bogus Huffman table definition",
    "Bogus input colorspace",
    "Bogus JPEG colorspace",
    "Bogus marker length",
    "Wrong JPEG library version: library is ?, caller expects ?",
    "Sampling factors too large for interleaved scan",
    "Invalid memory pool code ?",
    "Unsupported JPEG data precision ?",
    "Invalid progressive parameters Ss=? Se=? Ah=? Al=?",
    "Invalid progressive parameters at scan script entry ?",
    "Bogus sampling factors",
    "Invalid scan script at entry ?",
    "Improper call to JPEG library in state ?",
    "JPEG parameter struct mismatch: library thinks size is ?, caller expects ?",
    "Bogus virtual array access",
    "Buffer passed to JPEG library is too small",
    "Suspension not allowed here",
    "CCIR601 sampling not implemented yet",
    "Too many color components: ?, max ?",
    "Unsupported color conversion request",
    "Bogus DAC index ?",
    "Bogus DAC value 0x?",
    "Bogus DHT index ?",
    "Bogus DQT index ?",
    "Empty JPEG image (DNL not supported)",
    "Read from EMS failed",
    "Write to EMS failed",
    "Didn't expect more than one scan",
    "Input file read error",
    "Output file write error --- out of disk space?",
    "Fractional sampling not implemented yet",
    "Huffman code size table overflow",
    "Missing Huffman code table entry",
    "Maximum supported image dimension is ? pixels",
    "Empty input file",
    "Premature end of input file",
    "Cannot transcode due to multiple use of quantization table ?",
    "Scan script does not transmit all data",
    "Invalid color quantization mode change",
    "Not implemented yet",
    "Requested feature was omitted at compile time",
    "Backing store not supported",
    "Huffman table was not defined",
    "JPEG datastream contains no image",
    "Quantization table was not defined",
    "Not a JPEG file: starts with ?",
    "Insufficient memory (case ?)",
    "Cannot quantize more than ? color components",
    "Cannot quantize to fewer than ? colors",
    "Cannot quantize to more than ? colors",
    "Invalid JPEG file structure: two SOF markers",
    "Invalid JPEG file structure: missing SOS marker",
    "Unsupported JPEG process: SOF type ?",
    "Invalid JPEG file structure: two SOI markers",
    "Invalid JPEG file structure: SOS before SOF",
    "Failed to create temporary file ?",
    "Read failed on temporary file",
    "Seek failed on temporary file",
    "Write failed on temporary file --- out of disk space?",
    "Application transferred too few scanlines",
    "Unsupported marker type ?",
    "Virtual array controller messed up",
    "Image too wide for this implementation",
    "Read from XMS failed",
    "Write to XMS failed",
    "",
    "",
    "Caution: quantization tables are too coarse for baseline JPEG",
    "Adobe APP14 marker: version ?, flags ?, transform ?",
    "Unknown APP0 marker (not JFIF), length ?",
    "Unknown APP14 marker (not Adobe), length ?",
    "Define Arithmetic Table ?",
    "Define Huffman Table ?",
    "Define Quantization Table ?  precision ?",
    "Define Restart Interval ?",
    "Freed EMS handle ?",
    "Obtained EMS handle ?",
    "End Of Image",
    "?",
    "JFIF APP0 marker: version ?, density ?",
    "Warning: thumbnail image size does not match data length ?",
    "JFIF extension marker: type ?, length ?",
    "with ? x ? thumbnail image",
    "Miscellaneous marker ?, length ?",
    "Unexpected marker ?",
    "?",
    "Quantizing to ? = ?*?*? colors",
    "Quantizing to ? colors",
    "Selected ? colors for quantization",
    "At marker ?, recovery action ?",
    "RST?",
    "Smoothing not supported with nonstandard sampling ratios",
    "Start Of Frame ?: width=?, height=?, components=?",
    "Component ?: ?hx?v q=?",
    "Start of Image",
    "Start Of Scan: ? components",
    "Component ?: dc=? ac=?",
    "Ss=?, Se=?, Ah=?, Al=?",
    "Closed temporary file ?",
    "Opened temporary file ?",
    "JFIF extension marker: JPEG-compressed thumbnail image, length ?",
    "JFIF extension marker: palette thumbnail image, length ?",
    "JFIF extension marker: RGB thumbnail image, length ?",
    "Unrecognized component IDs ? ? ?, assuming YCbCr",
    "Freed XMS handle ?",
    "Obtained XMS handle ?",
    "Unknown Adobe color transform code ?",
    "Inconsistent progression sequence for component ? coefficient ?",
    "Corrupt JPEG data: ? extraneous bytes before marker ?",
    "Corrupt JPEG data: premature end of data segment",
    "Corrupt JPEG data: bad Huffman code",
    "Warning: unknown JFIF revision number ?",
    "Premature end of JPEG file",
    "Corrupt JPEG data: found marker ? instead of RST?",
    "Invalid SOS parameters for sequential JPEG",
    "Application transferred too many scanlines",
};

// Valid only while cinfo->err points at the Pub of a TQXJpegErrorMgr; Pub is its first member, so
// the two addresses coincide.
TQXJpegErrorMgr& ManagerOf(j_common_ptr cinfo) { return *reinterpret_cast<TQXJpegErrorMgr*>(cinfo->err); }

// Every fatal library error comes here. Code 67 (too few scanlines) is the one the library may
// carry on after, so that finishing a decode stopped early completes quietly.
void JpegErrorExit(j_common_ptr cinfo)
{
    TQXJpegErrorMgr& mgr = ManagerOf(cinfo);
    // The flag is set before the code check, so even the tolerated code 67 marks the operation
    // aborted.
    if (mgr.Aborting != nullptr) mgr.Aborting->store(true, std::memory_order_relaxed);
    if (cinfo->err->msg_code == JERR_TOO_LITTLE_DATA) return;
    // Every library call runs behind a guard; without one the library cannot be left safely.
    if (mgr.Jump == nullptr) std::abort();
    // Lands in JpegGuarded's setjmp with 1, which restores the outer guard and raises; libjpeg's
    // frames in between are abandoned without unwinding.
    std::longjmp(*mgr.Jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    // Warnings are only counted, so num_warnings still shows that corrupt data was met; trace
    // messages (level 0 and up) are dropped.
    if (level == -1) ++cinfo->err->num_warnings;
}

// Nothing is printed; callers learn of messages only through num_warnings and msg_code.
void JpegOutputMessage(j_common_ptr) {}

// Left empty because texts come from kMessages by code through JpegMessageText.
void JpegFormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

void JpegResetErrorManager(j_common_ptr cinfo)
{
    // Clears the count and last code so a later image on the same object starts from zero.
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

// A stream raised inside a hook: keep the exception and leave the library through the guard.
[[noreturn]] void LeaveWithPending(j_common_ptr cinfo, int code)
{
    // The code is what JpegRaiseFromJump reports only when no exception is pending; with one
    // pending, that exception is raised instead.
    cinfo->err->msg_code = code;
    JpegErrorExit(cinfo);
    std::abort();  // not reached: the code is never 67
}

// ---- Stream source

struct TQXJpegStreamSource {
    // First member, so cinfo->src can be cast back to the whole record.
    jpeg_source_mgr Pub;
    plat::TStream* Stream;
    // True until the first fill, where an empty stream marks the read aborted.
    bool StartOfFile;
    std::atomic<bool>* Aborting;
    // The block lives inside the record, so one allocation holds both and JpegFreeStreamSource
    // frees both.
    JOCTET Buffer[kStreamBufferSize];
};

TQXJpegStreamSource& SourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<TQXJpegStreamSource*>(cinfo->src); }

// Rearms the empty-stream check for the first fill of each read.
void JpegInitSource(j_decompress_ptr cinfo) { SourceOf(cinfo).StartOfFile = true; }

// Never suspends: once the stream is dry the library is handed an end-of-image marker, so that a
// truncated file decodes as far as its data goes.
boolean JpegFillInputBuffer(j_decompress_ptr cinfo)
{
    TQXJpegStreamSource& src = SourceOf(cinfo);
    int64_t n = 0;
    bool failed = false;
    // The catch keeps a stream exception from unwinding through libjpeg's C frames.
    try {
        n = src.Stream->Read(src.Buffer, kStreamBufferSize);
    } catch (...) {
        ManagerOf(reinterpret_cast<j_common_ptr>(cinfo)).Pending = std::current_exception();
        failed = true;
    }
    if (failed) LeaveWithPending(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_READ);
    if (n <= 0) {
        // No bytes at the first fill means the stream held nothing at all and raises the flag; a
        // later dry fill is a truncated file and only ends the data.
        if (src.StartOfFile && src.Aborting != nullptr) src.Aborting->store(true, std::memory_order_relaxed);
        // A file cut mid-scan thus gets FF D9 after its last byte, and libjpeg ends the image
        // there instead of failing on end of input.
        src.Buffer[0] = 0xFF;
        src.Buffer[1] = JPEG_EOI;
        n = 2;
    }
    src.Pub.next_input_byte = src.Buffer;
    src.Pub.bytes_in_buffer = static_cast<size_t>(n);
    src.StartOfFile = false;
    // Always TRUE: this source never suspends.
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count)
{
    // Skips across refills: count 70000 with 1000 bytes buffered drops those 1000, refills twice
    // and advances 3464 into the third block; past the end each refill yields the two marker
    // bytes, so the loop still ends.
    if (count <= 0) return;
    jpeg_source_mgr& pub = *cinfo->src;
    size_t left = static_cast<size_t>(count);
    while (left > pub.bytes_in_buffer) {
        left -= pub.bytes_in_buffer;
        (*pub.fill_input_buffer)(cinfo);
    }
    pub.next_input_byte += left;
    pub.bytes_in_buffer -= left;
}

// Nothing is released here; the record outlives the decode so later attaches can reuse it.
void JpegTermSource(j_decompress_ptr) {}

// ---- Stream destination

struct TQXJpegStreamDest {
    jpeg_destination_mgr Pub;
    plat::TStream* Stream;
    std::atomic<bool>* Aborting;
    // Allocated on the first init_destination, kept across later compressions, freed by
    // JpegFreeStreamDest.
    JOCTET* Buffer;
};

TQXJpegStreamDest& DestOf(j_compress_ptr cinfo) { return *reinterpret_cast<TQXJpegStreamDest*>(cinfo->dest); }

void JpegInitDestination(j_compress_ptr cinfo)
{
    TQXJpegStreamDest& dest = DestOf(cinfo);
    // nothrow turns a failed allocation into libjpeg's out-of-memory code through the error exit
    // instead of a C++ throw inside library frames.
    if (dest.Buffer == nullptr) dest.Buffer = new (std::nothrow) JOCTET[kStreamBufferSize];
    if (dest.Buffer == nullptr) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        JpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest.Pub.next_output_byte = dest.Buffer;
    dest.Pub.free_in_buffer = kStreamBufferSize;
}

// Writes count bytes of the buffer; a short write sets the aborting flag.
void WriteOut(j_compress_ptr cinfo, size_t count)
{
    TQXJpegStreamDest& dest = DestOf(cinfo);
    int64_t written = 0;
    bool failed = false;
    try {
        written = dest.Stream->Write(dest.Buffer, static_cast<int64_t>(count));
    } catch (...) {
        ManagerOf(reinterpret_cast<j_common_ptr>(cinfo)).Pending = std::current_exception();
        failed = true;
    }
    if (failed) LeaveWithPending(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
    // A short write does not raise: the flag is set and compression carries on, so callers must
    // check the flag afterwards.
    if (written != static_cast<int64_t>(count) && dest.Aborting != nullptr)
        dest.Aborting->store(true, std::memory_order_relaxed);
}

boolean JpegEmptyOutputBuffer(j_compress_ptr cinfo)
{
    // libjpeg calls this only when the buffer is full, so the whole block is written regardless of
    // the pointers.
    WriteOut(cinfo, kStreamBufferSize);
    TQXJpegStreamDest& dest = DestOf(cinfo);
    dest.Pub.next_output_byte = dest.Buffer;
    dest.Pub.free_in_buffer = kStreamBufferSize;
    return TRUE;
}

void JpegTermDestination(j_compress_ptr cinfo)
{
    // Bytes used are the block size minus the free space; free_in_buffer 65000 leaves 536 to
    // write.
    const size_t n = kStreamBufferSize - DestOf(cinfo).Pub.free_in_buffer;
    if (n > 0) WriteOut(cinfo, n);
}

// The one error manager every user copies.
const jpeg_error_mgr kErrorManagerTemplate = [] {
    jpeg_error_mgr m;
    // Zeroes trace level, counters and message table pointers; JpegFormatMessage never reads the
    // tables.
    std::memset(&m, 0, sizeof m);
    m.error_exit = JpegErrorExit;
    m.emit_message = JpegEmitMessage;
    m.output_message = JpegOutputMessage;
    m.format_message = JpegFormatMessage;
    m.reset_error_mgr = JpegResetErrorManager;
    return m;
}();

// The cast through j_common_ptr holds because err sits among libjpeg's fields common to both
// struct kinds.
TQXJpegErrorMgr& RawManager(jpeg_decompress_struct* d) { return ManagerOf(reinterpret_cast<j_common_ptr>(d)); }

}  // namespace

const char* JpegMessageText(int32_t code)
{
    // Any code outside 0..123, negative ones included, yields "Corrupted".
    if (code < 0 || code >= static_cast<int32_t>(std::size(kMessages))) return "Corrupted";
    return kMessages[code];
}

void JpegInitErrorManager(TQXJpegErrorMgr& mgr, std::atomic<bool>* aborting)
{
    // Copying the template also resets msg_code and num_warnings; clearing Jump and Pending keeps
    // an earlier guard or exception from reaching the next call.
    mgr.Pub = kErrorManagerTemplate;
    mgr.Aborting = aborting;
    mgr.Jump = nullptr;
    mgr.Pending = nullptr;
}

void JpegRaiseFromJump(TQXJpegErrorMgr& mgr)
{
    // A pending stream exception wins over the library code; moving it out first means a later
    // guard will not raise it again.
    if (mgr.Pending) {
        std::exception_ptr pending = std::move(mgr.Pending);
        mgr.Pending = nullptr;
        std::rethrow_exception(pending);
    }
    throw EQXJpegException(JpegMessageText(mgr.Pub.msg_code));
}

void JpegAttachStreamSource(jpeg_decompress_struct* d, plat::TStream* stream, std::atomic<bool>* aborting)
{
    // A second attach reuses the record, resetting hooks, stream and flag but keeping the
    // allocation.
    if (d->src == nullptr) d->src = reinterpret_cast<jpeg_source_mgr*>(new TQXJpegStreamSource);
    TQXJpegStreamSource& src = SourceOf(d);
    src.Pub.init_source = JpegInitSource;
    src.Pub.fill_input_buffer = JpegFillInputBuffer;
    src.Pub.skip_input_data = JpegSkipInputData;
    src.Pub.resync_to_restart = jpeg_resync_to_restart;
    src.Pub.term_source = JpegTermSource;
    // Zero buffered bytes makes libjpeg's first read call the fill hook.
    src.Pub.next_input_byte = nullptr;
    src.Pub.bytes_in_buffer = 0;
    src.Stream = stream;
    src.StartOfFile = true;
    src.Aborting = aborting;
}

void JpegFreeStreamSource(jpeg_decompress_struct* d)
{
    delete reinterpret_cast<TQXJpegStreamSource*>(d->src);
    d->src = nullptr;
}

void JpegAttachStreamDest(jpeg_compress_struct* c, plat::TStream* stream, std::atomic<bool>* aborting)
{
    if (c->dest == nullptr) {
        auto* dest = new TQXJpegStreamDest{};
        dest->Buffer = nullptr;
        c->dest = reinterpret_cast<jpeg_destination_mgr*>(dest);
    }
    TQXJpegStreamDest& dest = DestOf(c);
    dest.Pub.init_destination = JpegInitDestination;
    dest.Pub.empty_output_buffer = JpegEmptyOutputBuffer;
    dest.Pub.term_destination = JpegTermDestination;
    dest.Stream = stream;
    dest.Aborting = aborting;
}

void JpegFreeStreamDest(jpeg_compress_struct* c)
{
    auto* dest = reinterpret_cast<TQXJpegStreamDest*>(c->dest);
    // delete[] matches the new[] of JpegInitDestination; Buffer is null when no compression
    // started.
    if (dest != nullptr) delete[] dest->Buffer;
    delete dest;
    c->dest = nullptr;
}

// ---- Decompression step by step

jpeg_decompress_struct* JpegAllocDecompress()
{
    // calloc zeroes the struct, so err, src and mem start null until set.
    auto* d = static_cast<jpeg_decompress_struct*>(std::calloc(1, sizeof(jpeg_decompress_struct)));
    if (d == nullptr) throw EQXJpegException(JpegMessageText(JERR_OUT_OF_MEMORY));
    return d;
}

// Releases the memory only; library state must be destroyed first with JpegDestroyDecompress.
void JpegFreeDecompress(jpeg_decompress_struct* d) { std::free(d); }

TQXJpegErrorMgr* JpegCreateErrorManager(jpeg_decompress_struct* d)
{
    // Without an aborting flag, library errors can only raise.
    auto* mgr = new TQXJpegErrorMgr;
    JpegInitErrorManager(*mgr, nullptr);
    // Must precede JpegCreateDecompress: RawManager reads d->err, and jpeg_CreateDecompress keeps
    // err while zeroing the rest.
    d->err = &mgr->Pub;
    return mgr;
}

void JpegFreeErrorManager(TQXJpegErrorMgr* mgr) { delete mgr; }

void JpegCreateDecompress(jpeg_decompress_struct* d)
{
    // Because creation zeroes everything but err, a stream source attached before this call would
    // be dropped; attach it afterwards.
    JpegGuarded(RawManager(d), [d] { jpeg_CreateDecompress(d, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct)); });
}

void JpegDestroyDecompress(jpeg_decompress_struct* d)
{
    JpegGuarded(RawManager(d), [d] { jpeg_destroy_decompress(d); });
    // The source record is freed after the library's destroy; the error manager and the struct
    // itself are left to their own free calls.
    JpegFreeStreamSource(d);
}

// No aborting flag here, so an empty stream only yields the end-of-image marker.
void JpegSetStreamSource(jpeg_decompress_struct* d, plat::TStream& stream) { JpegAttachStreamSource(d, &stream, nullptr); }

void JpegSetFillInputBuffer(jpeg_decompress_struct* d, TQXJpegFillInputProc proc)
{
    // Ignored without a source, so JpegSetStreamSource must come first.
    if (d->src != nullptr) d->src->fill_input_buffer = proc;
}

void JpegSetSourceData(jpeg_decompress_struct* d, const uint8_t* data, int64_t count)
{
    if (d->src == nullptr) return;
    d->src->next_input_byte = data;
    // A negative count is treated as zero, so the next read calls the fill hook.
    d->src->bytes_in_buffer = count > 0 ? static_cast<size_t>(count) : 0;
}

int32_t JpegReadHeader(jpeg_decompress_struct* d, bool requireImage)
{
    int result = 0;
    // With RequireImage, a tables-only datastream raises instead of returning libjpeg's
    // tables-only result.
    JpegGuarded(RawManager(d), [d, requireImage, &result] { result = jpeg_read_header(d, requireImage ? TRUE : FALSE); });
    return result;
}

bool JpegStartDecompress(jpeg_decompress_struct* d)
{
    boolean result = FALSE;
    // FALSE only if a caller's own fill hook suspends; the stream source never does.
    JpegGuarded(RawManager(d), [d, &result] { result = jpeg_start_decompress(d); });
    return result != FALSE;
}

// These fields are meaningful after JpegStartDecompress; OutputScanline counts rows returned so
// far.
int32_t JpegOutputWidth(jpeg_decompress_struct* d) { return static_cast<int32_t>(d->output_width); }
int32_t JpegOutputHeight(jpeg_decompress_struct* d) { return static_cast<int32_t>(d->output_height); }
int32_t JpegOutputComponents(jpeg_decompress_struct* d) { return d->output_components; }
int32_t JpegOutputScanline(jpeg_decompress_struct* d) { return static_cast<int32_t>(d->output_scanline); }

uint8_t** JpegAllocSampleArray(jpeg_decompress_struct* d, int32_t poolId, int32_t samplesPerRow, int32_t rows)
{
    JSAMPARRAY result = nullptr;
    JpegGuarded(RawManager(d), [d, poolId, samplesPerRow, rows, &result] {
        // Pool 1 is the image pool, released by jpeg_finish_decompress or destroy, so the rows
        // must not be used after either.
        result = (*d->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(d), poolId,
                                         static_cast<JDIMENSION>(samplesPerRow), static_cast<JDIMENSION>(rows));
    });
    return result;
}

int32_t JpegReadScanlines(jpeg_decompress_struct* d, uint8_t** rows, int32_t maxLines)
{
    JDIMENSION result = 0;
    JpegGuarded(RawManager(d), [d, rows, maxLines, &result] {
        // A non-positive maxLines asks for no rows; fewer rows than asked may come back.
        result = jpeg_read_scanlines(d, rows, static_cast<JDIMENSION>(maxLines > 0 ? maxLines : 0));
    });
    return static_cast<int32_t>(result);
}

bool JpegFinishDecompress(jpeg_decompress_struct* d)
{
    boolean result = FALSE;
    // Finishing before all rows were read returns here without raising, since code 67 returns from
    // the error exit.
    JpegGuarded(RawManager(d), [d, &result] { result = jpeg_finish_decompress(d); });
    return result != FALSE;
}

}  // namespace imaging
