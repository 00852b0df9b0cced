#include "pdf/images/image_decode_ahead.h"

#include "pdf/core/structure.h"
#include "pdf/images/image_decoder.h"
#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <shared_mutex>
#include <utility>

namespace pdf {

namespace {

std::atomic<int> gDecodeAheadWorkers{-1};
std::atomic<bool> gDecodeAheadCallerWaits{false};

// Picture bytes the decodes ahead of the caller may hold at once (estimated).
constexpr int64_t kAheadBudget = int64_t(256) << 20;
// Objects the mirror of one document may hold: copies and the names of their keys, about a
// hundred bytes each, so some 50 MiB. An image's own dictionary takes some 25, what images share
// counts once: only a document whose images reach more (some 20,000 images, or a graph no decoder
// reads) meets it, and its images left then decode on the caller's thread.
constexpr int32_t kMaxMirroredObjects = int32_t(1) << 19;

// Four bytes a pixel of a picture of the dictionary's size, held to a little past the budget (the
// sides may be up to 2^31 each).
int64_t PictureBytes(TPDFDictionary* dict)
{
    int32_t width = 0;
    int32_t height = 0;
    TPDFImageDecoder::DictionarySize(dict, width, height);
    const int64_t pixels = int64_t(std::max(width, 0)) * int64_t(std::max(height, 0));
    return std::min(pixels, kAheadBudget) * 4;
}

// The bytes a decode of an image stream holds at once, estimated: its picture, the soft mask or
// mask image decoded beside it, and its stored data.
int64_t EstimatedBytes(TPDFStream& stream)
{
    TPDFDictionary* dict = stream.Dict();
    int64_t bytes = PictureBytes(dict) + static_cast<int64_t>(std::min<size_t>(stream.RawData().size(), kAheadBudget));
    for (const char* key : {"SMask", "Mask"})
        if (auto* mask = PDFCast<TPDFStream>(ResolveOnce(dict ? dict->GetValue(key, false) : nullptr)))
            bytes += PictureBytes(mask->Dict());
    return bytes;
}

// A reference's object number and generation as one key.
uint64_t TargetKey(int32_t number, int32_t generation)
{
    return (uint64_t(uint32_t(number)) << 32) | uint32_t(generation);
}

struct TMirrorFull {};

int DefaultWorkers()
{
    // The processors this process may run on: a container or an affinity mask leaves fewer than
    // the machine has, and a worker beyond them only holds a picture longer.
    const int cores = plat::CPUCount();
    if (cores <= 1)
        return 0;
    return std::min(cores - 1, 4);
}

}  // namespace

int DecodeAheadWorkers()
{
    const int workers = gDecodeAheadWorkers.load();
    return workers < 0 ? DefaultWorkers() : workers;
}

void SetDecodeAheadWorkers(int workers) { gDecodeAheadWorkers.store(workers < 0 ? -1 : workers); }

bool DecodeAheadCallerWaits() { return gDecodeAheadCallerWaits.load(); }

void SetDecodeAheadCallerWaits(bool waits) { gDecodeAheadCallerWaits.store(waits); }

// The document's objects that images decoded ahead reach, copied into one arena for the document.
// References stay references; the arena resolves each to the copy of the object the document
// resolved it to, so a decoder reads the same values whether or not it follows a reference, and
// an object reached twice is one object in the copy (a mask stream that is the image itself
// stays the image). Workers read copies that are complete while the caller adds new ones: the
// copies are never changed once a job reaches them, and the lookup table, which the caller grows,
// is read under a shared lock. An object is copied as it stands when first reached; a document
// stream given new data later keeps its old bytes alive for its copy.
struct TPDFDecodeAhead::TMirror {
    explicit TMirror(TPDFStructure& source) : Source(&source)
    {
        Arena.SetNumberDecimals(source.NumberDecimals());
        // The copies keep the object numbers: a lookup table, profile, function or JBIG2 globals
        // that many images share is decoded once for the document, by whichever thread needs it
        // first.
        Arena.ShareDecodesOf(source);
        Arena.OnLookup = [this](const TPDFIndRef*, int32_t number, int32_t generation, TPDFObject*& result) {
            std::shared_lock<std::shared_mutex> lock(TargetsLock);
            const auto it = Targets.find(TargetKey(number, generation));
            if (it != Targets.end())
                result = it->second;
        };
    }

