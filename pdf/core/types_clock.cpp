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
    ByteString zone;
    if (offsetMinutes == 0) {
        zone = "Z";
    } else {
        const int a = std::abs(offsetMinutes);
        zone = offsetMinutes > 0 ? "+" : "-";
        zone += ZeroPadInt(a / 60, 2) + "'" + ZeroPadInt(a % 60, 2) + "'";
    }
    return "D:" + ByteFormatDateTime("yyyymmdd", localTime) + ByteFormatDateTime("hhmmss", localTime) + zone;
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
