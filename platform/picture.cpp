/*
 * Keeps a process-wide table of picture classes keyed by file extension, and lets TPicture load a
 * file through it. Every access to the table takes one mutex. Extensions are stored and looked up
 * in a normal form (leading dot removed, ASCII capitals lowered). Find walks the vector from the
 * end, so the latest registration of an extension wins. LoadFromFile picks the class by the file's
 * extension, makes a fresh instance, loads into it and only then replaces the picture held.
 */
#include "platform/picture.h"

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/sysutils.h"

#include <mutex>
#include <vector>

namespace plat {

namespace {

struct FileFormat {
    WideString extension;  // lower case, no dot
    WideString description;
    TGraphicClass graphicClass;
};

// Function-local statics, so the lock and table exist on first use, whatever order other files'
// static registrations run in.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

// Newest registration last; lookups search from the end.
std::vector<FileFormat>& Registry()
{
    static std::vector<FileFormat> formats;
    return formats;
}

WideString NormalExtension(const WideString& extension)
{
    // Strips one leading dot and lowers only A to Z: ".PNG" and "png" both become "png".
    WideString e = (!extension.empty() && extension[0] == u'.') ? extension.substr(1) : extension;
    for (auto& c : e)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return e;
}

// Callers hold RegistryLock. The pointer returned points into the vector and stays valid only
// until the table next changes.
const FileFormat* Find(const WideString& extension)
{
    const WideString e = NormalExtension(extension);
    const auto& formats = Registry();
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (it->extension == e) return &*it;
    return nullptr;
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::LoadFromFile(const WideString& fileName)
{
    const WideString ext = ExtractFileExt(fileName);
    TGraphicClass graphicClass = GraphicClassOf(ext);
    if (graphicClass == nullptr)
        throw EInvalidGraphic("Unknown picture file extension (" + WideToUtf8(ext) + ")");
    std::unique_ptr<TGraphic> graphic = graphicClass();
    graphic->LoadFromFile(fileName);
    // The new object replaces FGraphic only after its LoadFromFile has returned, so an exception
    // leaves the old picture in place.
    FGraphic = std::move(graphic);
}

void TPicture::RegisterFileFormat(const WideString& extension, const WideString& description,
                                  TGraphicClass graphicClass)
{
    // A null class is never stored, so a nullptr from GraphicClassOf always means no registration.
    if (graphicClass == nullptr) return;
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().push_back({NormalExtension(extension), description, graphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto& formats = Registry();
    std::erase_if(formats, [graphicClass](const FileFormat& f) { return f.graphicClass == graphicClass; });
}

TGraphicClass TPicture::GraphicClassOf(const WideString& extension)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    const FileFormat* f = Find(extension);
    return f ? f->graphicClass : nullptr;
}

WideString TPicture::DescriptionOf(const WideString& extension)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    const FileFormat* f = Find(extension);
    return f ? f->description : WideString();
}

}  // namespace plat
