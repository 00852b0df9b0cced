#include "pdf/core/document.h"

#include "pdf/core/font.h"
#include "pdf/core/limits.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/rebuild.h"
#include "pdf/core/structure.h"
#include "pdf/core/types.h"
#include "pdf/core/xmp.h"
#include "pdf/core/xref.h"
#include "pdf/images/image.h"
#include "pdf/images/image_decode_ahead.h"
#include "platform/memory_advice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace pdf {

namespace {

// Object streams inside object streams, or a /Length pointing at another stream whose /Length
// points further: real files nest one level; this bounds what a damaged file can make us do.
constexpr int kMaxLoadDepth = 32;

// How far past its start the last object of an object stream is read: its text runs to the end
// of the data, which a stream that inflates without end would otherwise decode whole. Objects in
// object streams are never streams, so their text stays far below this.
constexpr int64_t LastObjectSpan = int64_t(16) << 20;
// How far an object of an object stream is read first; one still open there is read again with
// sixteen times the room, up to LastObjectSpan.
constexpr int64_t FirstObjectReach = int64_t(64) << 10;
// How far into an object stream's data its header may reach and its objects may start. Writers
// keep object streams to a few megabytes; a /First or a start beyond this is damage, and
// following it would inflate a stream without end to find nothing.
constexpr int64_t ObjectStreamDataLimit = int64_t(64) << 20;

constexpr int64_t kMaxFileSize = std::numeric_limits<int32_t>::max();

// Entries whose headers are checked when a document opens: all of a small file, an even sample
// of a large one (a table numbered off by one is wrong from some point to its end).
constexpr size_t kHeaderChecks = 1024;

// Room the index keeps for objects made in memory.
constexpr size_t kIndexRoom = 64;

inline bool IsObjSpace(char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

inline bool IsStreamSpace(char c) { return c == 0 || c == 9 || c == 12 || c == 32; }

inline bool IsNumberByte(char c) { return (c >= '0' && c <= '9') || c == '.'; }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one number token from the front of text (from index p): leading bytes that cannot start
// a number are dropped (never the last byte), then the run of digits and points, never including
// the last byte of the text.
int32_t TakeNumberToken(std::string_view text, size_t& p)
{
    const size_t n = text.size();
    while (p < n && !IsNumberByte(text[p]) && n - p > 1)
        ++p;
    if (n - p <= 1)
        return 0;
    size_t q = p;
    while (q < n - 1 && IsNumberByte(text[q]))
        ++q;
    const int32_t value = ByteStrToIntDef(text.substr(p, q - p), 0);
    p = q;
    return value;
}

// Reads the header "number generation obj" from the front of an object's text. Returns the
// position of the body (after the keyword and the white space that follows it), or npos when
// the keyword is not "obj".
size_t ReadObjectHeader(std::string_view view, int32_t& number, int32_t& generation)
{
    size_t p = 0;
    number = TakeNumberToken(view, p);
    generation = TakeNumberToken(view, p);
    while (p < view.size() && IsObjSpace(view[p]) && view.size() - p > 1)
        ++p;
    const std::string_view rest = view.substr(p);
    std::string_view keyword;
    if (rest.size() > 1) {
        if (rest.starts_with("obj(") || rest.starts_with("obj<<") || rest.starts_with("obj[") ||
            rest.starts_with("obj/")) {
            keyword = rest.substr(0, 3);
        } else {
            size_t k = 0;
            while (k < rest.size() && !IsObjSpace(rest[k]))
                ++k;
            if (k < rest.size())
                keyword = rest.substr(0, k);
        }
    }
    if (keyword != "obj")
        return std::string_view::npos;
    size_t k = p + keyword.size();
    while (k < view.size() && IsObjSpace(view[k]))
        ++k;
    return k;
}

// The usual header, "12 0 obj" right at the start of the text with the given number, read
// without the general rules above; false means "not this simple", not "wrong".
bool PlainHeaderOf(std::string_view t, int32_t number)
{
    const size_t n = t.size();
    size_t i = 0;
    int64_t value = 0;
    while (i < n && i < 10 && IsDigit(t[i]))
        value = value * 10 + (t[i++] - '0');
    if (i == 0 || value != number || i >= n || !IsObjSpace(t[i]))
        return false;
    while (i < n && IsObjSpace(t[i]))
        ++i;
    const size_t g = i;
    while (i < n && IsDigit(t[i]))
        ++i;
    if (i == g || i >= n || !IsObjSpace(t[i]))
        return false;
    while (i < n && IsObjSpace(t[i]))
        ++i;
    if (n - i < 4 || t.compare(i, 3, "obj") != 0)
        return false;
    const char after = t[i + 3];
    return IsObjSpace(after) || after == '(' || after == '<' || after == '[' || after == '/';
}

// Whether a parse that ended at consumed may have been cut short by the end of the text: the
// object runs to the end, a dictionary or array is still open when only white space follows,
// or a dictionary is followed by "stream" whose "endstream" the text does not hold.
bool MayRunFurther(std::string_view body, size_t consumed, const TPDFObject* parsed)
{
    if (consumed >= body.size())
        return true;
    size_t i = consumed;
    while (i < body.size() && IsObjSpace(body[i]))
        ++i;
    const bool isDict = PDFCast<TPDFDictionary>(parsed) != nullptr;
    if (i < body.size())
        return isDict && body.compare(i, 6, "stream") == 0 && body.find("endstream", i + 6) == std::string_view::npos;
    if (isDict)
        return consumed < 2 || body.compare(consumed - 2, 2, ">>") != 0;
    if (PDFCast<TPDFArray>(parsed))
        return body[consumed - 1] != ']';
    return false;
}

// The items of an object stream's header, as the elements of the array "[ text ]" read: each
// number as the integer nearest it (as DirectInteger takes it), anything else as NotAnInteger.
void ReadObjectStreamHeader(std::string_view text, std::vector<int64_t>& items)
{
    items.clear();
    const auto integer = [](double v) {
        const double r = std::nearbyint(v);
        return r > -9.2e18 && r < 9.2e18 ? static_cast<int64_t>(r) : TPDFObjectStream::NotAnInteger;
    };
    // A header of numbers alone, as written, costs no objects.
    if (TPDFStructure::ParseNumberList(text, [&](double v) { items.push_back(integer(v)); }))
        return;
    TPDFStructure scratch;
    auto* array = PDFCast<TPDFArray>(scratch.ParseObject("[ " + plat::ByteString(text) + " ]"));
    for (int32_t i = 0; array && i < array->GetCount(); ++i) {
        int64_t value = 0;
        items.push_back(DirectInteger(array->GetItem(i), value) ? value : TPDFObjectStream::NotAnInteger);
    }
}

}  // namespace

// ---- TPDFIndObj -------------------------------------------------------------------------------

TPDFObject* TPDFIndObj::GetObject()
{
    if (!Loaded) {
        if (Document->FLoadDepth >= kMaxLoadDepth)
            return nullptr;  // too deep; a later top-level access loads it
        ++Document->FLoadDepth;
        try {
            Load();
        } catch (...) {
            --Document->FLoadDepth;
            throw;
        }
        --Document->FLoadDepth;
    }
    if (!Decrypted)
        Decrypt();
    return ParsedObject;
}

plat::ByteString TPDFIndObj::GetText() { return Document->GetObjectText(*this); }

void TPDFIndObj::Load()
{
    // Marked first: a reference back to this object while it loads finds nothing.
    Loaded = 1;
    // The text GetText gives: a plain object's is read in place from the file's bytes (a stream
    // shares its data there, uncopied); one of an object stream is built (and copied from).
    plat::ByteString built;
    int64_t reach = FirstObjectReach;
    bool cut = false;
    auto text = [&]() -> std::string_view {
        if (Compressed) {
            built = Document->GetObjectText(*this, reach, &cut);
            return built;
        }
        const plat::ByteString& file = Document->FileData();
        if (Offset == 0 || Offset >= file.size())
            return {};
        return std::string_view(file).substr(Offset, TextLength);
    };
    std::string_view view = text();
    if (Compressed)
        Decrypted = 1;
    TPDFStructure& arena = *Document->Structure();

    int32_t number = 0;
    int32_t generation = 0;
    size_t bodyStart = ReadObjectHeader(view, number, generation);
    if (!Compressed && (number != ObjectNumber || bodyStart == std::string_view::npos) &&
        Document->RepointAtScannedHeader(*this)) {
        view = text();
        bodyStart = ReadObjectHeader(view, number, generation);
    }

    TPDFObject* result = nullptr;
    if (number == ObjectNumber && generation == Generation && bodyStart != std::string_view::npos) {
        std::string_view body = view.substr(bodyStart);
        int64_t consumed = 0;
        result = arena.ParseObjectAt(body, consumed);
        // An object of an object stream is read first only a little way past its start; one
        // the reach cut while still open is read again with more room.
        while (cut && MayRunFurther(body, static_cast<size_t>(consumed), result)) {
            reach *= 16;
            view = text();
            bodyStart = ReadObjectHeader(view, number, generation);
            if (bodyStart == std::string_view::npos)
                break;
            body = view.substr(bodyStart);
            result = arena.ParseObjectAt(body, consumed);
            }
        if (auto* dict = PDFCast<TPDFDictionary>(result)) {
            size_t start = 0;
            size_t length = 0;
            if (FindStreamData(body, start, length, static_cast<size_t>(consumed), dict)) {
                // The stream's dictionary takes the parsed entries (shared, not copied;
                // releasing its own empty dictionary instead would scan the whole arena).
                TPDFStream* stream = arena.NewStream(plat::ByteString(), false);
                stream->Dict()->CopyFrom(dict);
                if (Compressed)
                    stream->SetRawData(plat::ByteString(body.substr(start, length)));
                else
                    stream->SetSharedRawData(body.substr(start, length));
                result = stream;
            }
        }
    }
    if (!result)
        result = arena.NewNull();
    result->SetIndirect(number, generation);
    ParsedObject = result;
}

bool TPDFIndObj::FindStreamData(std::string_view text, size_t& start, size_t& length)
{
    int64_t consumed = 0;
    TPDFStructure scratch;
    auto* dict = PDFCast<TPDFDictionary>(scratch.ParseObjectAt(text, consumed));
    if (!dict)
        return false;
    return FindStreamData(text, start, length, static_cast<size_t>(consumed), dict);
}

// The data starts after "stream" and one line end. Its end comes from /Length when that ends
// inside the text (grown up to "endstream" when /Length is short); when /Length is missing from
// the text, from the last "endstream" of the text, before its line end.
bool TPDFIndObj::FindStreamData(std::string_view t, size_t& start, size_t& length, size_t dictEnd,
                                TPDFDictionary* dict)
{
    if (t.find("stream") == std::string_view::npos)
        return false;
    size_t p = dictEnd;
    if (p > t.size() || t.size() - p < 13)
        return false;
    const size_t kw = t.find("stream", p);
    if (kw == std::string_view::npos)
        return false;
    size_t s = kw + 6;
    while (s < t.size() && IsStreamSpace(t[s]))
        ++s;
    if (s >= t.size())
        return false;
    if (t[s] == '\r') {
        ++s;
        if (s < t.size() && t[s] == '\n')
            ++s;
    } else if (t[s] == '\n') {
        ++s;
    } else {
        return false;
    }
    start = s;

    TPDFObject* lengthObj = dict->GetValue("Length", false);
    if (auto* ref = PDFCast<TPDFIndRef>(lengthObj)) {
        TPDFIndObj* entry = Document->FindObject(ref->ObjectRef());
        lengthObj = entry && entry != this ? entry->GetObject() : nullptr;
    }
    int64_t declared = 0;
    if (!DirectInteger(lengthObj, declared))
        return false;

    // The end of the data before a line end that precedes "endstream" at q.
    auto endBeforeEOL = [&](size_t q) {
        if (q > start && t[q - 1] == '\n')
            --q;
        if (q > start && t[q - 1] == '\r')
            --q;
        return q;
    };

    const auto textSize = static_cast<int64_t>(t.size());
    if (declared < 0 || declared > textSize - static_cast<int64_t>(start)) {
        // /Length runs past the object's text: the data ends at the last "endstream".
        const size_t q = t.rfind("endstream");
        if (q == std::string_view::npos || q < start)
            return false;
        length = endBeforeEOL(q) - start;
        return true;
    }

    size_t e = start + static_cast<size_t>(declared);
    while (e < t.size() && IsStreamSpace(t[e]))
        ++e;
    if (e < t.size() && t[e] == 'n' && e > 0)
        --e;
    if (e < t.size() && t[e] == '\r')
        ++e;
    if (e < t.size() && t[e] == '\n')
        ++e;
    const size_t m = t.find("endstream", e);
    if (m == e) {
        length = static_cast<size_t>(declared);
        return true;
    }
    if (m != std::string_view::npos) {
        // /Length is short: the data grows up to "endstream".
        length = static_cast<size_t>(declared) + (m - e);
        return true;
    }
    // "endstream" begins up to 11 bytes before the declared end: /Length is too long, and the
    // data ends before the line end that precedes "endstream".
    for (size_t back = 1; back <= 11 && back <= e; ++back) {
        const size_t q = e - back;
        if (t.compare(q, 9, "endstream") == 0) {
            const size_t end = endBeforeEOL(q);
            if (end < start)
                return false;
            length = end - start;
            return true;
        }
    }
    return false;
}

void TPDFIndObj::Decrypt()
{
    if (!ParsedObject || Decrypted || !Document->CanDecrypt())
        return;
    Decrypted = 1;
    // Cross-reference streams are stored in clear text in encrypted files too. One without /W is
    // not a cross-reference stream whatever its /Type says (an object stream typed /XRef).
    if (auto* stream = PDFCast<TPDFStream>(ParsedObject);
        stream && stream->Dict()->GetType() == "XRef" && stream->Dict()->IndexOfKey("W") >= 0)
        return;
    const plat::ByteString key = Document->GetObjectKey(ObjectNumber, Generation);
    if (!key.empty())
        Document->DecryptData(key, ParsedObject);
}

// Object headers a raw scan found, for repointing single entries.
struct TPDFDocument::TScannedHeaders {
    std::vector<int64_t> Positions;  // file order
    std::vector<int32_t> Generations;
    std::unordered_map<int32_t, size_t> LastOf;  // number -> its last header
};

// ---- Construction and reset -------------------------------------------------------------------

TPDFDocument::TPDFDocument()
{
    InitFields();
    Reset();
}

TPDFDocument::~TPDFDocument()
{
    // Workers decoding ahead read bytes the arena's streams share: they stop before it goes.
    FDecodeAhead.reset();
    // The page tree and the object-stream caches point into the arena: they go first.
    FPageTree.reset();
    FObjectStreams.clear();
    FObjectIndex.clear();
    FEntryBlocks.clear();
    FStructure.reset();
}

void TPDFDocument::InitFields()
{
    FStructure = std::make_unique<TPDFStructure>();
    FStructure->OnLookup = [this](const TPDFIndRef*, int32_t number, int32_t generation, TPDFObject*& result) {
        result = LookupObject(number, generation);
    };
    FSeenNumbers = std::make_unique<TZRLSortedUniqueIntegerList>();
    FXRefEntries.clear();
    FLinearized = false;
    FRebuilt = false;
}

void TPDFDocument::Reset()
{
    FPageTree.reset();
    FFonts.clear();
    FDecodeAhead.reset();
    FFoundImages.clear();
    FObjectStreams.clear();
    FStructure->Reset();
    FRetiredFileData.clear();
    // The arena finds a shared name by scanning its objects from the oldest: made first, the
    // names that loading and page selection use are found at once however large the document.
    for (const char* name : {"Length", "Filter", "Type", "FlateDecode", "Page", "iKTW", "Resources", "MediaBox",
                             "CropBox", "Parent", "Contents", "Font"})
        FStructure->NewCommonName(name);
    FTrailer = FStructure->NewDictionary();
    FObjectIndex.clear();
    FEntryBlocks.clear();
    FEntryBlockSize = FEntryBlockUsed = 0;
    FNumberIndexNumbers.clear();
    FNumberIndexSlots.clear();
    FFileData.clear();
    FFileData.shrink_to_fit();
    FScannedHeaders.reset();
    InstallPageTree(nullptr, false);
    FOpensWithoutPassword = false;
    ClearSecurityState();
}

void TPDFDocument::InstallPageTree(TPDFDictionary* root, bool withAllServices)
{
    FPageTree = std::make_unique<TPDFPageTree>(root);
    FPageTree->PageNumberOfObject = [this](TPDFObject* page) { return PageNumberOfObject(page); };
    FPageTree->RegisterNewObject = [this](TPDFObject* object, int32_t& number, int32_t& generation) {
        RegisterNewObject(object, number, generation);
    };
    if (withAllServices) {
        FPageTree->LoadObjectDeep = [this](int32_t number) { LoadObjectDeep(number); };
        FPageTree->RemoveObject = [this](int32_t number, int32_t generation) { RemoveObject(number, generation); };
    }
    // Every page is an object of its own: no more pages than objects.
    FPageTree->SetMaxPageCount(ObjectCount());
}

// ---- Loading ----------------------------------------------------------------------------------

TPDFLoadResult TPDFDocument::LoadFromStream(plat::TStream& stream, const plat::WideString& password)
{
    plat::ByteString data;
    try {
        const int64_t size = stream.Size();
        if (size < 0 || size > kMaxFileSize) {
            Reset();
            return lrNotPDF;
        }
        plat::ReserveLarge(data, static_cast<size_t>(size));
        data.resize(static_cast<size_t>(size));
        int64_t got = 0;
        while (got < size) {
            const int64_t n = stream.Read(data.data() + got, size - got);
            if (n <= 0)
                break;
            got += n;
        }
        data.resize(static_cast<size_t>(got));
    } catch (...) {
        Reset();
        return lrNotPDF;
    }
    return LoadFromBytes(std::move(data), password);
}

TPDFLoadResult TPDFDocument::LoadFromBytes(plat::ByteString data, const plat::WideString& password)
{
    TPDFLoadResult r = lrNotPDF;
    try {
        if (static_cast<int64_t>(data.size()) > kMaxFileSize) {
            Reset();
            return lrNotPDF;
        }
        FFileSize = static_cast<int32_t>(data.size());
        // Streams loaded from the earlier file share its bytes: they stay until the arena goes.
        if (!FFileData.empty())
            FRetiredFileData.push_back(std::move(FFileData));
        FFileData = std::move(data);
        FSeenNumbers->Clear();
        FSectionPositions.clear();
        FXRefEntries.clear();
        r = Open(password);
        const size_t header = std::string_view(FFileData).find("%PDF-");
        if (r == lrNotPDF && header != std::string_view::npos && header > 0) {
            // Bytes before the header (a mail or transfer wrapper): once more without them, and
            // with nothing of the first attempt left that could cut object texts short.
            plat::ByteString rest = FFileData.substr(header);
            Reset();
            FSeenNumbers->Clear();
            FSectionPositions.clear();
            FXRefEntries.clear();
            FFileData = std::move(rest);
            r = Open(password);
        }
    } catch (...) {
        r = lrNotPDF;
    }
    // The index holds what the entries gave.
    FXRefEntries.clear();
    FXRefEntries.shrink_to_fit();
    if (r != lrOpened)
        Reset();
    return r;
}

TPDFLoadResult TPDFDocument::Open(const plat::WideString& password)
{
    if (!CheckHeader())
        return lrNotPDF;
    LoadXRef();
    if (!FTrailer) {
        // Neither the cross-reference data nor the raw scan gave a trailer: an empty one, so
        // that the catalog can still be found among the objects below.
        FTrailer = FStructure->NewDictionary();
    }

    TPDFObject* encrypt = FTrailer->GetValue("Encrypt", false);
    if (PDFCast<TPDFDictionary>(encrypt) || PDFCast<TPDFIndRef>(encrypt)) {
        SetPassword(plat::WideString());
        FOpensWithoutPassword = FUserAuthenticated;
        SetPassword(password);
        if (!FUserAuthenticated && !FOwnerAuthenticated)
            return lrWrongPassword;
    }

    // Cross-reference data that reads without error but leads nowhere (entries garbled, a
    // broken Prev chain that hides the catalog): the raw scan gets its chance too.
    TPDFDictionary* pages = FindPages();
    if (!pages && !FRebuilt) {
        RebuildFromRawScan();
        pages = FindPages();
    }
    if (!pages)
        pages = UseScannedCatalog();
    if (!pages)
        return lrNotPDF;
    InstallPageTree(pages, true);
    FPageTree->SelectPage(1);

    DetectLinearized();
    return lrOpened;
}

TPDFDictionary* TPDFDocument::UseScannedCatalog()
{
    const int32_t count = ObjectCount();
    for (int32_t slot = 0; slot < count; ++slot) {
        TPDFIndObj* entry = FObjectIndex[static_cast<size_t>(slot)];
        // Only the definition that the object's number leads to can become the Root.
        if (FindObject(entry->ObjectNumber) != entry)
            continue;
        if (!entry->Compressed) {
            if (entry->Offset >= FFileData.size())
                continue;
            if (std::string_view(FFileData).substr(entry->Offset, entry->TextLength).find("/Catalog") ==
                std::string_view::npos)
                continue;  // not parsed unless it can be a catalog
        }
        auto* catalog = PDFCast<TPDFDictionary>(entry->GetObject());
        if (!catalog || catalog->GetType() != "Catalog")
            continue;
        if (auto* pages = PDFCast<TPDFDictionary>(catalog->GetValue("Pages", true))) {
            FTrailer->SetValue("Root", FStructure->NewIndRef(entry->ObjectNumber, entry->Generation));
            return pages;
        }
    }
    return nullptr;
}

void TPDFDocument::DetectLinearized()
{
    FLinearized = false;
    const std::string_view window = std::string_view(FFileData).substr(0, 1024);
    if (window.find("/Linearized") == std::string_view::npos)
        return;
    const size_t obj = window.find(" obj");
    if (obj == std::string_view::npos)
        return;
    // Backwards from " obj": the generation's digits, one separator byte, the number's digits.
    size_t k = obj;
    while (k > 0 && IsDigit(window[k - 1]))
        --k;
    if (k == obj || k < 2)
        return;
    const size_t numberEnd = k - 1;  // one separator byte
    size_t b = numberEnd;
    while (b > 0 && IsDigit(window[b - 1]))
        --b;
    if (b == numberEnd)
        return;
    const int32_t number = ByteStrToIntDef(window.substr(b, numberEnd - b), -1);
    TPDFIndObj* entry = number >= 0 ? FindObject(number) : nullptr;
    if (!entry)
        return;
    auto* dict = PDFCast<TPDFDictionary>(entry->GetObject());
    if (dict && dict->IndexOfKey("Linearized") >= 0) {
        FLinearized = true;
        dict->Clear();
    }
}

bool TPDFDocument::CheckHeader()
{
    const std::string_view window = std::string_view(FFileData).substr(0, 1024);
    auto versionAt = [&](std::string_view after, plat::ByteString& version) {
        size_t k = 0;
        while (k < after.size() && IsNumberByte(after[k]))
            ++k;
        const std::string_view v = after.substr(0, k);
        if (std::count(v.begin(), v.end(), '.') > 1)
            return false;
        version.assign(v);
        return true;
    };
    plat::ByteString version;
    const size_t pdf = window.find("%PDF-");
    if (pdf != std::string_view::npos) {
        if (!versionAt(std::string_view(FFileData).substr(pdf + 5, 10), version))
            return false;
        FHeaderVersion = version;
        return true;
    }
    const size_t ps = window.find("%!PS-Adobe-");
    if (ps != std::string_view::npos) {
        const std::string_view after = std::string_view(FFileData).substr(ps + 11, 20);
        const size_t p = after.find("PDF-");
        if (p != std::string_view::npos &&
            versionAt(std::string_view(FFileData).substr(ps + 11 + p + 4, 10), version)) {
            FHeaderVersion = version;
            return true;
        }
    }
    return false;
}

bool TPDFDocument::LoadXRef()
{
    FTrailer = nullptr;
    FRebuilt = false;
    FScannedHeaders.reset();
    FXRefEntries.clear();
    FXRefEntries.reserve(1000);

    TPDFXRefReader reader(FFileData);
    reader.OnEntry = [this](int32_t number, int32_t value, char type, int64_t field) {
        OnXRefEntry(number, value, type, field);
    };
    reader.OnTrailer = [this](const plat::ByteString& text) { OnXRefTrailer(text); };
    reader.OnSection = [this](int64_t position) { OnXRefSection(position); };
    const auto start = static_cast<int32_t>(static_cast<uint32_t>(reader.FindStartXRef()));
    bool ok = reader.ReadSectionAt(start);

    // A table whose subsection header starts one too high ("1 5" for objects 0..4).
    if (!FXRefEntries.empty() && FXRefEntries.front().ObjectNumber == 2 && FTrailer) {
        int64_t size = 0;
        const int64_t offset = FXRefEntries.front().Offset;
        if (DirectInteger(FTrailer->GetValue("Size", false), size) &&
            size == static_cast<int64_t>(FXRefEntries.size()) + 1 && offset >= 0 &&
            std::string_view(FFileData).substr(std::min<size_t>(static_cast<size_t>(offset), FFileData.size()), 7) == "1 0 obj") {
            for (TPDFXRefEntry& entry : FXRefEntries)
                --entry.ObjectNumber;
        }
    }
    BuildObjectIndex();

    if (!ok) {
        RebuildFromRawScan();
        ok = true;
    } else if (!EntriesNotAtTheirHeaders(kHeaderChecks).empty()) {
        RepairFromRawScan();
    }
    return ok;
}

std::vector<int32_t> TPDFDocument::EntriesNotAtTheirHeaders(size_t checks) const
{
    // Each check reads a few bytes at an offset, in memory nothing else has touched yet: hence
    // the even sample of a large table. The generation is not compared: a header whose number
    // agrees is at the right place even when the table's generation is stale (that entry then
    // loads as null).
    std::vector<int32_t> wrong;
    const std::string_view data(FFileData);
    const size_t count = FXRefEntries.size();
    const size_t step = checks > 0 && count > checks ? count / checks : 1;
    size_t i = 0;
    while (i < count) {
        while (i < count && (FXRefEntries[i].Compressed || !FXRefEntries[i].InUse))
            ++i;
        if (i == count)
            break;
        const TPDFXRefEntry& entry = FXRefEntries[i];
        i += step;
        if (entry.Offset <= 0 || entry.Offset >= static_cast<int64_t>(data.size())) {
            wrong.push_back(entry.ObjectNumber);
            continue;
        }
        const std::string_view head = data.substr(static_cast<size_t>(entry.Offset), 64);
        if (PlainHeaderOf(head, entry.ObjectNumber))
            continue;
        int32_t number = 0;
        int32_t generation = 0;
        if (ReadObjectHeader(head, number, generation) == std::string_view::npos || number != entry.ObjectNumber)
            wrong.push_back(entry.ObjectNumber);
    }
    return wrong;
}

bool TPDFDocument::RepointAtScannedHeader(TPDFIndObj& entry)
{
    // Tables the raw scan made or repaired have no better place to offer.
    if (FRebuilt)
        return false;
    if (!FScannedHeaders) {
        FScannedHeaders = std::make_unique<TScannedHeaders>();
        TZRLRawAnalyser scan;
        scan.Analyse(FFileData);
        for (int32_t i = 0; i < scan.ObjectCount(); ++i) {
            FScannedHeaders->LastOf[scan.GetObjectNumber(i)] = FScannedHeaders->Positions.size();
            FScannedHeaders->Positions.push_back(scan.GetPosition(i));
            FScannedHeaders->Generations.push_back(scan.GetGeneration(i));
        }
    }
    const TScannedHeaders& headers = *FScannedHeaders;
    const auto it = headers.LastOf.find(entry.ObjectNumber);
    if (it == headers.LastOf.end())
        return false;
    const size_t k = it->second;
    const int64_t position = headers.Positions[k];
    // The text runs to the next header the scan found.
    const int64_t end = k + 1 < headers.Positions.size() ? headers.Positions[k + 1]
                                                         : static_cast<int64_t>(FFileData.size());
    if (position == entry.Offset || position > end || end > static_cast<int64_t>(FFileData.size()))
        return false;
    entry.Offset = static_cast<uint32_t>(position);
    entry.TextLength = static_cast<uint32_t>(end - position);
    entry.Generation = headers.Generations[k];
    return true;
}

void TPDFDocument::RebuildFromRawScan()
{
    TZRLRawAnalyser scan;
    scan.Analyse(FFileData);
    // Positions from cross-reference data that could not be used must not cut object texts.
    FSectionPositions.clear();
    // Compressed entries stay for the numbers the scan does not find: they name an object stream
    // and an index, not an offset, and the stream's own header confirms them when they load.
    std::vector<TPDFXRefEntry> compressed;
    for (const TPDFXRefEntry& e : FXRefEntries) {
        if (e.Compressed)
            compressed.push_back(e);
    }
    FXRefEntries.clear();
    FXRefEntries.reserve(static_cast<size_t>(scan.ObjectCount()) + compressed.size());
    std::unordered_set<int32_t> found;
    for (int32_t i = 0; i < scan.ObjectCount(); ++i) {
        TPDFXRefEntry entry;
        entry.ObjectNumber = scan.GetObjectNumber(i);
        entry.Generation = scan.GetGeneration(i);
        entry.Offset = scan.GetPosition(i);
        entry.InUse = 1;
        FXRefEntries.push_back(entry);
        found.insert(entry.ObjectNumber);
    }
    for (const TPDFXRefEntry& e : compressed) {
        if (!found.count(e.ObjectNumber))
            FXRefEntries.push_back(e);
    }
    if (!scan.TrailerText().empty()) {
        if (auto* dict = PDFCast<TPDFDictionary>(FStructure->ParseObject(scan.TrailerText())))
            FTrailer = dict;
    }
    FRebuilt = true;
    BuildObjectIndex();
}

void TPDFDocument::RepairFromRawScan()
{
    // The cross-reference data was read, but entries point at other objects' headers (a table
    // numbered off by one) or at none. Entries that agree with their headers, compressed entries
    // and the trailer stay as read; the scan supplies every other number, wherever its header
    // is, including numbers the table lost.
    const std::vector<int32_t> wrong = EntriesNotAtTheirHeaders(0);
    TZRLRawAnalyser scan;
    scan.Analyse(FFileData);
    const std::unordered_set<int32_t> bad(wrong.begin(), wrong.end());
    std::vector<TPDFXRefEntry> entries;
    entries.reserve(FXRefEntries.size() + static_cast<size_t>(scan.ObjectCount()));
    std::unordered_set<int32_t> kept;
    for (const TPDFXRefEntry& e : FXRefEntries) {
        if (e.InUse && !bad.count(e.ObjectNumber)) {
            entries.push_back(e);
            kept.insert(e.ObjectNumber);
        }
    }
    for (int32_t i = 0; i < scan.ObjectCount(); ++i) {
        const int32_t number = scan.GetObjectNumber(i);
        if (kept.count(number))
            continue;
        TPDFXRefEntry entry;
        entry.ObjectNumber = number;
        entry.Generation = scan.GetGeneration(i);
        entry.Offset = scan.GetPosition(i);
        entry.InUse = 1;
        entries.push_back(entry);
    }
    FXRefEntries = std::move(entries);
    // A section position is the start value as written, which the reader tolerates being a few
    // bytes off: it must not cut the texts of the objects the scan found.
    FSectionPositions.clear();
    if (!FTrailer && !scan.TrailerText().empty())
        FTrailer = PDFCast<TPDFDictionary>(FStructure->ParseObject(scan.TrailerText()));
    FRebuilt = true;
    BuildObjectIndex();
}

void TPDFDocument::OnXRefEntry(int32_t number, int32_t value, char type, int64_t field)
{
    if (type != 'n' && type != 'c')
        return;
    if (!FSeenNumbers->AddNew(static_cast<uint32_t>(number)))
        return;
    TPDFXRefEntry entry;
    entry.ObjectNumber = number;
    entry.InUse = 1;
    if (type == 'n') {
        entry.Generation = value;
        entry.Offset = field;
    } else {
        entry.Compressed = 1;
        entry.StreamNumber = static_cast<int32_t>(static_cast<uint32_t>(field));
        entry.StreamIndex = value;
    }
    FXRefEntries.push_back(entry);
}

void TPDFDocument::OnXRefTrailer(const plat::ByteString& text)
{
    if (FTrailer)
        return;
    auto* dict = PDFCast<TPDFDictionary>(FStructure->ParseObject(text));
    if (!dict)
        return;
    FTrailer = dict;
    for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"})
        FTrailer->DeleteKey(key);
}

void TPDFDocument::OnXRefSection(int64_t position)
{
    if (position >= 0) {
        FSectionPositions.push_back(position);
        return;
    }
    for (int64_t& p : FSectionPositions) {
        if (p == -position)
            p = 0;
    }
}

// ---- Object index -----------------------------------------------------------------------------

void TPDFDocument::BuildObjectIndex()
{
    // Every section position and every entry offset, sorted: an object's text runs to the next
    // object or the next cross-reference section, whichever comes first. Positions are taken to
    // 32 bits; one that is negative or does not fit counts as 0.
    struct Item {
        uint32_t Key;
        int32_t Entry;  // -1 for a section
    };
    auto key32 = [](int64_t v) -> uint32_t {
        const auto low = static_cast<int32_t>(static_cast<uint32_t>(v));
        return low < 0 ? 0 : static_cast<uint32_t>(low);
    };
    std::vector<Item> items;
    items.reserve(FSectionPositions.size() + FXRefEntries.size());
    for (int64_t p : FSectionPositions)
        items.push_back({key32(p), -1});
    for (size_t i = 0; i < FXRefEntries.size(); ++i) {
        if (FXRefEntries[i].InUse)
            items.push_back({key32(FXRefEntries[i].Offset), static_cast<int32_t>(i)});
    }
    const auto before = [](const Item& a, const Item& b) {
        if (a.Key != b.Key)
            return a.Key < b.Key;
        return a.Entry < b.Entry;  // sections first
    };
    // The entries of object streams have no offset: at key 0, in order already, they lead.
    const auto rest = std::stable_partition(items.begin(), items.end(), [](const Item& a) { return a.Key == 0; });
    if (!std::is_sorted(rest, items.end(), before))
        std::stable_sort(rest, items.end(), before);

    const auto fileSize = static_cast<uint32_t>(FFileData.size());
    FObjectIndex.clear();
    FEntryBlocks.clear();
    FEntryBlockSize = FEntryBlockUsed = 0;
    size_t entries = 0;
    for (const Item& item : items) {
        if (item.Entry >= 0 && FXRefEntries[static_cast<size_t>(item.Entry)].Generation >= 0)
            ++entries;
    }
    // With room for the objects made in memory once the document is open (a page's content
    // stream), so that those do not double the index.
    FObjectIndex.reserve(entries + kIndexRoom);
    size_t j = 0;
    while (j < items.size()) {
        // A run of entries claiming the same offset.
        size_t k = j;
        while (k + 1 < items.size() && items[k + 1].Key == items[j].Key)
            ++k;
        const uint32_t end = k + 1 < items.size() ? std::min(items[k + 1].Key, fileSize) : fileSize;
        // Of several entries at one offset, the one whose number the object header there names
        // gets the text; without a match, the one with the greater number.
        size_t owner = k;
        if (k > j && items[j].Key > 0 && items[j].Key < fileSize) {
            size_t q = 0;
            const int32_t headerNumber = TakeNumberToken(std::string_view(FFileData).substr(items[j].Key, 24), q);
            int32_t bestNumber = std::numeric_limits<int32_t>::min();
            for (size_t m = j; m <= k; ++m) {
                if (items[m].Entry < 0)
                    continue;
                const int32_t number = FXRefEntries[static_cast<size_t>(items[m].Entry)].ObjectNumber;
                if (number == headerNumber) {
                    owner = m;
                    break;
                }
                if (number >= bestNumber) {
                    bestNumber = number;
                    owner = m;
                }
            }
        }
        for (size_t m = j; m <= k; ++m) {
            if (items[m].Entry < 0)
                continue;
            const TPDFXRefEntry& e = FXRefEntries[static_cast<size_t>(items[m].Entry)];
            if (!e.InUse || e.Generation < 0)
                continue;
            TPDFIndObj* entry = NewEntry(entries - FObjectIndex.size());
            entry->ObjectNumber = e.ObjectNumber;
            entry->Generation = e.Generation;
            entry->Offset = items[m].Key;
            entry->TextLength = (m == owner && items[m].Key < end) ? end - items[m].Key : 0;
            entry->Compressed = e.Compressed;
            entry->StreamNumber = e.StreamNumber;
            entry->StreamIndex = e.StreamIndex;
            FObjectIndex.push_back(entry);
        }
        j = k + 1;
    }
    RebuildNumberIndex();
}

TPDFIndObj* TPDFDocument::NewEntry(size_t room)
{
    if (FEntryBlockUsed == FEntryBlockSize) {
        // Objects made in memory come one at a time: they get blocks of some room.
        FEntryBlockSize = std::max<size_t>(room, 256);
        FEntryBlocks.push_back(std::make_unique<TPDFIndObj[]>(FEntryBlockSize));
        FEntryBlockUsed = 0;
    }
    TPDFIndObj* entry = &FEntryBlocks.back()[FEntryBlockUsed++];
    entry->Document = this;
    return entry;
}

void TPDFDocument::RebuildNumberIndex()
{
    // Of several entries with one number (a raw scan of an updated file), the one found is the
    // last in the file: the newest definition. Sorted by number, then by slot from the last, as
    // one 64-bit key each.
    const size_t n = FObjectIndex.size();
    std::vector<uint64_t> keys(n);
    for (size_t i = 0; i < n; ++i) {
        const auto number = static_cast<uint32_t>(FObjectIndex[i]->ObjectNumber) ^ 0x80000000u;
        keys[i] = (static_cast<uint64_t>(number) << 32) | (0xFFFFFFFFu - static_cast<uint32_t>(i));
    }
    // The slots run in file order, and the numbers mostly with them (the objects of an object
    // stream come in number order): a few sorted runs are merged rather than sorted again.
    std::vector<size_t> runs = {0};
    for (size_t i = 1; i < n && runs.size() <= 16; ++i) {
        if (keys[i] < keys[i - 1])
            runs.push_back(i);
    }
    if (runs.size() > 16) {
        std::sort(keys.begin(), keys.end());
    } else {
        for (size_t r = 1; r < runs.size(); ++r)
            std::inplace_merge(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(runs[r]),
                               r + 1 < runs.size() ? keys.begin() + static_cast<ptrdiff_t>(runs[r + 1]) : keys.end());
    }
    FNumberIndexNumbers.reserve(n + kIndexRoom);
    FNumberIndexSlots.reserve(n + kIndexRoom);
    FNumberIndexNumbers.resize(n);
    FNumberIndexSlots.resize(n);
    for (size_t i = 0; i < n; ++i) {
        FNumberIndexNumbers[i] = static_cast<int32_t>(static_cast<uint32_t>(keys[i] >> 32) ^ 0x80000000u);
        FNumberIndexSlots[i] = static_cast<int32_t>(0xFFFFFFFFu - static_cast<uint32_t>(keys[i]));
    }
}

TPDFIndObj* TPDFDocument::FindObject(int32_t number)
{
    const auto it = std::lower_bound(FNumberIndexNumbers.begin(), FNumberIndexNumbers.end(), number);
    if (it == FNumberIndexNumbers.end() || *it != number)
        return nullptr;
    const auto pos = static_cast<size_t>(it - FNumberIndexNumbers.begin());
    return FObjectIndex[static_cast<size_t>(FNumberIndexSlots[pos])];
}

TPDFIndObj* TPDFDocument::ObjectAt(int32_t slot) const
{
    if (slot < 0 || slot >= ObjectCount())
        return nullptr;
    return FObjectIndex[static_cast<size_t>(slot)];
}

TPDFObject* TPDFDocument::LookupObject(int32_t number, int32_t /*generation*/)
{
    TPDFIndObj* entry = FindObject(number);
    return entry ? entry->GetObject() : nullptr;
}

// ---- Object texts -----------------------------------------------------------------------------

void TPDFObjectStream::Fill(int64_t upTo)
{
    const int64_t cap = std::min({upTo, DecodedStreamLimit(), FReach});
    while (!FEnded && FStream && DataStart + static_cast<int64_t>(Data.size()) < cap) {
        const int64_t have = DataStart + static_cast<int64_t>(Data.size());
        if (!FSource || FSourceNeed < cap) {
            // Opened for what is asked and some way beyond it. A predictor row longer than the
            // need is decoded only as far as the need, so reading further means opening again
            // and passing over what is held: a prefix at most a sixteenth of the new need.
            const int64_t need = std::min(FReach, std::max({cap, FSourceNeed * 16, FirstObjectReach}));
            FSource = OpenDecodedStream(*FStream, true, static_cast<size_t>(need));
            FSourceNeed = need;
            if (have > 0 && SkipBytes(*FSource, static_cast<size_t>(have)) < static_cast<size_t>(have)) {
                FSource.reset();
                FEnded = true;
                break;
            }
        }
        const auto want = static_cast<size_t>(cap - have);
        if (PullBytes(*FSource, Data, want) < want) {
            // Short of a need that covers the cap: the data has ended.
            FSource.reset();
            FEnded = true;
        }
    }
}

void TPDFObjectStream::DropBefore(int64_t at)
{
    const int64_t drop = std::min(at - DataStart, static_cast<int64_t>(Data.size()));
    if (drop <= 0)
        return;
    Data = Data.substr(static_cast<size_t>(drop));
    DataStart += drop;
}

TPDFObjectStream* TPDFDocument::GetObjectStream(TPDFStream* stream)
{
    if (auto* cached = dynamic_cast<TPDFObjectStream*>(stream->Attachment()))
        return cached;
    auto cache = std::make_unique<TPDFObjectStream>();
    TPDFDictionary* dict = stream->Dict();
    int64_t first = 0;
    int64_t n = 0;
    if (!DirectInteger(dict->GetValue("First", false), first) || first < 0 || first > INT32_MAX)
        first = 0;
    if (!DirectInteger(dict->GetValue("N", false), n) || n < 0 || n > INT32_MAX)
        n = 0;
    cache->First = static_cast<int32_t>(first);
    cache->N = static_cast<int32_t>(n);
    // The header first: the pairs of integers before /First, read a little way and further only
    // while pairs are missing and the read ended among them, not after a run of white space.
    // It is decoded by the source the objects are then read from (nothing is decoded twice),
    // which reads no further than any object could.
    const int64_t headerLimit = std::min(first, ObjectStreamDataLimit);
    int64_t headerNeed = std::min(headerLimit, FirstObjectReach);
    cache->SetSource(stream, ObjectStreamDataLimit + LastObjectSpan);
    for (;;) {
        cache->Fill(headerNeed);
        const std::string_view headerText =
            std::string_view(cache->Data).substr(0, static_cast<size_t>(headerNeed));
        ReadObjectStreamHeader(headerText, cache->Header);
        const auto items = static_cast<int64_t>(cache->Header.size());
        const bool whole = headerNeed >= headerLimit || static_cast<int64_t>(headerText.size()) < headerNeed;
        const std::string_view tail = std::string_view(headerText).substr(headerText.size() - std::min<size_t>(headerText.size(), 1024));
        const bool whiteEnd = !tail.empty() && std::all_of(tail.begin(), tail.end(), IsObjSpace);
        if (whole || items > 2 * n || (items == 2 * n && !headerText.empty() && IsObjSpace(headerText.back())) || (tail.size() == 1024 && whiteEnd))
            break;
        headerNeed = std::min(headerLimit, headerNeed * 16);
    }
    // The header bounds what any object can read: no reader goes past /First plus the furthest
    // object start plus LastObjectSpan, so a predictor whose first row is longer than that
    // decodes only the pixels covering it.
    int64_t furthest = 0;
    for (size_t i = 1; i < cache->Header.size(); i += 2) {
        const int64_t start = cache->Header[i];
        if (start != TPDFObjectStream::NotAnInteger && start > furthest)
            furthest = std::min(start, ObjectStreamDataLimit);
    }
    // The data is decoded as objects are read.
    cache->Header.shrink_to_fit();
    cache->DropBefore(first);
    cache->SetSource(stream, std::min(first + furthest, ObjectStreamDataLimit) + LastObjectSpan);
    stream->SetAttachment(cache.get());
    FObjectStreams.push_back(std::move(cache));
    return FObjectStreams.back().get();
}

plat::ByteString TPDFDocument::GetObjectText(const TPDFIndObj& entry, int64_t reach, bool* cut)
{
    if (cut)
        *cut = false;
    if (!entry.Compressed) {
        if (entry.Offset == 0 || entry.Offset >= FFileData.size())
            return {};
        return FFileData.substr(entry.Offset, entry.TextLength);
    }
    plat::ByteString text = ByteIntToStr(entry.ObjectNumber) + " " + ByteIntToStr(entry.Generation) + " obj\r";
    std::string_view body;
    bool bodyCut = false;
    if (ObjectStreamText(entry, reach, body, bodyCut)) {
        text += body;
        if (cut)
            *cut = bodyCut;
    } else {
        text += "null\rendobj";
    }
    return text;
}

bool TPDFDocument::ObjectStreamText(const TPDFIndObj& entry, int64_t reach, std::string_view& text, bool& cut)
{
    cut = false;
    TPDFIndObj* container = FindObject(entry.StreamNumber);
    if (!container || container == &entry)
        return false;
    // The entry itself says the container is an object stream; writers get its /Type wrong
    // (/XRef, or a name of their own), so what counts is that it has /First and /N.
    auto* stream = PDFCast<TPDFStream>(container->GetObject());
    if (!stream)
        return false;
    int64_t declared = 0;
    if (stream->Dict()->GetType() != "ObjStm" &&
        (!DirectInteger(stream->Dict()->GetValue("First", false), declared) || declared <= 0 ||
         !DirectInteger(stream->Dict()->GetValue("N", false), declared) || declared <= 0))
        return false;
    TPDFObjectStream* objStm = GetObjectStream(stream);
    const int64_t first = objStm->First;
    const int64_t n = objStm->N;
    const int64_t k = entry.StreamIndex;
    const std::vector<int64_t>& header = objStm->Header;
    if (first <= 0 || n <= 0 || k < 0 || k >= n || static_cast<int64_t>(header.size()) < 2 * n)
        return false;
    const int64_t number = header[static_cast<size_t>(2 * k)];
    const int64_t start = header[static_cast<size_t>(2 * k + 1)];
    if (number == TPDFObjectStream::NotAnInteger || number != entry.ObjectNumber ||
        start == TPDFObjectStream::NotAnInteger)
        return false;
    const int64_t next = k < n - 1 ? header[static_cast<size_t>(2 * k + 3)] : TPDFObjectStream::NotAnInteger;
    const bool bounded = next != TPDFObjectStream::NotAnInteger;
    // The data this object reaches: up to the next object's start, or for the last one to the
    // end of the data; either way no more than LastObjectSpan bytes past its start are read, so
    // a header that puts the next object far away does not make the stream inflate that far.
    // No object is read that starts past ObjectStreamDataLimit, which keeps the sums below far
    // from overflowing.
    if (start > ObjectStreamDataLimit || first + start > ObjectStreamDataLimit)
        return false;
    const int64_t span = std::clamp<int64_t>(reach, 1, LastObjectSpan);
    if (bounded && next >= start && start >= 0)
        objStm->Fill(first + start + std::min(next - start, span));
    else if (!bounded && start >= 0)
        objStm->Fill(first + start + span);
    else if (bounded)
        objStm->Fill(0);
    const int64_t dataSize = objStm->DataStart + static_cast<int64_t>(objStm->Data.size());
    const int64_t end = bounded ? next : dataSize;
    // Offsets from the file: kept inside the decoded data.
    const int64_t from = first + start;
    if (start < 0 || from > dataSize || end < start)
        return false;
    const int64_t count = std::min({end - start, dataSize - from, span});
    cut = count == span && span < LastObjectSpan && (!bounded || next - start > span);
    // from is at least /First, where the kept data starts.
    text = std::string_view(objStm->Data).substr(static_cast<size_t>(from - objStm->DataStart), static_cast<size_t>(count));
    return true;
}

bool TPDFDocument::MayLoadAsStream(TPDFIndObj& entry)
{
    if (entry.Loaded || FLoadDepth >= kMaxLoadDepth)
        return true;
    if (!entry.Compressed) {
        // Load reads the text in place; one without the entry's own header is looked for
        // elsewhere, which is Load's to do.
        const std::string_view file(FFileData);
        std::string_view text;
        if (entry.Offset != 0 && entry.Offset < file.size())
            text = file.substr(entry.Offset, entry.TextLength);
        int32_t number = 0;
        int32_t generation = 0;
        const size_t bodyStart = ReadObjectHeader(text, number, generation);
        if (bodyStart == std::string_view::npos || number != entry.ObjectNumber)
            return true;
        return text.find("stream", bodyStart) != std::string_view::npos;
    }
    // As Load: marked loaded while its object stream is read (a reference back to the entry
    // finds nothing), at one more level of loading. An error leaves it marked, as Load's does.
    entry.Loaded = 1;
    ++FLoadDepth;
    std::string_view text;
    bool cut = false;
    bool found = false;
    try {
        found = ObjectStreamText(entry, FirstObjectReach, text, cut);
    } catch (...) {
        --FLoadDepth;
        throw;
    }
    --FLoadDepth;
    entry.Loaded = 0;
    return found && (cut || text.find("stream") != std::string_view::npos);
}

// ---- New objects ------------------------------------------------------------------------------

TPDFIndObj* TPDFDocument::AddObject(TPDFObject* object)
{
    int64_t size = 0;
    if (!DirectInteger(FTrailer->GetValue("Size", false), size))
        FTrailer->SetValue("Size", FStructure->NewNumeric(1));
    int64_t highest = FNumberIndexNumbers.empty() ? 0 : std::max(0, FNumberIndexNumbers.back());
    if (highest >= std::numeric_limits<int32_t>::max() - 1) {
        // The file took the highest numbers: use the lowest free number instead.
        int32_t candidate = 1;
        for (int32_t used : FNumberIndexNumbers) {
            if (used == candidate)
                ++candidate;
            else if (used > candidate)
                break;
        }
        highest = candidate - 1;
    }
    const auto number = static_cast<int32_t>(highest + 1);
    TPDFIndObj* entry = NewEntry(1);
    entry->ObjectNumber = number;
    entry->Generation = 0;
    entry->ParsedObject = object;
    entry->Loaded = 1;
    entry->Decrypted = 1;
    object->SetIndirect(number, 0);
    FObjectIndex.push_back(entry);
    if (FNumberIndexNumbers.empty() || number > FNumberIndexNumbers.back()) {
        // The new number is the greatest: the sorted index only grows at its end.
        FNumberIndexNumbers.push_back(number);
        FNumberIndexSlots.push_back(static_cast<int32_t>(FObjectIndex.size() - 1));
    } else {
        RebuildNumberIndex();
    }
    const int64_t newSize = std::max<int64_t>(static_cast<int64_t>(number) + 1, FNumberIndexNumbers.back() + 1);
    if (auto* num = PDFCast<TPDFNumeric>(FTrailer->GetValue("Size", false)))
        num->SetValue(static_cast<double>(newSize));
    return entry;
}

TPDFIndRef* TPDFDocument::AddObjectRef(TPDFObject* object)
{
    TPDFIndObj* entry = AddObject(object);
    return FStructure->NewIndRef(entry->ObjectNumber, entry->Generation);
}

void TPDFDocument::RegisterNewObject(TPDFObject* object, int32_t& number, int32_t& generation)
{
    TPDFIndObj* entry = AddObject(object);
    number = entry->ObjectNumber;
    generation = entry->Generation;
}

// ---- Catalog ----------------------------------------------------------------------------------

TPDFDictionary* TPDFDocument::GetRoot()
{
    if (auto* root = PDFCast<TPDFDictionary>(FTrailer->GetValue("Root", true)))
        return root;
    TPDFDictionary* root = FStructure->NewDictionary();
    FTrailer->SetValue("Root", AddObjectRef(root));
    return root;
}

TPDFDictionary* TPDFDocument::FindPages()
{
    auto* root = PDFCast<TPDFDictionary>(FTrailer->GetValue("Root", true));
    return root ? PDFCast<TPDFDictionary>(root->GetValue("Pages", true)) : nullptr;
}

TPDFDictionary* TPDFDocument::GetPages()
{
    return PDFCast<TPDFDictionary>(GetRoot()->GetValue("Pages", true));
}

// ---- Page-tree services -----------------------------------------------------------------------

void TPDFDocument::LoadObjectDeep(int32_t number)
{
    std::unordered_set<int32_t> loaded;
    std::vector<TPDFObject*> pending;
    auto load = [&](int32_t n) {
        if (!loaded.insert(n).second)
            return;
        if (TPDFIndObj* entry = FindObject(n)) {
            if (TPDFObject* obj = entry->GetObject())
                pending.push_back(obj);
        }
    };
    load(number);
    while (!pending.empty()) {
        TPDFObject* obj = pending.back();
        pending.pop_back();
        if (auto* ref = PDFCast<TPDFIndRef>(obj)) {
            load(ref->ObjectRef());
        } else if (auto* dict = PDFCast<TPDFDictionary>(obj)) {
            for (int32_t i = 0; i < dict->GetCount(); ++i) {
                if (TPDFObject* value = dict->GetEntry(i).Value)
                    pending.push_back(value);
            }
        } else if (auto* array = PDFCast<TPDFArray>(obj)) {
            for (int32_t i = 0; i < array->GetCount(); ++i) {
                if (TPDFObject* item = array->GetItem(i))
                    pending.push_back(item);
            }
        } else if (auto* stream = PDFCast<TPDFStream>(obj)) {
            pending.push_back(stream->Dict());
        }
    }
}

void TPDFDocument::RemoveObject(int32_t number, int32_t generation)
{
    for (auto it = FObjectIndex.begin(); it != FObjectIndex.end(); ++it) {
        if ((*it)->ObjectNumber == number && (*it)->Generation == generation) {
            // The entry itself stays in its block: pointers to it stay valid.
            FObjectIndex.erase(it);
            RebuildNumberIndex();
            return;
        }
    }
}

int32_t TPDFDocument::PageNumberOfObject(TPDFObject* object)
{
    if (!object || !FPageTree)
        return 0;
    const int32_t count = FPageTree->PageCount();
    for (int32_t n = 1; n <= count; ++n) {
        TPDFIndRef* ref = FPageTree->GetPageRef(n);
        if (ref && ref->ObjectRef() == object->ObjectNumber() && ref->GenerationRef() == object->GenerationNumber())
            return n;
    }
    return 0;
}

}  // namespace pdf
