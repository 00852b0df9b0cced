// Release of the process-wide colour-management binding, until the colour-profile unit brings
// its own.
#pragma once

namespace imaging {

// Drops the colour-management library binding so that a later engine start binds again.
void ReleaseColorManagementBinding();

}  // namespace imaging
