/*
 * Exercises the thumbnail grid's image list, picture loans, processor, multi-image reader and
 * background loader. It works through the public API and the TQXMViewTestSeam accessors for
 * internals such as records, stores, the load queue and the running loaders. In-memory pictures
 * have position-coded pixels and index-dependent widths, so a width or colour shows which image
 * ended up where. Tests that need real files make them with ImageMagick's convert, check them with
 * compare in a scratch directory, and skip when those tools are absent. Loader tests name records
 * after a shared PNG and a three-frame GIF made once per suite, and pump the GUI message loop with
 * WaitUntil while worker threads deliver pictures.
 */
#include "imaging/views/vantrelmview.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxvirtualimagelist.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelmio.h"
#include "imaging/proc/vantrelproc.h"
#include "platform/forms.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "imaging/views/vantrelmview_test_seam.h"
#include "platform/threads.h"
#include "tests/imaging/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>


namespace {

using namespace imaging;
using Seam = TQXMViewTestSeam;
namespace fs = std::filesystem;

// Both tools are needed: convert makes the inputs and references, and compare checks the outputs;
// without them those tests skip instead of failing.
bool HaveImageMagick() { return fs::exists("/usr/bin/convert") && fs::exists("/usr/bin/compare"); }

// Returns std::system's raw status; callers treat 0 as success.
int Sh(const std::string& command) { return std::system(command.c_str()); }

// Collects everything the command writes to standard output, or returns an empty string when popen
// fails.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    // Reads the pipe in 4096-byte chunks and appends only the n bytes actually read; fread
    // returning 0 at end of pipe ends the loop.
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

class TempDir : public imgtest::ScratchDir {
public:
    TempDir() : ScratchDir("qs_mview_") {}
};

// Paths are built as UTF-8 std::string and converted for the grid's wide-string API.
plat::WideString W(const std::string& s) { return plat::Utf8ToWide(s); }

// A qx24RGB picture whose pixels encode x and y.
std::unique_ptr<TQXBitmap> Picture(int w, int h)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanline(y);
        for (int x = 0; x < w; ++x) {
            // The three bytes of each pixel are x*7, y*11 and x+y, each truncated to 8 bits, so
            // neighbouring pixels differ and any rotation or flip moves values that can be told
            // apart.
            row[3 * x] = uint8_t(x * 7);
            row[3 * x + 1] = uint8_t(y * 11);
            row[3 * x + 2] = uint8_t(x + y);
        }
    }
    return b;
}

// Image i gets a (10 + i) x 8 picture, so a stored width identifies the original index: widths 10,
// 11 and 12 for indexes 0, 1 and 2.
std::unique_ptr<TVantrelMView> MakeGrid(int images = 0)
{
    auto g = std::make_unique<TVantrelMView>(nullptr);
    for (int i = 0; i < images; ++i) {
        g->InsertImage(i);
        // The temporary picture dies at the end of this statement, and later width checks show
        // that the grid stored its own copy.
        g->SetImageBitmap(i, Picture(10 + i, 8).get());
    }
    return g;
}

// Pumps the GUI thread until done() or two seconds pass.
template <class F>
bool WaitUntil(F done)
{
    // A two-second deadline makes a hung loader return false, which callers assert on, instead of
    // leaving the test stuck.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Processing messages lets work delivered to the GUI thread run, and the 5 ms sleep keeps
        // the loop from spinning.
        plat::Application()->ProcessMessages();
        plat::Sleep(5);
    }
    return true;
}

// ---- image list --------------------------------------------------------------------------------

TEST(MViewList, InsertAppendsPastTheEndAndHandlersSeeKindAndIndex)
{
    // Declared first: the grid's destruction still calls the handler.
    std::vector<std::pair<int, int>> seen;
    auto g = MakeGrid();
    g->AddBitmapChangeHandler([&](plat::TObject*, int code) {
        // Only qxbcBitmapChanged notifications are recorded, each as the pair of last change kind
        // and index read from the grid during the callback.
        if (code == qxbcBitmapChanged) seen.push_back({g->GetLastChangeKind(), g->GetLastChangeIndex()});
    });
    g->InsertImage(0);
    EXPECT_EQ(g->GetLastChangeKind(), 0);
    // Out-of-range indexes append: 5 lands at 1 and -3 at 2, then inserting at 1 goes before them,
    // so each insertion reports kind 1 with the index where it actually landed.
    g->InsertImage(5);
    g->InsertImage(-3);
    g->InsertImage(1);
    ASSERT_EQ(g->GetImageCount(), 4);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {1, 2}, {1, 1}}));
    // Outside a notification the last change kind reads 0 again.
    EXPECT_EQ(g->GetLastChangeKind(), 0);
    seen.clear();
    // A deletion reports kind 2 with its index; the out-of-range delete sends nothing at all.
    g->DeleteImage(2);
    g->DeleteImage(7);  // past the end: ignored
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_EQ(g->GetImageCount(), 3);
    // Each record has its three texts.
    for (int i = 0; i < 3; ++i) {
        // Every new record comes with all three text objects at positions 0, 1 and 2 and an
        // imageID of -1; the bottom-text getter returns the record's own object, and nullptr past
        // the end.
        TQXMViewImage* r = Seam::Image(*g, i);
        ASSERT_NE(r->bottomText, nullptr);
        EXPECT_EQ(r->topText->Position(), 0);
        EXPECT_EQ(r->bottomText->Position(), 1);
        EXPECT_EQ(r->infoText->Position(), 2);
        EXPECT_EQ(r->imageID, -1);
        EXPECT_EQ(g->GetImageBottomText(i), r->bottomText.get());
    }
    EXPECT_EQ(g->GetImageBottomText(3), nullptr);
}

