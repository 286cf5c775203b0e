#pragma once

// Internal to this folder: the engine's contexts, their allocator and the budget of an open.

#include <QByteArray>

#include <mupdf/fitz.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qf::engine {

// Each document's context carries, as its user pointer, the name its messages give: the file,
// or what the bytes in memory were read from.
const char* nameIn(const void* user);
const char* documentName(fz_context* ctx);

// While a file opens, the engine builds its cross-reference table from the object counts the
// file claims (a trailer's or cross-reference stream's /Size, a section's length) before it
// reads one object: a few kilobytes that claim millions of objects cost hundreds of megabytes
// and seconds, at every open. What one open may hold at a time is therefore bounded by the
// file's size; past the bound the engine's allocation fails, and the engine rebuilds the
// table from the objects the file really holds, as it does for any broken table.
struct OpenBudget {
    std::uint32_t id = 0;  // marks the blocks this open allocated; never 0
    std::int64_t remaining = 0;
};

// The budget of an open of a file of that size, on the calling thread while it lives.
class OpenBudgetScope {
public:
    explicit OpenBudgetScope(std::int64_t fileSize);
    ~OpenBudgetScope();
    OpenBudgetScope(const OpenBudgetScope&) = delete;
    OpenBudgetScope& operator=(const OpenBudgetScope&) = delete;

private:
    OpenBudget m_budget;
    OpenBudget* m_outer;
};

// The largest block the engine asked for on the calling thread since the last call.
std::size_t takeLargestRequest();

// The context the engine is first made with. The state that every context cloned from it
// shares (the resource store, fonts, FreeType's allocator) refers to this very context, so it
// lives until the last context cloned from it is dropped: each document of a family holds it.
// It serves only as the source of clones; no document runs on it.
class EngineRoot {
public:
    static std::shared_ptr<EngineRoot> create();
    ~EngineRoot();
    EngineRoot(const EngineRoot&) = delete;
    EngineRoot& operator=(const EngineRoot&) = delete;

    // A context of the family for one document, whose messages give `name` (which outlives
    // the context); null when the engine has no memory for it. Any thread may call this at
    // any time: the root itself is never used otherwise.
    fz_context* newMember(const QByteArray* name) const;

private:
    explicit EngineRoot(fz_context* ctx) : m_ctx(ctx) {}
    fz_context* m_ctx;
};

}  // namespace qf::engine
