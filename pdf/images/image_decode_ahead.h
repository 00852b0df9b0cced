// Decoding found images ahead of the caller on worker threads.
//
// The entries of the decoded modes decode when first asked for, and a caller usually asks for
// them one after another in list order. While it works on one (writes its bytes, say), the next
// few can already be decoding on other cores. The document's objects and its parser are not
// thread-safe, so the workers never touch them: each image to decode ahead is first copied on
// the calling thread, with everything its dictionary reaches (masks, colour spaces, lookup
// tables, functions, globals), into one mirror arena kept for the document, and a worker decodes
// the copy. Each object of the document is copied at most once, whatever number of images reach
// it, and a stream's copy shares the document's bytes; the walk for an image stops at what the
// mirror holds already. A result is handed back when its entry is asked for, and is the very
// bytes a decode on the calling thread gives (a copied reference resolves to the copy of what
// the document gives); an entry asked for in any other order, or whose decode ahead was dropped,
// simply decodes on the calling thread.
//
// Memory stays bounded: at most a few images ahead of the caller, no more than a budget of
// estimated picture bytes, and a mirror of at most a bounded number of objects. An image too
// large for the budget, or met once the mirror is full, is decoded on the calling thread when
// asked for.
#pragma once

#include "pdf/images/image.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pdf {

class TPDFImage;
class TPDFObject;
class TPDFStream;
class TPDFStructure;

// Worker threads a document's decode-ahead uses; 0 turns decoding ahead off (every decode runs
// on the caller's thread). By default one less than the number of processors the process may
// run on, at most 4, and 0 on a single processor. A value below 0 restores the default.
int DecodeAheadWorkers();
void SetDecodeAheadWorkers(int workers);
// Whether a caller whose entry no worker has started yet waits for one to take it (true) or
// decodes it on its own thread (false, the default). Tests set it to see entries come from the
// workers whatever the machine's load.
bool DecodeAheadCallerWaits();
void SetDecodeAheadCallerWaits(bool waits);

class TPDFDecodeAhead {
public:
    // workers as DecodeAheadWorkers() gives when this is made.
    TPDFDecodeAhead();
    // Stops the workers: a decode under way finishes, queued ones are dropped.
    ~TPDFDecodeAhead();
    TPDFDecodeAhead(const TPDFDecodeAhead&) = delete;
    TPDFDecodeAhead& operator=(const TPDFDecodeAhead&) = delete;

    // Lists an entry whose decode of stream (in the document's arena) is pending, in list order;
    // uncompressedPNG is the decoder's UncompressedPNG for it.
    void Add(const TPDFImage* image, TPDFStream* stream, bool uncompressedPNG);
    // The decode of the entry's stream (what DecodeImageStream(stream, false, uncompressedPNG)
    // gives): taken from a
    // worker when it was decoded ahead, made now otherwise. When the caller goes through the list
    // entry after entry (this one follows the one asked for before), the next pending entries are
    // handed to the workers before it waits or decodes; decodes ahead of entries before this one,
    // which the caller has passed over, are dropped (asked for later, they decode then).
    TPDFDecodedImage Decode(const TPDFImage* image, TPDFStream* stream, bool uncompressedPNG);

    int Workers() const { return FWorkers; }
    // How many decodes were taken from the workers so far.
    int64_t TakenFromWorkers() const { return FTaken; }
    // How many objects of the document the mirror holds copies of.
    size_t MirroredObjects() const;
    // The mirror's copy of the object the document gave for a reference to number and
    // generation; nullptr when no copied reference names it.
    TPDFObject* MirroredTarget(int32_t number, int32_t generation) const;

private:
    struct TJob;
    struct TMirror;
    struct TListed {
        const TPDFImage* Image;
        TPDFStream* Stream;
        bool UncompressedPNG;
    };

    void ScheduleAfter(size_t index);
    void DropBefore(size_t index);
    bool Schedule(size_t index);
    bool StartWorkers();
    void WorkerLoop();

    const int FWorkers;
    const size_t FMaxAhead;  // jobs queued, running or done but not taken
    std::vector<TListed> FList;
    std::unique_ptr<TMirror> FMirror;  // made with the first job; written by the caller only
    std::unordered_map<const TPDFImage*, size_t> FIndex;
    size_t FCursor = 0;        // the next list entry to consider for decoding ahead
    size_t FNextInOrder = 0;   // the entry after the one asked for last

    // Shared with the workers, under FLock.
    std::mutex FLock;
    std::condition_variable FWake;  // a job was queued, or the workers are to stop
    std::condition_variable FDone;  // a job finished
    std::deque<std::shared_ptr<TJob>> FQueue;
    bool FStopping = false;

    // The caller's own: jobs handed out and not yet taken, and their estimated bytes.
    std::unordered_map<const TPDFImage*, std::shared_ptr<TJob>> FJobs;
    int64_t FHeldBytes = 0;
    int64_t FTaken = 0;

    std::vector<std::thread> FThreads;
    bool FNoThreads = false;  // starting them failed
};

}  // namespace pdf