TEST(MViewList, ThumbStoreScalesByOneFactorAndKeepsTheSourceSize)
{
    // Each case is a source size and its expected stored size. One factor fits the picture into
    // 100 x 100 while keeping its aspect, and it enlarges small pictures too: 400x200 scales by
    // 0.25 to 100x50 and 50x20 by 2 to 100x40. A side does not drop below 1, so 1x1000 gives
    // 1x100.
    struct Case {
        int w, h, tw, th;
    } cases[] = {{400, 200, 100, 50}, {50, 20, 100, 40}, {100, 100, 100, 100}, {1, 1000, 1, 100}};
    auto g = MakeGrid();
    g->SetStoreType(qxtThumb);
    for (const Case& c : cases) {
        // Inserting at 0 and deleting at the end of each case leaves exactly one record at index 0
        // for the next case.
        g->InsertImage(0);
        g->SetImageBitmap(0, Picture(c.w, c.h).get());
        TQXImageRecord* r = Seam::Image(*g, 0)->image;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(Seam::IList(*g)->GetImageWidth(r), c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(Seam::IList(*g)->GetImageHeight(r), c.th) << c.w << "x" << c.h;
        // The record keeps the original size even though the stored pixels are scaled.
        EXPECT_EQ(r->SourceWidth, c.w);
        EXPECT_EQ(r->SourceHeight, c.h);
        g->DeleteImage(0);
    }
    // Full size with qxtNormal.
    g->SetStoreType(qxtNormal);
    // With qxtNormal the same 400-wide picture is stored at full width.
    g->InsertImage(0);
    g->SetImageBitmap(0, Picture(400, 200).get());
    EXPECT_EQ(Seam::IList(*g)->GetImageWidth(Seam::Image(*g, 0)->image), 400);
}

TEST(MViewList, ThumbStoreGreysTransparentPixelsOnlyInTheScaledCopy)
{
    auto g = MakeGrid(1);
    g->SetStoreType(qxtThumb);
    auto source = Picture(8, 8);
    TQXBitmap* alpha = source->GetAlphaChannel();
    // Zero alpha everywhere, with the channel marked not full, makes every source pixel
    // transparent.
    alpha->Fill(0);
    source->AlphaChannel()->SetFull(false);
    // Sampled before storing and compared afterwards, to show that the greying happens on a copy.
    const TQXRGB before = source->GetPixel24(3, 3);
    g->SetImageBitmap(0, source.get());
    // The caller's pixels are untouched.
    const TQXRGB after = source->GetPixel24(3, 3);
    EXPECT_EQ(after.r, before.r);
    EXPECT_EQ(after.g, before.g);
    EXPECT_EQ(after.b, before.b);
    TQXBitmap* stored = g->GetQXBitmap(0);
    ASSERT_NE(stored, nullptr);
    // The 8x8 source is scaled to the 100-wide thumbnail; pixel (50,50) comes from a transparent
    // source pixel, so it is 128 grey in the copy while its alpha stays 0.
    ASSERT_EQ(stored->GetWidth(), 100);
    const TQXRGB grey = stored->GetPixel24(50, 50);
    EXPECT_EQ(grey.r, 128);
    EXPECT_EQ(grey.g, 128);
    EXPECT_EQ(grey.b, 128);
    ASSERT_TRUE(stored->HasAlphaChannel());
    EXPECT_EQ(stored->GetAlpha(50, 50), 0);
    // Every GetQXBitmap loan is paired with a ReleaseBitmap.
    g->ReleaseBitmap(0);
}

TEST(MViewList, DeletingMovesTheCurrentImageToItsNeighbour)
{
    // Each case is the current index, the deleted index and the expected current index. Deleting
    // the current image moves to the one now at its index, or to the previous one when it was last
    // (4 gives 3). Deleting before it shifts it down (current 3, delete 1, gives 2), deleting
    // after it leaves it alone, and with none current none becomes current.
    struct Case {
        int current, deleted, expected;
    } cases[] = {{3, 3, 3}, {4, 4, 3}, {3, 1, 2}, {1, 3, 1}, {-1, 2, -1}};
    for (const Case& c : cases) {
        auto g = MakeGrid(5);
        if (c.current >= 0) Seam::Select(*g, c.current);
        // The current picture is lent out; deleting must give it back first.
        g->GetCurrentQXBitmap();
        g->DeleteImage(c.deleted);
        EXPECT_EQ(g->CurrentIndex(), c.expected) << c.current << " " << c.deleted;
        EXPECT_EQ(g->GetImageCount(), 4);
    }
    // Deleting the only image leaves no current image, so the index is -1.
    auto g = MakeGrid(1);
    Seam::Select(*g, 0);
    g->DeleteImage(0);
    EXPECT_EQ(g->CurrentIndex(), -1);
}

TEST(MViewList, BadIndexesAreAnsweredNeutrally)
{
    // The scratch directory gives the failed saves a real folder, so a missing file shows that
    // nothing was written, not that the path was invalid.
    TempDir dir;
    auto g = MakeGrid(2);
    // -1 and 2 lie just outside a two-image list and 1000 far beyond it; every call must return
    // its neutral value or do nothing.
    for (int bad : {-1, 2, 1000}) {
        EXPECT_EQ(g->GetQXBitmap(bad), nullptr);
        EXPECT_EQ(g->GetBitmap(bad), nullptr);
        g->ReleaseBitmap(bad);
        g->ClearImageCache(bad);
        g->UpdateImage(bad);
        g->SetImageBackground(bad, 0);
        g->SetImageDelay(bad, 5);
        g->SetImageOriginalWidth(bad, 5);
        EXPECT_EQ(g->GetImageRow(bad), 0);
        EXPECT_EQ(g->GetImageFileName(bad), plat::WideString());
        EXPECT_FALSE(g->DeleteImageNoUpdate(bad));
        // bad + 1 keeps the minus sign out of the file names: bad0, bad3 and bad1001.
        const std::string out = dir / ("bad" + std::to_string(bad + 1) + ".png");
        g->SaveImageToFile(bad, W(out));
        // A save to a bad index leaves the reader's aborting flag set and creates no file.
        EXPECT_TRUE(Seam::IOAborting(*g));
        EXPECT_FALSE(fs::exists(out));
        plat::TMemoryStream none;
        EXPECT_FALSE(g->SetImageFromStream(bad, none, 0));
    }
    // A null bitmap on a valid index neither removes nor adds a record.
    g->SetImageBitmap(0, nullptr);
    EXPECT_EQ(g->GetImageCount(), 2);
}

TEST(MViewList, SavingAThumbnailGridWritesTheThumbnail)
{
    TempDir dir;
    auto g = MakeGrid();
    // In thumbnail mode the 400x200 picture is stored as 100x50, and saving writes that stored
    // copy rather than the source size.
    g->SetStoreType(qxtThumb);
    g->InsertImage(0);
    g->SetImageBitmap(0, Picture(400, 200).get());
    const std::string out = dir / "thumb.png";
    g->SaveImageToFile(0, W(out));
    EXPECT_FALSE(Seam::IOAborting(*g));
    TVantrelIO io(nullptr);
    io.LoadFromFile(W(out));
    EXPECT_EQ(io.Bitmap()->GetWidth(), 100);
    EXPECT_EQ(io.Bitmap()->GetHeight(), 50);
}

TEST(MViewList, LentPicturesAreSharedAndWrittenBack)
{
    int calls = 0;
    auto g = MakeGrid(2);
    // Image 1, 11 pixels wide, becomes current, and GetCurrentQXBitmap lends its picture.
    Seam::Select(*g, 1);
    TQXBitmap* current = g->GetCurrentQXBitmap();
    ASSERT_NE(current, nullptr);
    // A second loan of the same image is the same bitmap; giving it back keeps the first.
    EXPECT_EQ(g->GetQXBitmap(1), current);
    // Releasing the second loan does not end the first: the same pointer comes back.
    g->ReleaseBitmap(1);
    EXPECT_EQ(g->GetCurrentQXBitmap(), current);
    EXPECT_EQ(current->GetWidth(), 11);
    // The width change is made on the lent bitmap; selecting another image hands it back, and a
    // new loan of image 1 shows that the change was written into the store.
    current->SetWidth(30);
    Seam::Select(*g, 0);
    TQXBitmap* back = g->GetQXBitmap(1);
    EXPECT_EQ(back->GetWidth(), 30);
    g->ReleaseBitmap(1);
    // Replacing the current picture forgets the lent one and notifies.
    g->AddBitmapChangeHandler([&](plat::TObject*, int) { ++calls; });
    g->GetCurrentQXBitmap();
    // Replacing the picture of the current image while it is lent sends one notification, and the
    // next loan returns the new 3x3 picture.
    g->SetImageBitmap(0, Picture(3, 3).get());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g->GetCurrentQXBitmap()->GetWidth(), 3);
}

