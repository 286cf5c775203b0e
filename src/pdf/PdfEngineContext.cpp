#include "PdfEngineContext.h"

#include "PdfLog.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include <sys/mman.h>

namespace qf::engine {

namespace {

// Per-document resource store of the engine (decoded images, fonts); each document has its own.
// A scanned page's image decodes to about 6 MiB, so this holds the pages around the reader's
// place; a larger store only kept more of a scanned book resident.
constexpr size_t storeSize = 32u << 20;

void logEngineWarning(void* name, const char* message)
{
    try {
        qCInfo(lcPdf, "%s: %s", nameIn(name), message);
    } catch (...) {
    }
}

void logEngineError(void* name, const char* message)
{
    try {
        qCWarning(lcPdf, "%s: %s", nameIn(name), message);
    } catch (...) {
    }
}

// The engine's locks, one per kind, shared by every context: contexts cloned from one
// another share their resource store under them.
std::mutex engineLocks[FZ_LOCK_MAX];

void lockEngine(void*, int lock)
{
    engineLocks[lock].lock();
}

void unlockEngine(void*, int lock)
{
    engineLocks[lock].unlock();
}

const fz_locks_context engineLocking{nullptr, lockEngine, unlockEngine};

thread_local OpenBudget* openBudget = nullptr;
std::atomic<std::uint32_t> nextOpenID{1};

// An object slot costs the engine about 44 bytes (its entry and index), twice while a table is
// made whole, and a file holds fewer objects than bytes; small files get room for the rest of
// what opening reads.
constexpr std::int64_t openBytesPerFileByte = 96;
constexpr std::int64_t openBudgetFloor = 32ll << 20;

// The engine's own large blocks (decoded images, pixmaps) get mapped pages of their own too,
// for the same reason as page bitmaps; small ones come from the heap. Each block carries its
// size, origin and the open that counted it in a header that keeps the engine's 16-byte
// alignment.
constexpr size_t largeBlock = 256u << 10;
struct alignas(16) BlockHeader {
    size_t size;
    std::uint32_t openID;  // 0 when no open counted it
    bool mapped;
};
static_assert(sizeof(BlockHeader) == 16);

// The largest block the engine asked for on this thread since it was last taken.
thread_local size_t largestRequest = 0;

// The open running on this thread, when it counted that block.
bool countedByThisOpen(const BlockHeader* header)
{
    return header->openID != 0 && openBudget && openBudget->id == header->openID;
}

void* engineAlloc(void*, size_t size)
{
    largestRequest = std::max(largestRequest, size);
    const size_t total = size + sizeof(BlockHeader);
    if (total < size)
        return nullptr;
    OpenBudget* budget = openBudget;
    if (budget && size > size_t(std::max<std::int64_t>(budget->remaining, 0)))
        return nullptr;
    void* base;
    bool mapped = size >= largeBlock;
    if (mapped) {
        base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            base = std::malloc(total);
            mapped = false;
        }
    } else {
        base = std::malloc(total);
    }
    if (!base)
        return nullptr;
    auto* header = static_cast<BlockHeader*>(base);
    header->size = size;
    header->mapped = mapped;
    header->openID = budget ? budget->id : 0;
    if (budget)
        budget->remaining -= std::int64_t(size);
    return header + 1;
}

void engineFree(void*, void* block)
{
    if (!block)
        return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (countedByThisOpen(header))
        openBudget->remaining += std::int64_t(header->size);
    if (header->mapped)
        munmap(header, header->size + sizeof(BlockHeader));
    else
        std::free(header);
}

void* engineRealloc(void* opaque, void* block, size_t size)
{
    if (!block)
        return engineAlloc(opaque, size);
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (!header->mapped && size < largeBlock) {
        largestRequest = std::max(largestRequest, size);
        OpenBudget* budget = openBudget;
        // Counted as a new block of the new size in place of the old one.
        const std::int64_t charge = std::int64_t(size) - (countedByThisOpen(header) ? std::int64_t(header->size) : 0);
        if (budget && charge > budget->remaining)
            return nullptr;
        auto* grown = static_cast<BlockHeader*>(std::realloc(header, size + sizeof(BlockHeader)));
        if (!grown)
            return nullptr;
        grown->size = size;
        if (budget) {
            budget->remaining -= charge;
            grown->openID = budget->id;
        }
        return grown + 1;
    }
    void* moved = engineAlloc(opaque, size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min(size, header->size));
    engineFree(opaque, block);
    return moved;
}

const fz_alloc_context engineAllocator{nullptr, engineAlloc, engineRealloc, engineFree};

}  // namespace

const char* nameIn(const void* user)
{
    const auto* name = static_cast<const QByteArray*>(user);
    return name && !name->isEmpty() ? name->constData() : "(document in memory)";
}

const char* documentName(fz_context* ctx)
{
    return nameIn(fz_user_context(ctx));
}

OpenBudgetScope::OpenBudgetScope(std::int64_t fileSize)
{
    std::uint32_t id = nextOpenID.fetch_add(1, std::memory_order_relaxed);
    if (id == 0)
        id = nextOpenID.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t size = std::clamp<std::int64_t>(fileSize, 0, std::numeric_limits<std::int64_t>::max() / 128);
    m_budget = {id, openBudgetFloor + size * openBytesPerFileByte};
    m_outer = std::exchange(openBudget, &m_budget);
}

OpenBudgetScope::~OpenBudgetScope()
{
    openBudget = m_outer;
}

std::size_t takeLargestRequest()
{
    return std::exchange(largestRequest, 0);
}

std::shared_ptr<EngineRoot> EngineRoot::create()
{
    fz_context* ctx = fz_new_context(&engineAllocator, &engineLocking, storeSize);
    if (!ctx)
        return nullptr;
    return std::shared_ptr<EngineRoot>(new EngineRoot(ctx));
}

EngineRoot::~EngineRoot()
{
    fz_drop_context(m_ctx);
}

fz_context* EngineRoot::newMember(const QByteArray* name) const
{
    fz_context* ctx = fz_clone_context(m_ctx);
    if (!ctx)
        return nullptr;
    void* user = const_cast<QByteArray*>(name);
    fz_set_user_context(ctx, user);
    fz_set_warning_callback(ctx, logEngineWarning, user);
    fz_set_error_callback(ctx, logEngineError, user);
    // Hairlines stay at least one pixel wide, or thin rules vanish in thumbnails and covers.
    fz_set_graphics_min_line_width(ctx, 1);
    return ctx;
}

}  // namespace qf::engine
