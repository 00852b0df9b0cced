// TVantrelIO's multi-page PDF output: one open document collects the component's bitmap as a
// page at every call and is written whole when closed.
#include "imaging/codecs/pdf_writer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/vantrelio.h"

namespace imaging {

TQXPDFWriterState* TVantrelIO::CreatePDFFile(const plat::WideString& fileName) {
    // Pages collected for an earlier file are written out, not dropped.
    ClosePDFFile();
    SetAborting(false);
    auto file = std::make_unique<TQXWideFileStream>(fileName, qxfmCreate);
    FPDFState = BeginPDFDocument();
    FPDFFile = std::move(file);
    return FPDFState.get();
}

void TVantrelIO::SaveToPDF() {
    if (!FPDFState) {
        SetAborting(true);
        return;
    }
    if (!MakeConsistentBitmap({}))
        return;
    const TQXPixelFormat format = FBitmap->GetPixelFormat();
    if (format != qx24RGB && format != qx1g)
        FBitmap->SetPixelFormat(qx24RGB);
    SetAborting(false);
    TQXProgressRec progress = MakeProgress();
    AddPDFImagePage(*FPDFState, *FBitmap, *FParams, progress);
}

void TVantrelIO::ClosePDFFile() {
    // Both go whatever happens while writing: a failed close leaves no output open.
    std::unique_ptr<TQXPDFWriterState> state = std::move(FPDFState);
    std::unique_ptr<TQXWideFileStream> file = std::move(FPDFFile);
    if (state && file)
        EndPDFDocument(std::move(state), *file, *FParams);
}

}  // namespace imaging
