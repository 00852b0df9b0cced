// Global memory blocks: a table of live blocks keyed by their address.
#include "platform/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace plat {

namespace {

struct Block {
    size_t size = 0;
    int locks = 0;
};

struct Table {
    std::mutex lock;
    std::unordered_map<void*, Block> blocks;
};

Table& Blocks()
{
    static Table* table = new Table;  // never destroyed: blocks may be freed during shut-down
    return *table;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes)
{
    // One byte at least, so that every block has an address of its own.
    void* p = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (p == nullptr) return nullptr;
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    try {
        t.blocks[p] = Block{bytes, 0};
    } catch (const std::bad_alloc&) {
        std::free(p);
        return nullptr;
    }
    return static_cast<HGLOBAL>(p);
}

void* GlobalLock(HGLOBAL block)
{
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(block);
    if (it == t.blocks.end() || it->second.size == 0) return nullptr;
    ++it->second.locks;
    return block;
}

BOOL GlobalUnlock(HGLOBAL block)
{
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(block);
    if (it == t.blocks.end()) return 0;
    if (it->second.locks > 0) --it->second.locks;
    return it->second.locks > 0 ? 1 : 0;
}

size_t GlobalSize(HGLOBAL block)
{
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(block);
    return it == t.blocks.end() ? 0 : it->second.size;
}

UINT GlobalFlags(HGLOBAL block)
{
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(block);
    return it == t.blocks.end() ? GMEM_INVALID_HANDLE : static_cast<UINT>(it->second.locks & 0xFF);
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    if (block == nullptr) return nullptr;
    Table& t = Blocks();
    {
        std::lock_guard guard(t.lock);
        if (t.blocks.erase(block) == 0) return block;
    }
    std::free(block);
    return nullptr;
}

}  // namespace plat
