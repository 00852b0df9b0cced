// The address test of the utilities, in a file of its own: the network loader needs it without
// the picture helpers (and the toolkit they bring) that share the rest of the unit.
#include "imaging/core/imaging_utils.h"

#include "platform/sysutils.h"

namespace imaging {

int32_t GetURLProtocolW(const plat::WideString& address)
{
    const plat::WideString lower = plat::LowerCase(address);
    if (lower.starts_with(u"http://")) return 1;
    if (lower.starts_with(u"https://")) return 2;
    if (lower.starts_with(u"ftp://")) return 3;
    return 0;
}

}  // namespace imaging