    // The copy of stream with everything it reaches, copying what the mirror does not hold yet;
    // nullptr when that would pass the mirror's bound or the document fails to give an object.
    // Nothing of a copy that fails stays reachable.
    TPDFStream* Copy(TPDFStream* stream)
    {
        FAdded.clear();
        FFill.clear();
        FNewTargets.clear();
        TPDFObject* copy = nullptr;
        try {
            copy = Shell(stream);
            while (!FFill.empty()) {
                const auto [source, target] = FFill.back();
                FFill.pop_back();
                Fill(source, target);
            }
        } catch (...) {
            // Left in the arena unreachable: the bound counts them, and a full mirror copies
            // nothing more.
            for (const TPDFObject* object : FAdded)
                Copies.erase(object);
            return nullptr;
        }
        if (!FNewTargets.empty()) {
            std::unique_lock<std::shared_mutex> lock(TargetsLock);
            Targets.insert(FNewTargets.begin(), FNewTargets.end());
        }
        return PDFCast<TPDFStream>(copy);
    }

    // The copy of object, made now when there is none: a scalar whole, a container empty and
    // listed to be filled, a reference listed to have its target copied.
    TPDFObject* Shell(TPDFObject* object)
    {
        if (!object)
            return nullptr;
        const auto known = Copies.find(object);
        if (known != Copies.end())
            return known->second;
        if (Arena.LiveCount() >= kMaxMirroredObjects)
            throw TMirrorFull{};
        TPDFObject* copy = nullptr;
        switch (object->Kind()) {
        case pokNull:
            copy = Arena.NewNull();
            break;
        case pokBoolean:
            copy = Arena.NewBoolean(static_cast<TPDFBoolean*>(object)->GetValue());
            break;
        case pokNumeric:
            copy = Arena.NewNumeric(static_cast<TPDFNumeric*>(object)->GetValue());
            break;
        case pokName:
            copy = Arena.NewName(static_cast<TPDFName*>(object)->GetValue());
            break;
        case pokString: {
            auto* s = static_cast<TPDFString*>(object);
            copy = Arena.NewString(s->GetValue(), s->Notation());
            break;
        }
        case pokIndRef: {
            auto* ref = static_cast<TPDFIndRef*>(object);
            copy = Arena.NewIndRef(ref->ObjectRef(), ref->GenerationRef());
            FFill.emplace_back(object, copy);
            break;
        }
        case pokArray:
            copy = Arena.NewArray();
            FFill.emplace_back(object, copy);
            break;
        case pokDictionary:
            copy = Arena.NewDictionary();
            FFill.emplace_back(object, copy);
            break;
        case pokStream: {
            // A stream's dictionary is its own, never another stream: one level of calls.
            auto* stream = static_cast<TPDFStream*>(object);
            copy = Arena.NewStreamSharing(*stream, PDFCast<TPDFDictionary>(Shell(stream->Dict())));
            break;
        }
        }
        if (!copy)
            copy = Arena.NewNull();
        if (object->Indirect())
            copy->SetIndirect(object->ObjectNumber(), object->GenerationNumber());
        Copies.emplace(object, copy);
        FAdded.push_back(object);
        return copy;
    }

