// The JBIG2 and JPEG 2000 images of the corpus through the image decoder: every JBIG2 test page
// gives the reference page, and every JPEG 2000 image comes close to what poppler's pdfimages
// makes of it.
#include "pdf/images/image_decoder.h"

#include "image_fixtures.h"

#include "pdf/core/document.h"
#include "pdf/core/structure.h"
#include "tests/pdf/corpus_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pdf;
using imgtest::Picture;

const fs::path kCorpus = corpus::Root();
using corpus::ReadFile;

// Decodes one image stream of a document the way full decoding does (KeepEncoded off) and
// reads the resulting BMP or PNG.
Picture DecodeImage(TPDFStream* stream)
{
    TPDFImageDecoder decoder;
    decoder.DecodeStream(stream);
    return imgtest::ReadPicture(decoder.OutputKind == ikPNG ? decoder.GetImageData() : decoder.GetBitmapAsBMP());
}

TEST(JBIG2JPXCorpus, EveryJBIG2TestPageDecodesToTheReferencePage)
{
    const fs::path dir = kCorpus / "pdf" / "pdfjs";
    const fs::path referencePath = kCorpus / "jbig2" / "reference.png";
    if (!fs::exists(referencePath) || !fs::is_directory(dir))
        GTEST_SKIP() << "corpus not present";
    const Picture reference = imgtest::ReadPicture(ReadFile(referencePath));
    ASSERT_EQ(reference.Width, 399);
    int files = 0;
    for (const fs::path& path : corpus::FilesIn(dir, "bitmap-", ".pdf")) {
        SCOPED_TRACE(path.filename().string());
        ++files;
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(ReadFile(path), u""), 0);
        int images = 0;
        for (int32_t slot = 0; slot < doc.ObjectCount(); ++slot) {
            auto* stream = PDFCast<TPDFStream>(doc.ObjectAt(slot)->GetObject());
            if (!stream || !stream->Dict())
                continue;
            auto* filter = stream->Dict()->GetValue("Filter", true);
            if (!filter || filter->AsText().find("JBIG2Decode") == std::string::npos)
                continue;
            ++images;
            const Picture p = DecodeImage(stream);
            ASSERT_EQ(p.Width, reference.Width);
            ASSERT_EQ(p.Height, reference.Height);
            int wrong = 0;
            for (size_t i = 0; i < p.RGB.size(); ++i)
                wrong += p.RGB[i] != reference.RGB[i];
            EXPECT_EQ(wrong, 0);
        }
        EXPECT_EQ(images, 1);
    }
    EXPECT_GT(files, 0);
}

// One row of pdfimages -list as the corpus records it.
struct ListedImage {
    std::string file;
    int page = 0;
    int num = 0;
    std::string enc;
    std::string object;
    int width = 0, height = 0;
};

std::vector<ListedImage> ListedImages()
{
    std::vector<ListedImage> out;
    for (const auto& f : corpus::ReadTsv(kCorpus / "pdf" / "ORACLE-pdfimages.tsv")) {
        // file page num type width height color comp bpc enc interp object gen
        if (f.size() < 13)
            continue;
        out.push_back({f[0], std::atoi(f[1].c_str()), std::atoi(f[2].c_str()), f[9], f[11], std::atoi(f[4].c_str()),
                       std::atoi(f[5].c_str())});
    }
    return out;
}

// A binary PGM or PPM file of 8-bit samples, as red, green, blue.
Picture ReadPNM(const std::string& bytes)
{
    Picture pic;
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> pic.Width >> pic.Height >> maxval;
    in.get();
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (channels == 0 || maxval != 255 || pic.Width <= 0 || pic.Height <= 0)
        return Picture{};
    std::string samples(size_t(pic.Width) * size_t(pic.Height) * size_t(channels), '\0');
    in.read(samples.data(), std::streamsize(samples.size()));
    pic.RGB.resize(size_t(pic.Width) * size_t(pic.Height) * 3);
    for (size_t i = 0; i < pic.RGB.size(); ++i)
        pic.RGB[i] = uint8_t(samples[channels == 3 ? i : i / 3]);
    return pic;
}

