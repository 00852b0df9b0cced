// The texts of types.h that depend on the clock, the time zone and unique identifiers.
#include "pdf/core/types.h"

#include "pdf/core/digest.h"
#include "platform/datetime.h"
#include "platform/sysinfo.h"

#include <cstdlib>

namespace pdf {

ByteString ByteFormatDateTime(const ByteString& pattern, plat::TDateTime t) { return plat::FormatDateTime(pattern, t); }

ByteString FormatPDFDate(plat::TDateTime localTime, int offsetMinutes)
{
    ByteString result("D:");
    result += ByteFormatDateTime("yyyymmdd", localTime);
    result += ByteFormatDateTime("hhmmss", localTime);
    if (offsetMinutes == 0) {
        result += 'Z';
    } else {
        const int a = std::abs(offsetMinutes);
        result += offsetMinutes > 0 ? '+' : '-';
        result += ZeroPadInt(a / 60, 2);
        result += '\'';
        result += ZeroPadInt(a % 60, 2);
        result += '\'';
    }
    return result;
}

ByteString FormatPDFDate() { return FormatPDFDate(plat::Now(), plat::LocalTimeZoneOffsetMinutes()); }

ByteString NewUniqueName()
{
    const plat::TGUID guid = plat::CreateGUID();
    ByteString seed(reinterpret_cast<const char*>(guid.data()), guid.size());
    seed += ByteFloatToStr(plat::Now());
    return MD5DigestToHex(MD5OfBytes(seed)).substr(0, 8);
}

}  // namespace pdf