TEST(MViewList, GetProcMakesTheFirstImageCurrentAndWorksOnItsPicture)
{
    auto g = MakeGrid(3);
    EXPECT_EQ(g->CurrentIndex(), -1);
    // With no current image, the first call makes image 0 current and binds the processor to its
    // lent picture.
    TVantrelProc* proc = g->GetProc();
    EXPECT_EQ(g->CurrentIndex(), 0);
    EXPECT_EQ(proc->WorkingBitmap(), g->GetCurrentQXBitmap());
    // Later calls return the same processor object.
    EXPECT_EQ(g->GetProc(), proc);
    // After a selection change the processor follows.
    Seam::Select(*g, 2);
    // After a selection change, GetProc rebinds the processor to the new current picture; width 12
    // identifies image 2.
    g->GetProc();
    EXPECT_EQ(proc->WorkingBitmap(), g->GetCurrentQXBitmap());
    EXPECT_EQ(proc->WorkingBitmap()->GetWidth(), 12);
}

TEST(MViewList, ClearRenewsBothStores)
{
    // Both an empty and a filled grid are cleared, so the stores are renewed whether or not images
    // exist.
    for (int images : {0, 3}) {
        auto g = MakeGrid(images);
        // Called first so the reader exists and its parameter list can be checked after Clear.
        g->GetMIO();
        TQXVirtualImageList* list = Seam::IList(*g);
        TQXVirtualImageList* cache = Seam::ICache(*g);
        g->Clear();
        // Clear swaps in new list and cache objects, and the new list's mapping limit follows the
        // grid's cache size.
        EXPECT_NE(Seam::IList(*g), list);
        EXPECT_NE(Seam::ICache(*g), cache);
        EXPECT_EQ(g->GetImageCount(), 0);
        EXPECT_EQ(g->GetMIO()->GetParamsCount(), 0);
        EXPECT_EQ(Seam::IList(*g)->MappingLimit(), g->ImageCacheSize());
    }
}