// Our picture of every JPEG 2000 image of the corpus against poppler's (pdfimages, which writes
// the decoded samples as PGM or PPM): over all samples of all channels the mean absolute
// difference must stay within 1.0 (of 255) and no sample may differ by more than 8. Poppler
// decodes with the same codec, so only rounding in colour conversion may differ; today every
// image matches exactly except for one sample of issue19326.pdf, off by one.
//
// Not compared: jpx_smaskindata.pdf, whose 2 x 1 images carry their own opacity channel
// (SMaskInData). pdfimages replaces the colour of its transparent pixels by another pixel's;
// we deliver the colours the codestream holds, with the opacity as the bitmap's alpha.
TEST(JBIG2JPXCorpus, JPEG2000ImagesComeCloseToPdfimages)
{
    if (!fs::exists(kCorpus / "pdf" / "ORACLE-pdfimages.tsv"))
        GTEST_SKIP() << "corpus not present";
    if (std::system("pdfimages -v > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdfimages not installed";
    const std::vector<ListedImage> listed = ListedImages();
    const fs::path work = fs::path(::testing::TempDir()) / "qs_jpx_corpus";
    fs::remove_all(work);
    fs::create_directories(work);

    // The images to compare, each with the pdfimages run that extracts its page (all runs at
    // once, in parallel).
    struct Job {
        const ListedImage* image;
        std::string prefix;
        int index;  // pdfimages numbers the images of the pages it extracts from 0
    };
    std::vector<Job> jobs;
    std::set<std::string> seen;  // file and object: an image drawn twice is compared once
    std::string script;
    for (const ListedImage& li : listed) {
        if (li.enc != "jpx" || li.object == "inline" || li.file == "pdfjs/jpx_smaskindata.pdf" ||
            !seen.insert(li.file + " " + li.object).second)
            continue;
        int first = li.num;
        for (const ListedImage& other : listed)
            if (other.file == li.file && other.page == li.page)
                first = std::min(first, other.num);
        const std::string prefix = (work / ("job" + std::to_string(jobs.size()))).string();
        jobs.push_back({&li, prefix, li.num - first});
        script += "pdfimages -f " + std::to_string(li.page) + " -l " + std::to_string(li.page) + " '" +
                  (kCorpus / "pdf" / li.file).string() + "' '" + prefix + "' > /dev/null 2>&1 & ";
    }
    ASSERT_FALSE(jobs.empty());
    script += "wait";
    ASSERT_EQ(std::system(script.c_str()), 0);

    std::map<std::string, std::unique_ptr<TPDFDocument>> docs;
    for (const Job& job : jobs) {
        const ListedImage& li = *job.image;
        SCOPED_TRACE(li.file + " image " + std::to_string(li.num));
        std::string name;
        for (const char* ext : {"ppm", "pgm"}) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "-%03d.%s", job.index, ext);
            if (fs::exists(job.prefix + suffix))
                name = job.prefix + suffix;
        }
        const Picture theirs = ReadPNM(ReadFile(name));
        ASSERT_EQ(theirs.Width, li.width);

        auto& doc = docs[li.file];
        if (!doc) {
            doc = std::make_unique<TPDFDocument>();
            ASSERT_EQ(doc->LoadFromBytes(ReadFile(kCorpus / "pdf" / li.file), u""), 0);
        }
        auto* stream = PDFCast<TPDFStream>(doc->LookupObject(std::atoi(li.object.c_str()), 0));
        ASSERT_NE(stream, nullptr);
        const Picture ours = DecodeImage(stream);
        ASSERT_EQ(ours.Width, theirs.Width);
        ASSERT_EQ(ours.Height, theirs.Height);
        double total = 0;
        int worst = 0;
        for (size_t i = 0; i < ours.RGB.size(); ++i) {
            const int d = std::abs(int(ours.RGB[i]) - int(theirs.RGB[i]));
            total += d;
            worst = std::max(worst, d);
        }
        EXPECT_LE(total / double(ours.RGB.size()), 1.0);
        EXPECT_LE(worst, 8);
    }
    fs::remove_all(work);
}

}  // namespace
