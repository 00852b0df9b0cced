#include "pdf/images/image_decode_ahead.h"

#include "pdf/core/structure.h"
#include "pdf/images/image_decoder.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

namespace pdf {

namespace {

std::atomic<int> gDecodeAheadWorkers{-1};
std::atomic<bool> gDecodeAheadCallerWaits{false};

// Picture bytes the decodes ahead of the caller may hold at once (estimated).
constexpr int64_t kAheadBudget = int64_t(256) << 20;
// Largest object graph and stream data one copy may take; more is decoded on the caller's thread.
constexpr size_t kMaxCopiedObjects = 20000;
constexpr int64_t kMaxCopiedBytes = int64_t(128) << 20;
constexpr int kMaxCopyDepth = 1000;

struct TCopyTooLarge {};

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

// What each copied reference resolves to, by object number and generation.
using TTargets = std::map<std::pair<int32_t, int32_t>, TPDFObject*>;

// Copies an image stream and everything it reaches into a fresh arena. References stay
// references; the arena resolves each to the copy of the object the document resolved it to, so
// a decoder reads the same values whether or not it follows a reference, and an object reached
// twice is one object in the copy (a mask stream that is the image itself stays the image).
class TGraphCopy {
public:
    // Copies into arena, whose lookup is to read targets.
    TGraphCopy(TPDFStructure& arena, TTargets& targets) : FArena(&arena), FTargets(targets) {}

    // nullptr when the graph is too large to copy.
    TPDFStream* CopyStream(TPDFStream* stream)
    {
        try {
            return PDFCast<TPDFStream>(Copy(stream, 0));
        } catch (const TCopyTooLarge&) {
            return nullptr;
        }
    }


private:
    TPDFObject* Copy(TPDFObject* object, int depth)
    {
        if (!object)
            return nullptr;
        if (depth > kMaxCopyDepth || FCopies.size() >= kMaxCopiedObjects)
            throw TCopyTooLarge{};
        const auto known = FCopies.find(object);
        if (known != FCopies.end())
            return known->second;
        TPDFStructure& arena = *FArena;
        TPDFObject* copy = nullptr;
        switch (object->Kind()) {
        case pokNull:
            copy = arena.NewNull();
            break;
        case pokBoolean:
            copy = arena.NewBoolean(static_cast<TPDFBoolean*>(object)->GetValue());
            break;
        case pokNumeric:
            copy = arena.NewNumeric(static_cast<TPDFNumeric*>(object)->GetValue());
            break;
        case pokName:
            copy = arena.NewName(static_cast<TPDFName*>(object)->GetValue());
            break;
        case pokString: {
            auto* s = static_cast<TPDFString*>(object);
            copy = arena.NewString(s->GetValue(), s->Notation());
            break;
        }
        case pokIndRef: {
            auto* ref = static_cast<TPDFIndRef*>(object);
            copy = arena.NewIndRef(ref->ObjectRef(), ref->GenerationRef());
            FCopies.emplace(object, copy);
            const std::pair<int32_t, int32_t> key{ref->ObjectRef(), ref->GenerationRef()};
            if (FTargets.emplace(key, nullptr).second) {
                // Listed before the target is copied, so that a cycle through it ends here.
                TPDFObject* target = Copy(ref->Resolve(), depth + 1);
                FTargets[key] = target;
            }
            return copy;
        }
        case pokArray: {
            auto* array = static_cast<TPDFArray*>(object);
            TPDFArray* a = arena.NewArray();
            FCopies.emplace(object, a);
            for (int32_t i = 0; i < array->GetCount(); ++i)
                a->Add(Copy(array->GetItem(i), depth + 1));
            copy = a;
            break;
        }
        case pokDictionary: {
            auto* dict = static_cast<TPDFDictionary*>(object);
            TPDFDictionary* d = arena.NewDictionary();
            FCopies.emplace(object, d);
            for (int32_t i = 0; i < dict->GetCount(); ++i) {
                const TPDFDictionaryEntry entry = dict->GetEntry(i);
                if (!entry.Key)
                    continue;
                d->AddEntry(arena.NewName(entry.Key->GetValue()), Copy(entry.Value, depth + 1));
            }
            copy = d;
            break;
        }
        case pokStream: {
            auto* stream = static_cast<TPDFStream*>(object);
            FBytes += static_cast<int64_t>(stream->RawData().size());
            if (FBytes > kMaxCopiedBytes)
                throw TCopyTooLarge{};
            TPDFStream* s = arena.NewStream(ByteString(), false);
            FCopies.emplace(object, s);
            // The data first: storing it writes Length into the placeholder dictionary, which
            // the copied dictionary then replaces as it stands.
            s->SetRawData(ByteString(stream->RawData()));
            s->SetDictionary(PDFCast<TPDFDictionary>(Copy(stream->Dict(), depth + 1)));
            copy = s;
            break;
        }
        }
        if (!copy)
            copy = arena.NewNull();
        if (object->Indirect())
            copy->SetIndirect(object->ObjectNumber(), object->GenerationNumber());
        FCopies.emplace(object, copy);
        return copy;
    }

    TPDFStructure* FArena;
    TTargets& FTargets;
    std::unordered_map<const TPDFObject*, TPDFObject*> FCopies;
    int64_t FBytes = 0;
};

int DefaultWorkers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores <= 1)
        return 0;
    return static_cast<int>(std::min(cores - 1, 4u));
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

// One image handed to a worker: its private copy, then its result.
struct TPDFDecodeAhead::TJob {
    size_t Index = 0;  // in the list
    TTargets Targets;  // the arena's lookup reads them
    std::unique_ptr<TPDFStructure> Arena;
    TPDFStream* Stream = nullptr;  // in Arena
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

    auto job = std::make_shared<TJob>();
    try {
        TPDFStructure& source = entry.Stream->Arena();
        job->Arena = std::make_unique<TPDFStructure>();
        job->Arena->SetNumberDecimals(source.NumberDecimals());
        // Forms the document's images share (a profile, JBIG2 globals) are made once for all.
        job->Arena->ShareDecodedForms(source);
        job->Arena->OnLookup = [targets = &job->Targets](const TPDFIndRef*, int32_t number, int32_t generation,
                                                         TPDFObject*& result) {
            const auto it = targets->find({number, generation});
            if (it != targets->end())
                result = it->second;
        };
        job->Stream = TGraphCopy(*job->Arena, job->Targets).CopyStream(entry.Stream);
        if (!job->Stream)
            return true;
    } catch (const std::exception&) {
        return true;
    }
    job->Index = index;
    job->Bytes = estimate;
    job->UncompressedPNG = entry.UncompressedPNG;
    if (!StartWorkers())
        return true;
    FHeldBytes += estimate;
    FJobs.emplace(entry.Image, job);
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back(std::move(job));
    }
    FWake.notify_one();
    return true;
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
        // The copy is freed here, off the caller's thread.
        job->Stream = nullptr;
        job->Arena.reset();
        job->Targets.clear();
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