TEST(MViewList, PlaceholderWhenAStreamIsNotAnImage)
{
    auto g = MakeGrid();
    TVantrelMIO* mio = g->GetMIO();
    g->InsertImage(0);
    plat::TMemoryStream junk;
    // sizeof counts the terminating null, so the stream holds the text plus one zero byte.
    const char bytes[] = "this is not an image at all";
    junk.Write(bytes, sizeof bytes);
    junk.SetPosition(0);
    // An unreadable stream returns false, yet it leaves a non-empty placeholder picture and one
    // parameter entry in the reader.
    EXPECT_FALSE(g->SetImageFromStream(0, junk, 0));
    EXPECT_TRUE(Seam::HasPicture(*g, 0));
    TQXBitmap* b = g->GetQXBitmap(0);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsEmpty());
    g->ReleaseBitmap(0);
    ASSERT_EQ(mio->GetParamsCount(), 1);
    // A handler may draw its own.
    g->OnWrongImage = [](plat::TObject*, TQXBitmap* bitmap, int index, bool& handled) {
        EXPECT_EQ(index, 0);
        EXPECT_EQ(bitmap->GetWidth(), 100);
        bitmap->Fill(double(0x0000FF));
        handled = true;
    };
    junk.SetPosition(0);
    EXPECT_FALSE(g->SetImageFromStream(0, junk, 0));
    b = g->GetQXBitmap(0);
    EXPECT_EQ(b->GetWidth(), 100);
    EXPECT_EQ(b->GetPixel24(5, 5).r, 255);
    g->ReleaseBitmap(0);
}

// A single picture the grid cannot read (a BMP header declaring more than its data can fill)
// stays as the grid's placeholder, and the reader's aborting flag tells the caller so; a stream
// that reads clears the flag.
TEST(MViewList, AStreamItsReaderRefusesLeavesThePlaceholderAndTheFlag)
{
    auto g = MakeGrid();
    TVantrelMIO* mio = g->GetMIO();
    std::string bmp = "BM";
    // Appends v as four little-endian bytes.
    auto put32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += char((v >> (8 * i)) & 0xFF);
    };
    put32(54);
    put32(0);
    put32(54);
    put32(40);
    put32(8192);
    put32(8192);
    bmp += std::string("\x01\x00\x18\x00", 4);  // one plane, 24 bits
    // The remaining header words are all zero.
    for (int i = 0; i < 6; ++i) put32(0);
    plat::TMemoryStream header;
    header.Write(bmp.data(), static_cast<int64_t>(bmp.size()));
    header.SetPosition(0);
    // The reader still adds one record, holding the placeholder, and Aborting reports the failure.
    mio->LoadFromStream(header);
    ASSERT_EQ(g->GetImageCount(), 1);
    EXPECT_TRUE(Seam::HasPicture(*g, 0));
    EXPECT_TRUE(mio->Aborting());

    plat::TMemoryStream good;
    {
        // A small valid BMP is made by saving an in-memory picture through the single-image
        // writer; the attachment is undone before the writer goes out of scope.
        auto picture = Picture(3, 2);
        TVantrelIO io(nullptr);
        io.SetAttachedBitmap(picture.get());
        io.SaveToStream(good, qxftBMP);
        io.SetAttachedBitmap(nullptr);
    }
    good.SetPosition(0);
    // With nothing current, the reader appends instead of inserting at a current index.
    Seam::DeselectAll(*g);
    mio->LoadFromStream(good);
    // A successful read clears the flag left by the failed one.
    EXPECT_FALSE(mio->Aborting());
    EXPECT_EQ(g->GetImageCount(), 2);
}