    void Fill(TPDFObject* source, TPDFObject* copy)
    {
        switch (source->Kind()) {
        case pokIndRef: {
            auto* ref = static_cast<TPDFIndRef*>(source);
            const uint64_t key = TargetKey(ref->ObjectRef(), ref->GenerationRef());
            if (!Targets.count(key) && !FNewTargets.count(key))
                FNewTargets.emplace(key, Shell(ref->Resolve()));
            break;
        }
        case pokArray: {
            auto* array = static_cast<TPDFArray*>(source);
            auto* a = static_cast<TPDFArray*>(copy);
            const int32_t n = array->GetCount();
            for (int32_t i = 0; i < n; ++i)
                a->Add(Shell(array->GetItem(i)));
            break;
        }
        case pokDictionary: {
            auto* dict = static_cast<TPDFDictionary*>(source);
            std::vector<TPDFDictionaryEntry> pairs;
            pairs.reserve(static_cast<size_t>(dict->GetCount()));
            for (int32_t i = 0; i < dict->GetCount(); ++i) {
                const TPDFDictionaryEntry entry = dict->GetEntry(i);
                if (entry.Key)
                    pairs.push_back({Arena.NewName(entry.Key->GetValue()), Shell(entry.Value)});
            }
            static_cast<TPDFDictionary*>(copy)->TakePairs(std::move(pairs));
            break;
        }
        default:
            break;
        }
    }

    TPDFStructure* Source;
    TPDFStructure Arena;
    // The caller's own: the copy of each object of the document copied so far.
    std::unordered_map<const TPDFObject*, TPDFObject*> Copies;
    // What each copied reference resolves to, by object number and generation.
    mutable std::shared_mutex TargetsLock;
    std::unordered_map<uint64_t, TPDFObject*> Targets;

private:
    // The copy under way: objects copied, copies to fill, references resolved.
    std::vector<const TPDFObject*> FAdded;
    std::vector<std::pair<TPDFObject*, TPDFObject*>> FFill;
    std::unordered_map<uint64_t, TPDFObject*> FNewTargets;
};

// One image handed to a worker: its copy in the mirror, then its result.
struct TPDFDecodeAhead::TJob {
    size_t Index = 0;              // in the list
    TPDFStream* Stream = nullptr;  // in the mirror
    bool UncompressedPNG = false;
    int64_t Bytes = 0;             // estimated, counted against the budget while held
    // Written by the worker, read by the caller once Done (both under the lock).
    bool Done = false;
    TPDFDecodedImage Result;
    std::exception_ptr Error;
};

TPDFDecodeAhead::TPDFDecodeAhead()
    : FWorkers(DecodeAheadWorkers()), FMaxAhead(static_cast<size_t>(std::max(FWorkers, 0)) * 2)
{
}

TPDFDecodeAhead::~TPDFDecodeAhead()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        FQueue.clear();
    }
    FWake.notify_all();
    for (std::thread& t : FThreads)
        t.join();
}

void TPDFDecodeAhead::Add(const TPDFImage* image, TPDFStream* stream, bool uncompressedPNG)
{
    FIndex[image] = FList.size();
    FList.push_back({image, stream, uncompressedPNG});
}

TPDFDecodedImage TPDFDecodeAhead::Decode(const TPDFImage* image, TPDFStream* stream, bool uncompressedPNG)
{
    const auto listed = FIndex.find(image);
    bool inOrder = false;
    if (listed != FIndex.end()) {
        DropBefore(listed->second);
        inOrder = listed->second == FNextInOrder;
        FNextInOrder = listed->second + 1;
        if (inOrder && FWorkers > 0)
            ScheduleAfter(listed->second);
    }

    const auto found = FJobs.find(image);
    if (found == FJobs.end())
        return DecodeImageStream(stream, false, uncompressedPNG);
    std::shared_ptr<TJob> job = found->second;
    FJobs.erase(found);
    FHeldBytes -= job->Bytes;
    {
        std::unique_lock<std::mutex> lock(FLock);
        const auto queued = std::find(FQueue.begin(), FQueue.end(), job);
        if (queued != FQueue.end() && !DecodeAheadCallerWaits()) {
            // No worker has started it: rather than wait, the caller decodes it itself.
            FQueue.erase(queued);
            lock.unlock();
            return DecodeImageStream(stream, false, uncompressedPNG);
        }
        FDone.wait(lock, [&] { return job->Done; });
    }
    ++FTaken;
    if (job->Error)
        std::rethrow_exception(job->Error);
    // The entry's next neighbour may fit the budget now.
    if (inOrder)
        ScheduleAfter(listed->second);
    return std::move(job->Result);
}

