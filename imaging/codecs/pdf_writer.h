// Writes bitmaps as pages of a PDF file, one image per page, each scaled to fit its page and
// placed at the page's top-left corner. A document is built in three steps so that a caller can
// collect pages across calls: begin, add image pages, end into a stream (nothing is written
// before the end). The image is stored uncompressed, run-length, CCITT fax (1-bit), LZW or JPEG
// coded as the parameter block's PDFCompression asks:
//
//     value  1-bit image                      24-bit image
//     0      uncompressed                     uncompressed
//     1      RunLengthDecode                  uncompressed
//     2      CCITTFaxDecode, group 4          uncompressed
//     3      CCITTFaxDecode, group 3 2-D      uncompressed
//     4      as 3 (the field becomes 3)       DCTDecode
//     5      LZWDecode                        LZWDecode
//
// 1-bit pages keep qx1g rows as they are (1 is white, as in DeviceGray). The fax encoders take 1
// as black, so fax pages declare BlackIs1 true and the two inversions cancel.
#pragma once

#include "imaging/core/qxpdfobjects.h"
#include "imaging/io/qxprogress.h"

#include <memory>
#include <vector>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// A document under construction. Objects are numbered in the order they are added: 1 catalog,
// 2 resources (shared by every page, its XObject dictionary naming every image lm1, lm2 ...),
// then image, content stream and page for each page; the page tree and the information
// dictionary follow when the document is ended.
struct TQXPDFWriterState {
    TQXPDFObjectList Objects;  // numbering order; owns nothing
    TQXPDFPageList Pages;      // page order; owns nothing
    std::vector<std::unique_ptr<TQXPDFDictionaryObject>> PageDictionaries;
    std::vector<std::unique_ptr<TQXPDFStreamObject>> Images;
    std::vector<std::unique_ptr<TQXPDFStreamObject>> Contents;
    std::unique_ptr<TQXPDFDictionaryObject> Resources;
    std::unique_ptr<TQXPDFDictionaryObject> Catalog;
    TQXPDFDictionaryObject* XObjects = nullptr;  // inside Resources
};

// A new document: the catalog (object 1) and the resources (object 2: "ProcSet" [/PDF /ImageB ]
// and an empty "XObject" dictionary).
std::unique_ptr<TQXPDFWriterState> BeginPDFDocument();

// Adds the bitmap as one page: image XObject, content stream and page, on a page of
// PDFPaperWidth x PDFPaperHeight points. The image data is coded now and held until the end (the
// bitmap may change before then): in memory up to PDFStreamHeldLimit() bytes, past that in a
// temporary file (in memory when none can be made); the file is the same either way. Sets BitsPerSample and SamplesPerPixel from the pixel
// format. An empty bitmap, or one that is neither qx1g nor qx24RGB, adds nothing and sets the
// aborting flag (callers convert other formats to qx24RGB first). A fax encoder's stream failure
// sets the flag and the page keeps what was written; JPEG writer, memory and temporary file errors
// propagate.
void AddPDFImagePage(TQXPDFWriterState& State, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

// Adds the page tree and the information dictionary (the six PDF texts of the block that are
// not empty, and the creation date), writes the whole file at the stream's position and frees
// the state. Nothing happens for no state.
void EndPDFDocument(std::unique_ptr<TQXPDFWriterState> State, plat::TStream& Stream, TQXIOParams& IOParams);

// A one-page document. When the page is refused (aborting flag set) nothing is written. The
// image data goes from the bitmap into the stream while the file is written, row by row, so the
// writer holds no copy of the image: data of a known size (rows stored as they are) gets its
// "Length" directly; coded data longer than PDFStreamHeldLimit() (16 MiB) is sent on as it is
// made, and its "Length" refers to a number object written after the information dictionary.
// Otherwise the file is byte for byte the one-page document of AddPDFImagePage and
// EndPDFDocument. A JPEG writer or stream exception leaves what was written so far.
void WritePDFStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

}  // namespace imaging