// ---- rotation and flips through the processor, saved as PNG --------------------------------------

TEST(MViewList, ProcessorTurnsReachSavedFilesBeforeAndAfterASelectionChange)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    TempDir dir;
    const std::string src = dir / "src.png";
    // Distinct pixels everywhere, so that any wrong turn shows.
    ASSERT_EQ(Sh("/usr/bin/convert -size 7x5 gradient:red-blue -fx 'r+i/20+j/9' -depth 8 -type TrueColor " + src), 0);
    struct Case {
        const char* name;
        const char* convert;
        // The processor call matches convert's option with the opposite sign for rotation:
        // Rotate(-90) matches -rotate 90. Flip(0) matches -flop, a left-right mirror, and Flip(1)
        // matches -flip, an upside-down mirror.
        std::function<void(TVantrelProc&)> op;
    } cases[] = {
        {"r90", "-rotate 90", [](TVantrelProc& p) { p.Rotate(-90, false, 0, 0); }},
        {"rm90", "-rotate -90", [](TVantrelProc& p) { p.Rotate(90, false, 0, 0); }},
        {"r180", "-rotate 180", [](TVantrelProc& p) { p.Rotate(180, false, 0, 0); }},
        {"flop", "-flop", [](TVantrelProc& p) { p.Flip(0); }},
        {"flip", "-flip", [](TVantrelProc& p) { p.Flip(1); }},
    };
    plat::TMemoryStream png;
    png.LoadFromFile(W(src));
    for (const Case& c : cases) {
        auto g = MakeGrid();
        png.SetPosition(0);
        // The PNG goes in through the reader as image 0, then a 4x4 picture is inserted at 1, so
        // that the selection change has somewhere to go.
        g->GetMIO()->LoadFromStream(png);
        g->InsertImage(1);
        g->SetImageBitmap(1, Picture(4, 4).get());
        ASSERT_EQ(g->GetImageCount(), 2);
        // GetProc makes image 0 current, since none was, and the turn is applied to its lent
        // picture.
        c.op(*g->GetProc());
        const std::string expected = dir / (std::string(c.name) + "_im.png");
        ASSERT_EQ(Sh("/usr/bin/convert " + src + " " + c.convert + " " + expected), 0);
        const std::string before = dir / (std::string(c.name) + "_before.png");
        const std::string after = dir / (std::string(c.name) + "_after.png");
        // The first save runs while image 0 is still current and lent; selecting image 1 hands the
        // loan back, so the second save reads the stored copy. Both must match the reference.
        g->SaveImageToFile(0, W(before));
        Seam::Select(*g, 1);
        g->SaveImageToFile(0, W(after));
        for (const std::string& f : {before, after}) {
            // compare's AE metric counts differing pixels and prints the count to stderr, hence
            // the redirect; a reply of exactly "0" means the files are identical, and null:
            // discards the difference image.
            const std::string ae =
                Shell("/usr/bin/compare -metric AE " + f + " " + expected + " null: 2>&1");
            EXPECT_EQ(ae, "0") << c.name << " " << f;
        }
    }
}

// ---- the reader's road: each extracted image as a stream ---------------------------------------

