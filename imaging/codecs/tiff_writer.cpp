#include "imaging/codecs/tiff_writer.h"
