/*
 * Pulls bytes off a libjpeg source manager in chunks of whatever its buffer holds, refilling the
 * buffer each time it runs empty.
 */
#include "platform/jpeg_source.h"

#include <algorithm>
#include <cstring>

namespace plat {

bool JpegSourceTake(j_decompress_ptr cinfo, uint8_t* out, size_t n)
{
    jpeg_source_mgr& src = *cinfo->src;
    while (n > 0) {
        // A refill that returns false abandons the take with bytes still owed.
        if (src.bytes_in_buffer == 0 && !(*src.fill_input_buffer)(cinfo))
            return false;
        const size_t take = std::min(n, src.bytes_in_buffer);
        if (out != nullptr) {
            std::memcpy(out, src.next_input_byte, take);
            out += take;
        }
        n -= take;
        src.next_input_byte += take;
        src.bytes_in_buffer -= take;
    }
    return true;
}

}  // namespace plat