void TPDFDecodeAhead::DropBefore(size_t index)
{
    for (auto it = FJobs.begin(); it != FJobs.end();) {
        if (it->second->Index >= index) {
            ++it;
            continue;
        }
        {
            // A queued decode leaves the queue; one under way ends unseen.
            std::lock_guard<std::mutex> lock(FLock);
            const auto queued = std::find(FQueue.begin(), FQueue.end(), it->second);
            if (queued != FQueue.end())
                FQueue.erase(queued);
        }
        FHeldBytes -= it->second->Bytes;
        it = FJobs.erase(it);
    }
}

void TPDFDecodeAhead::ScheduleAfter(size_t index)
{
    FCursor = std::max(FCursor, index + 1);
    while (!FNoThreads && FCursor < FList.size() && FJobs.size() < FMaxAhead) {
        const TListed& entry = FList[FCursor];
        if (!entry.Image->DecodePending() || FJobs.count(entry.Image)) {
            ++FCursor;
            continue;
        }
        if (!Schedule(FCursor))
            break;
        ++FCursor;
    }
}

// False when the entry must wait for room in the budget; an entry that can never be decoded
// ahead counts as handled (it decodes on the caller's thread when asked for).
bool TPDFDecodeAhead::Schedule(size_t index)
{
    const TListed& entry = FList[index];
    if (!entry.Stream)
        return true;
    int64_t estimate = 0;
    try {
        estimate = EstimatedBytes(*entry.Stream);
    } catch (const std::exception&) {
        return true;
    }
    if (estimate > kAheadBudget)
        return true;
    if (FHeldBytes + estimate > kAheadBudget)
        return false;

    if (!StartWorkers())
        return true;
    auto job = std::make_shared<TJob>();
    try {
        TPDFStructure& source = entry.Stream->Arena();
        if (!FMirror)
            FMirror = std::make_unique<TMirror>(source);
        // A stream of another arena, or a document that now writes its numbers otherwise, is
        // left to the caller.
        if (FMirror->Source != &source || FMirror->Arena.NumberDecimals() != source.NumberDecimals())
            return true;
        job->Stream = FMirror->Copy(entry.Stream);
    } catch (const std::exception&) {
        return true;
    }
    if (!job->Stream)
        return true;
    job->Index = index;
    job->Bytes = estimate;
    job->UncompressedPNG = entry.UncompressedPNG;
    FHeldBytes += estimate;
    FJobs.emplace(entry.Image, job);
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back(std::move(job));
    }
    FWake.notify_one();
    return true;
}

size_t TPDFDecodeAhead::MirroredObjects() const { return FMirror ? FMirror->Copies.size() : 0; }

TPDFObject* TPDFDecodeAhead::MirroredTarget(int32_t number, int32_t generation) const
{
    if (!FMirror)
        return nullptr;
    std::shared_lock<std::shared_mutex> lock(FMirror->TargetsLock);
    const auto it = FMirror->Targets.find(TargetKey(number, generation));
    return it != FMirror->Targets.end() ? it->second : nullptr;
}

// False when no worker runs: the system gave no thread (every decode then runs on the caller's).
bool TPDFDecodeAhead::StartWorkers()
{
    if (!FThreads.empty() || FNoThreads)
        return !FNoThreads;
    try {
        // A decoder made here binds the painter's GDI+ library once, before any worker needs it.
        TPDFImageDecoder warmUp;
        for (int i = 0; i < FWorkers; ++i)
            FThreads.emplace_back([this] { WorkerLoop(); });
    } catch (const std::exception&) {
    }
    FNoThreads = FThreads.empty();
    return !FNoThreads;
}

void TPDFDecodeAhead::WorkerLoop()
{
    for (;;) {
        std::shared_ptr<TJob> job;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            if (FStopping)
                return;
            job = std::move(FQueue.front());
            FQueue.pop_front();
        }
        TPDFDecodedImage result;
        std::exception_ptr error;
        try {
            result = DecodeImageStream(job->Stream, false, job->UncompressedPNG);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(FLock);
            job->Result = std::move(result);
            job->Error = error;
            job->Done = true;
        }
        FDone.notify_all();
    }
}

}  // namespace pdf
