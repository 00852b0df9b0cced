// The thumbnail grid as the preview window uses it, offscreen:
//
//   grid_fill FILE...          fills a hidden 1600 x 1000 grid (cells 150 x 200, columns from the
//                              width, multi-select, flat cells with highlight selection) from
//                              memory streams through its multi-image reader, clearing the
//                              selection before each stream and naming each image after its file;
//                              then shows and paints it, and scrolls to the end a page at a time.
//                              Prints images=N fill_ms= paint_ms= scroll_ms_per_frame=
//   grid_fill --check          checks the grid's geometry and selection on small made pictures
//                              and prints one line of facts (exit status 1 when one differs).
#include "bench/bench_image_io.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelmio.h"
#include "imaging/views/vantrelmview.h"
#include "platform/forms.h"
#include "platform/gui_session.h"
#include "platform/streams.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using namespace plat;

namespace {

// Makes the protected GetImage public so Press and Check can read where each image was placed; the
// constructors are inherited unchanged.
class TBenchGrid : public TVantrelMView {
public:
    using TVantrelMView::GetImage;
    using TVantrelMView::TVantrelMView;
};

// Keeps the form and the grid placed on it together; the grid is constructed with the form as its
// owner and then made its child.
struct TSetup {
    std::unique_ptr<TForm> form;
    TBenchGrid* grid = nullptr;
};

// A grid of the given client size on a form (hidden until shown), without a border.
TSetup MakeGrid(int width, int height, bool shown)
{
    TSetup s;
    s.form = std::make_unique<TForm>(nullptr, 0);
    s.form->SetBorderStyle(bsNone);
    s.form->SetBounds(0, 0, width, height);
    // When shown is false the form stays hidden, so Fill can show it later and time the first
    // paint.
    if (shown) s.form->Show();
    s.grid = new TBenchGrid(s.form.get());
    s.grid->SetBorderStyle(bsNone);
    s.grid->SetParent(s.form.get());
    s.grid->SetBounds(0, 0, width, height);
    return s;
}

// The preview window's layout: 150 x 200 cells, one-pixel gaps above and below, GridWidth -1 for
// columns taken from the width, flat cells, red highlight selection and multi-select.
void PreviewSettings(TVantrelMView& g)
{
    g.SetThumbWidth(150);
    g.SetThumbHeight(200);
    g.SetUpperGap(1);
    g.SetBottomGap(1);
    g.SetGridWidth(-1);
    g.SetStyle(qxmsFlat);
    g.SetSelectionStyle(qxssACD);
    g.SetSelectionColor(clRed);
    g.SetThumbnailsBackground(clWhite);
    g.SetThumbnailsBorderWidth(1);
    g.SetThumbnailsBorderColor(clGray);
    g.SetEnableMultiSelect(true);
}

// Appends one solid-colour 24-bit picture; the new index is the image count before the insertion.
void AddPicture(TVantrelMView& g, int w, int h)
{
    TQXBitmap bmp(w, h, qx24RGB);
    bmp.Fill(0x336699);
    const int i = g.GetImageCount();
    g.InsertImage(i);
    g.SetImageBitmap(i, &bmp);
}

// Clicks 10 pixels inside the image's top-left corner, turning its position in the content into
// client coordinates by subtracting the current view offset; keys adds modifiers such as MK_SHIFT
// to both messages.
void Press(TVantrelMView& g, int i, WPARAM keys)
{
    const TQXMViewImage* image = static_cast<TBenchGrid&>(g).GetImage(i);
    const LPARAM at = MAKELPARAM(image->X - g.ViewX() + 10, image->Y - g.ViewY() + 10);
    g.Perform(WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
    g.Perform(WM_LBUTTONUP, keys, at);
}

// The selected indices in order: "a-b" when they run without a gap, else listed.
std::string SelectionText(TVantrelMView& g, bool asRange)
{
    std::vector<int> v;
    for (int k = 0; k < g.GetSelectedCount(); ++k) v.push_back(g.GetSelectedIndex(k));
    std::sort(v.begin(), v.end());
    // Sorted indices form a range when last - first + 1 equals their count: {3,4,5} gives "3-5",
    // while {1,2,5} gives "1,2,5" because 5 - 1 + 1 = 5 differs from 3.
    if (asRange && !v.empty() && v.back() - v.front() + 1 == static_cast<int>(v.size()))
        return std::to_string(v.front()) + "-" + std::to_string(v.back());
    std::string s;
    for (int i : v) s += (s.empty() ? "" : ",") + std::to_string(i);
    return s;
}

int Check()
{
    std::string line;
    bool ok = true;
    // Each fact appends name=value to the single output line; any value that differs from its
    // expectation makes the exit status 1, but every fact is still printed.
    auto fact = [&](const std::string& name, const std::string& value, const std::string& expected) {
        line += (line.empty() ? "" : " ") + name + "=" + value;
        if (value != expected) ok = false;
    };

    {
        TSetup s = MakeGrid(700, 600, true);
        PreviewSettings(*s.grid);
        s.grid->SetUpperGap(0);
        s.grid->SetBottomGap(0);
        for (int i = 0; i < 6; ++i) AddPicture(*s.grid, 20, 20);
        int columns = 0;
        while (columns < s.grid->GetImageCount() && s.grid->GetImageRow(columns) == 0) ++columns;
        // Gaps are zeroed above, so across 700 pixels the expectation is four columns, with the
        // fifth image (index 4) starting the next row at 4,208.
        fact("columns", std::to_string(columns), "4");
        const TQXMViewImage* fifth = s.grid->GetImage(4);
        fact("fifth", std::to_string(fifth->X) + "," + std::to_string(fifth->Y), "4,208");
    }
    {
        TSetup s = MakeGrid(400, 400, true);
        s.grid->SetThumbWidth(150);
        s.grid->SetThumbHeight(200);
        s.grid->SetUpperGap(1);
        s.grid->SetBottomGap(17);
        TRect drawn{0, 0, 0, 0};
        int left = 0, top = 0;
        // Records the rectangle the picture was drawn into and the cell's left and top, so the
        // fact measures the fit relative to its cell.
        s.grid->OnImageDraw2 = [&](TObject*, int, int L, int T, const TRect& r, TCanvas*) {
            drawn = r;
            left = L;
            top = T;
        };
        AddPicture(*s.grid, 300, 100);
        s.grid->Repaint();
        // A 300 x 100 picture in a 150 x 200 cell is expected to be drawn 150 x 50, flush left and
        // 67 pixels down inside the cell.
        fact("fit",
             std::to_string(drawn.Width()) + "x" + std::to_string(drawn.Height()) + "+" +
                 std::to_string(drawn.Left - left) + "+" + std::to_string(drawn.Top - top),
             "150x50+0+67");
    }
    {
        TSetup s = MakeGrid(400, 400, false);
        // With thumbnail storage, the kept bitmaps are expected at 100 x 50 and 100 x 40; a null
        // bitmap prints as 0x0, and each bitmap taken is released again.
        s.grid->SetStoreType(qxtThumb);
        AddPicture(*s.grid, 400, 200);
        AddPicture(*s.grid, 50, 20);
        std::string sizes;
        for (int i = 0; i < 2; ++i) {
            TQXBitmap* b = s.grid->GetQXBitmap(i);
            sizes += (i ? "," : "") + std::to_string(b ? b->GetWidth() : 0) + "x" + std::to_string(b ? b->GetHeight() : 0);
            s.grid->ReleaseBitmap(i);
        }
        fact("thumbs", sizes, "100x50,100x40");
    }
    // Two passes: with no options a Shift-click from 3 to 9 should select the whole index range,
    // and with qxmoRegion it should select the block of cells between them.
    for (TQXMultiSelectionOptions options : {TQXMultiSelectionOptions(0), qxmoRegion}) {
        // Sized for four columns of 50-pixel cells, so index 3 is at row 0, column 3 and index 9
        // at row 2, column 1; the region expected below is columns 1 to 3 of rows 0 to 2.
        TSetup s = MakeGrid(4 + 4 * 54 + 10, 400, true);
        s.grid->SetThumbWidth(50);
        s.grid->SetThumbHeight(50);
        s.grid->SetGridWidth(-1);
        s.grid->SetEnableMultiSelect(true);
        s.grid->SetMultiSelectionOptions(options);
        for (int i = 0; i < 12; ++i) AddPicture(*s.grid, 8, 8);
        Press(*s.grid, 3, 0);
        Press(*s.grid, 9, MK_SHIFT);
        if (options == 0)
            fact("range", SelectionText(*s.grid, true), "3-9");
        else
            fact("region", SelectionText(*s.grid, false), "1,2,3,5,6,7,9,10,11");
    }
    {
        TSetup s = MakeGrid(400, 400, false);
        for (int i = 0; i < 5; ++i) AddPicture(*s.grid, 8, 8);
        // Deleting the selected image 3 of 5 should leave the current index at 3, which now holds
        // the former image 4.
        s.grid->SetSelectedImage(3);
        s.grid->DeleteImage(3);
        fact("after_delete", std::to_string(s.grid->CurrentIndex()), "3");
    }
    std::printf("%s\n", line.c_str());
    return ok ? 0 : 1;
}

int Fill(const std::vector<std::string>& files)
{
    // Captions are "\dir\file" from the last directory and the file name, widened to UTF-16 one
    // byte per character.
    std::vector<std::u16string> names;
    for (const std::string& f : files) {
        const std::filesystem::path p(f);
        const std::string rel = "\\" + p.parent_path().filename().string() + "\\" + p.filename().string();
        names.emplace_back(rel.begin(), rel.end());
    }
    TSetup s = MakeGrid(1600, 1000, false);
    TVantrelMView& g = *s.grid;
    PreviewSettings(g);

    // Each file's bytes come into one memory stream, as the extraction hands over one image's
    // bytes at a time.
    const auto fillStart = std::chrono::steady_clock::now();
    // One stream serves every file: SetSize fits it to each file's length and the bytes are read
    // straight into its memory.
    TMemoryStream stream;
    for (size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(files[i], std::ios::binary | std::ios::ate);
        if (!in) return benchio::Fail("cannot read " + files[i]);
        const auto size = static_cast<int64_t>(in.tellg());
        in.seekg(0);
        stream.SetSize(size);
        in.read(reinterpret_cast<char*>(stream.Memory()), static_cast<std::streamsize>(size));
        stream.SetPosition(0);
        g.DeselectAll();
        g.GetMIO()->LoadFromStream(stream);
        // The name goes to the last image in the grid; if a stream adds several images, only the
        // last of them gets it.
        if (g.GetImageCount() > 0) g.GetImageBottomText(g.GetImageCount() - 1)->SetCaption(names[i]);
    }
    const double fillMs = benchio::Millis(fillStart);

    const auto paintStart = std::chrono::steady_clock::now();
    // Paint time covers showing the form as well as the full repaint.
    s.form->Show();
    g.Repaint();
    const double paintMs = benchio::Millis(paintStart);

    int maxX = 0, maxY = 0;
    g.GetMaxViewXY(maxX, maxY);
    int frames = 0;
    const auto scrollStart = std::chrono::steady_clock::now();
    // Pages down until the view reaches its maximum offset; the 100000-frame cap ends the loop if
    // paging stops short of maxY.
    while (g.ViewY() < maxY && frames < 100000) {
        g.Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
        g.Repaint();
        ++frames;
    }
    const double scrollMs = benchio::Millis(scrollStart);
    std::printf("images=%d fill_ms=%.1f paint_ms=%.1f scroll_ms_per_frame=%.2f\n", g.GetImageCount(), fillMs, paintMs,
                frames ? scrollMs / frames : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform variable is set just above, before the GUI session is created.
    TGuiSession gui(argc, argv);
    TQXEngineScope engine;
    bool check = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else
            files.emplace_back(argv[i]);
    }
    // --check anywhere on the command line wins, and any file arguments are ignored.
    if (check) return Check();
    if (files.empty()) {
        std::fprintf(stderr, "usage: grid_fill [--check] FILE...\n");
        // Status 2 marks a usage error.
        return 2;
    }
    return Fill(files);
}
