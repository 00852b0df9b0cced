#include "imaging/core/pending_colour_binding.h"

namespace imaging {

// Nothing is bound yet, so nothing is released.
void ReleaseColorManagementBinding() {}

}  // namespace imaging