TEST(MViewList, ExtractedStreamsAppendInOrderWithBlocksAndTexts)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    TempDir dir;
    // Each source gives a file name and its convert arguments, with empty meaning plain text and
    // "corrupt" meaning a truncated PNG. It also gives how many images the reader should add and
    // the FileType expected for each of them.
    struct Source {
        std::string file, make;
        int images;
        int fileType;
    } sources[] = {
        {"a.png", "-size 9x4 xc:red", 1, 8},
        {"b.bmp", "-size 5x6 xc:green", 1, 5},
        {"c.jpg", "-size 16x8 xc:blue", 1, 3},
        {"d.tif", "-size 3x3 xc:red -size 4x4 xc:green -size 5x5 xc:blue", 3, 1},
        {"e.gif", "-delay 20 -size 6x6 xc:red -size 6x6 xc:blue", 2, 2},
        {"f.dat", "", 0, 0},
        {"g.png", "corrupt", 1, 8},
    };
    auto g = MakeGrid();
    TVantrelMIO* mio = g->GetMIO();
    std::vector<int> expectedTypes;
    std::vector<int> expectedWidths;
    for (const Source& s : sources) {
        const std::string path = dir / s.file;
        plat::TMemoryStream stream;
        if (s.make.empty()) {
            const char junk[] = "plain text, no picture";
            stream.Write(junk, sizeof junk);
        } else if (s.make == "corrupt") {
            ASSERT_EQ(Sh("/usr/bin/convert -size 20x20 xc:red " + path), 0);
            stream.LoadFromFile(W(path));
            stream.SetSize(40);  // signature and header, no image data
        } else {
            ASSERT_EQ(Sh("/usr/bin/convert " + s.make + " " + path), 0);
            stream.LoadFromFile(W(path));
        }
        stream.SetPosition(0);
        // Deselecting before every load makes each stream append at the end, keeping the images in
        // source order.
        Seam::DeselectAll(*g);
        const int before = g->GetImageCount();
        mio->LoadFromStream(stream);
        // The text file adds nothing, while the truncated PNG adds one placeholder; after every
        // load the parameter list matches the image list in length.
        EXPECT_EQ(g->GetImageCount() - before, s.images) << s.file;
        for (int k = 0; k < s.images; ++k) expectedTypes.push_back(s.fileType);
        EXPECT_EQ(mio->GetParamsCount(), g->GetImageCount());
    }
    // 1 + 1 + 1 + 3 + 2 + 0 + 1 = 9 images.
    ASSERT_EQ(g->GetImageCount(), 9);
    // Widths of the first eight images in order; the ninth is the placeholder, checked separately.
    const int widths[] = {9, 5, 16, 3, 4, 5, 6, 6};
    for (int i = 0; i < 9; ++i) {
        TQXIOParams* p = mio->GetParams(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->FileType, expectedTypes[static_cast<size_t>(i)]) << i;
        EXPECT_TRUE(Seam::HasPicture(*g, i)) << i;
        // Extraction leaves every bottom caption empty.
        EXPECT_TRUE(g->GetImageBottomText(i)->Caption().empty());
        if (i < 8) {
            TQXBitmap* b = g->GetQXBitmap(i);
            EXPECT_EQ(b->GetWidth(), widths[i]) << i;
            g->ReleaseBitmap(i);
        }
    }
    // Pages know their place; TIFF and GIF pages show 100 and 200 ms.
    EXPECT_EQ(mio->GetParams(4)->TIFFImageIndex, 4);
    EXPECT_EQ(Seam::Image(*g, 4)->delay, 100);
    EXPECT_EQ(Seam::Image(*g, 7)->delay, 200);
    // The frame loops' first colours show the right page.
    TQXBitmap* green = g->GetQXBitmap(4);
    EXPECT_GT(green->GetPixelRGB(1, 1).g, 100);
    g->ReleaseBitmap(4);
    // The corrupt stream stays as a placeholder image.
    TQXBitmap* wrong = g->GetQXBitmap(8);
    ASSERT_NE(wrong, nullptr);
    EXPECT_FALSE(wrong->IsEmpty());
    g->ReleaseBitmap(8);
}

TEST(MViewList, ReaderInsertsAtTheCurrentImage)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    TempDir dir;
    const std::string gif = dir / "two.gif";
    ASSERT_EQ(Sh("/usr/bin/convert -size 30x30 xc:red -size 30x30 xc:blue " + gif), 0);
    auto g = MakeGrid(5);
    TVantrelMIO* mio = g->GetMIO();
    // With image 2 current, the reader inserts instead of appending: the two frames take indexes 2
    // and 3, and their parameter entries land at the same places.
    Seam::Select(*g, 2);
    plat::TMemoryStream stream;
    stream.LoadFromFile(W(gif));
    mio->LoadFromStream(stream);
    ASSERT_EQ(g->GetImageCount(), 7);
    EXPECT_EQ(mio->GetParamsCount(), 7);
    EXPECT_EQ(mio->GetParams(2)->FileType, 2);
    EXPECT_EQ(mio->GetParams(3)->FileType, 2);
    // The former image 2 (12 pixels wide) moved to 4.
    TQXBitmap* moved = g->GetQXBitmap(4);
    EXPECT_EQ(moved->GetWidth(), 12);
    g->ReleaseBitmap(4);
}

// ---- loader ------------------------------------------------------------------------------------

