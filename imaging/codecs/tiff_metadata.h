// The descriptive data of a TIFF page into the parameter block: the page's texts, orientation,
// resolution and colour tags, the IPTC, XMP, ICC and annotation blocks, and the EXIF and GPS
// directories with the user comment and the maker note. EXIF blocks of JPEG files reach it
// through the TIFF reader in parameters-only mode.
#pragma once

namespace imaging {

class TQXIOParams;

namespace tiffdir {
class TTIFFDirectory;
}

// Reads everything above from the page directory (and the EXIF and GPS directories it points
// at) into params. A tag that is absent, or whose data do not lie inside the stream, gives its
// field the absent value; nothing here fails the page.
void ReadTIFFMetadata(tiffdir::TTIFFDirectory& page, TQXIOParams& params);

}  // namespace imaging
