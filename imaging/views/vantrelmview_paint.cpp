// TVantrelMView: cell painting and texts.
#include "imaging/views/vantrelmview.h"

namespace imaging {

}  // namespace imaging