class MViewLoader : public ::testing::Test {
protected:
    // ImageMagick is slow at writing GIF files: the fixtures are made once.
    static void SetUpTestSuite()
    {
        if (!HaveImageMagick()) return;
        // The process ID in the folder name keeps concurrent runs from sharing the fixture files.
        FDir = fs::temp_directory_path() / ("qs_mview_loader_" + std::to_string(::getpid()));
        fs::create_directories(FDir);
        FFile = (FDir / "pic.png").string();
        FGif = (FDir / "three.gif").string();
        // The GIF's -delay 7 is in hundredths of a second, which the grid reads back as 70 ms.
        Sh("/usr/bin/convert -size 40x20 xc:orange " + FFile);
        Sh("/usr/bin/convert -delay 7 -size 8x8 xc:red -size 8x8 xc:lime -size 8x8 xc:blue " + FGif);
    }
    static void TearDownTestSuite() { fs::remove_all(FDir); }
    void SetUp() override
    {
        if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
        // Asserted here in case the suite setup failed to write the files.
        ASSERT_TRUE(fs::exists(FFile) && fs::exists(FGif));
    }
    // A grid of n images named by the file, without pictures.
    std::unique_ptr<TVantrelMView> NamedGrid(int n, int pool)
    {
        // Records get only a file name, through the seam, so every picture must come from loading;
        // pool is passed to SetThreadPoolSize.
        auto g = std::make_unique<TVantrelMView>(nullptr);
        g->SetThreadPoolSize(pool);
        for (int i = 0; i < n; ++i) {
            g->InsertImage(i);
            Seam::Name(*g, i, W(FFile));
        }
        return g;
    }
    static inline fs::path FDir;
    static inline std::string FFile, FGif;
};

TEST_F(MViewLoader, QueuePositionsClampAndRepeatedRequestsMove)
{
    auto g = NamedGrid(6, 0);  // pool 0: nothing leaves the queue
    // In an empty queue, position 3 becomes the only slot.
    EXPECT_TRUE(g->RequestImageLoad(4, 3));
    EXPECT_EQ(Seam::Queue(*g), (std::vector<int>{4}));
    EXPECT_TRUE(g->RequestImageLoad(1, -1));
    EXPECT_TRUE(g->RequestImageLoad(2, 5));  // a queue of two: position 1
    EXPECT_EQ(Seam::Queue(*g), (std::vector<int>{4, 2, 1}));
    EXPECT_TRUE(g->RequestImageLoad(1, 0));  // requested again: one entry, moved
    EXPECT_EQ(Seam::Queue(*g), (std::vector<int>{1, 4, 2}));
    EXPECT_EQ(g->FindQueuedImage(2), 2);
    // No loader has started with a pool of 0.
    EXPECT_EQ(Seam::Running(*g), 0u);
    // Images without a name, or named as a frame of a file, are loaded at once instead.
    g->InsertImage(6);
    EXPECT_FALSE(g->RequestImageLoad(6, 0));
    Seam::Name(*g, 6, W(FGif + "::1"));
    EXPECT_FALSE(g->RequestImageLoad(6, 0));
    // Scrolled out of view: pruned.
    Seam::Image(*g, 4)->X = 5000;
    g->PruneLoadQueue();
    EXPECT_EQ(Seam::Queue(*g), (std::vector<int>{1, 2}));
    // A synchronous load with pool 0.
    EXPECT_TRUE(g->LoadImage(1));
    EXPECT_TRUE(Seam::HasPicture(*g, 1));
    EXPECT_TRUE(g->RequestImageLoad(1, 0));  // has a picture: nothing queued
    EXPECT_EQ(g->FindQueuedImage(1), 0);
}

TEST_F(MViewLoader, QueueEntriesFollowInsertionsAndDeletions)
{
    auto g = NamedGrid(5, 0);
    g->RequestImageLoad(2, -1);
    g->RequestImageLoad(3, -1);
    // Inserting at 0 shifts the queued indexes up, from 2 and 3 to 3 and 4. Deleting image 3 drops
    // its entry and moves 4 down to 3, and deleting 0 moves it again, to 2.
    g->InsertImage(0);
    EXPECT_EQ(Seam::Queue(*g), (std::vector<int>{3, 4}));
    g->DeleteImage(3);
    EXPECT_EQ(Seam::Queue(*g), (std::vector<int>{3}));
    g->DeleteImage(0);
    EXPECT_EQ(Seam::Queue(*g), (std::vector<int>{2}));
}

TEST_F(MViewLoader, ThreadLoadsQueuedImagesAndFreesItsLoaders)
{
    // Two loader threads and thumbnail storage: the 40x20 PNG is stored as 100x50, scaled by 2.5,
    // while its parameters keep the source width of 40.
    auto g = NamedGrid(8, 2);
    g->SetStoreType(qxtThumb);
    for (int i = 0; i < 8; ++i) g->RequestImageLoad(i, -1);
    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < 8; ++i)
            if (!Seam::HasPicture(*g, i)) return false;
        return true;
    }));
    TQXBitmap* b = g->GetQXBitmap(5);
    EXPECT_EQ(b->GetWidth(), 100);
    EXPECT_EQ(b->GetHeight(), 50);
    EXPECT_GT(b->GetPixelRGB(10, 10).r, 200);
    g->ReleaseBitmap(5);
    ASSERT_EQ(g->GetMIO()->GetParamsCount(), 8);
    EXPECT_EQ(g->GetMIO()->GetParams(5)->Width, 40);
    // The next pass frees the finished loaders; then the thread sleeps.
    g->RequestImageLoad(0, -1);
    ASSERT_TRUE(WaitUntil([&] { return Seam::Running(*g) == 0; }));
    plat::Sleep(50);
    const uint64_t passes = Seam::Passes(*g);
    plat::Sleep(100);
    EXPECT_EQ(Seam::Passes(*g), passes);
}

TEST_F(MViewLoader, ReplacingTheCurrentPictureNotifiesOnTheGuiThread)
{
    // The thread ID of every notification, to show that all of them run on the test's GUI thread.
    std::vector<uint64_t> threads;
    auto g = NamedGrid(2, 2);
    // Only image 1 is current, so only its replacement notifies; image 0's failed load stores a
    // placeholder without a notification.
    Seam::Select(*g, 1);
    g->AddBitmapChangeHandler([&](plat::TObject*, int) { threads.push_back(plat::TThread::CurrentThreadID()); });
    // A missing file fails on the loader thread: its placeholder is stored all the same.
    Seam::Name(*g, 0, W((FDir / "missing.png").string()));
    g->RequestImageLoad(0, -1);
    g->RequestImageLoad(1, -1);
    // Pumping messages while waiting lets the loader's result be delivered on the GUI thread.
    EXPECT_TRUE(WaitUntil([&] { return Seam::HasPicture(*g, 0) && Seam::HasPicture(*g, 1) && !threads.empty(); }));
    EXPECT_TRUE(Seam::HasPicture(*g, 0));
    EXPECT_TRUE(Seam::HasPicture(*g, 1));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], plat::TThread::CurrentThreadID());
    EXPECT_EQ(g->GetCurrentQXBitmap()->GetWidth(), 40);
}

TEST_F(MViewLoader, ClearDuringLoadsStoresNothingLater)
{
    auto g = NamedGrid(30, 5);
    for (int i = 0; i < 30; ++i) g->RequestImageLoad(i, -1);
    // Clear empties the queue and marks the in-flight loaders' tags negative, and the check below
    // shows that their late results do not land in the new image 0.
    g->Clear();
    EXPECT_EQ(g->GetImageCount(), 0);
    EXPECT_TRUE(Seam::Queue(*g).empty());
    for (intptr_t tag : Seam::Tags(*g)) EXPECT_LT(tag, 0);
    g->InsertImage(0);
    // Time and a message pass give any late result a chance to arrive; the new record must still
    // have no picture.
    plat::Sleep(100);
    plat::Application()->ProcessMessages();
    EXPECT_FALSE(Seam::HasPicture(*g, 0));
    // Destruction with loads in flight joins everything.
    for (int i = 0; i < 10; ++i) {
        g->InsertImage(i);
        Seam::Name(*g, i, W(FFile));
        g->RequestImageLoad(i, -1);
    }
    g.reset();
}

TEST_F(MViewLoader, FrameOfAFileIsReadAtOnceWithItsDelay)
{
    auto g = NamedGrid(1, 5);
    // A name ending in ::2 selects a single GIF frame, which is read at once instead of being
    // queued; the blue check shows it is the third frame, counted from 0.
    Seam::Name(*g, 0, W(FGif + "::2"));
    EXPECT_FALSE(g->RequestImageLoad(0, 0));
    EXPECT_TRUE(g->LoadImage(0));
    EXPECT_EQ(Seam::Image(*g, 0)->delay, 70);
    TQXBitmap* b = g->GetQXBitmap(0);
    ASSERT_NE(b, nullptr);
    EXPECT_GT(b->GetPixelRGB(3, 3).b, 200);
    g->ReleaseBitmap(0);
    // A file that does not exist: placeholder, failure.
    g->InsertImage(1);
    Seam::Name(*g, 1, W((FDir / "missing.png").string()));
    EXPECT_FALSE(g->LoadImage(1));
    EXPECT_TRUE(Seam::HasPicture(*g, 1));
}

TEST_F(MViewLoader, StopLoadingWhenIdleReturnsAtOnce)
{
    auto g = NamedGrid(2, 5);
    const auto start = std::chrono::steady_clock::now();
    // On an idle grid StopLoading must not block at all.
    g->StopLoading();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 90);  // one wait would be 100 ms
}

}  // namespace
