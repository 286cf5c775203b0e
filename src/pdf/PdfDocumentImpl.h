#pragma once

// Internal to this folder: what an open document holds on the engine, shared by the files that
// implement PdfDocument (opening, pages, outline, links, rendering, text).
//
// Engine calls report failure by longjmp. Every fz_try block holds only engine calls and plain
// C values, never a C++ object with a destructor or a C++ exception; each helper turns the
// outcome into a return value at this boundary.

#include "PdfDocument.h"
#include "PdfEngineContext.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <time.h>

namespace qf {

namespace engine {

// A file held open for as long as a document or any instance of it lives.
class OpenFile {
public:
    // Null when nothing can be read at the path or it is no regular file.
    static std::shared_ptr<const OpenFile> open(const QString& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int descriptor() const { return m_fd; }
    // The file's size now; -1 when it cannot be had.
    std::int64_t size() const;

    // Whether the file's size or modification time differ from when it was opened: another
    // file was written over it (its name and inode kept), or it was cut short or added to.
    // Once seen, a change stays: what the instances hold no longer matches the file's bytes.
    // Any thread.
    bool changed() const;
    // A change seen so far, without looking at the file again.
    bool changeSeen() const { return m_changed.load(std::memory_order_relaxed); }

private:
    OpenFile(int fd, std::int64_t size, timespec modified) : m_fd(fd), m_openedSize(size), m_openedModified(modified) {}
    int m_fd;
    std::int64_t m_openedSize;
    timespec m_openedModified;
    mutable std::atomic<bool> m_changed{false};
};

inline fz_document* asDocument(pdf_document* doc)
{
    return &doc->super;
}

inline QRectF toQRect(fz_rect r)
{
    return {r.x0, r.y0, double(r.x1) - double(r.x0), double(r.y1) - double(r.y0)};
}

struct RawGeometry {
    fz_rect media;
    fz_rect crop;
    fz_matrix ctm;  // page space to the engine's space
};

// Counts the pages and hands the engine the map from page objects to their indexes, so that
// a destination naming any other object has no page; `objects` gets the page objects' numbers
// in page order. -1 when the engine fails.
int installPageMap(fz_context* ctx, pdf_document* doc, std::vector<int>* objects);
// For another instance of the very same bytes: the pages another instance found, without
// walking the tree again. False when the engine fails.
bool installKnownPageMap(fz_context* ctx, pdf_document* doc, const std::vector<int>& objects);

// Bounds every object stream's claim of how many objects it holds by the file's size. False
// when the engine fails.
bool boundObjectStreams(fz_context* ctx, pdf_document* doc, std::int64_t fileSize);
// Whether the page's resources nest and number within the bounds that keep loading and
// drawing it bounded; a failure of the engine counts as out of bounds.
bool resourcesWithinBounds(fz_context* ctx, pdf_document* doc, int pageIndex);

}  // namespace engine

struct CancelFlag::Cookie {
    fz_cookie cookie = {};
};

struct PdfDocument::Impl {
    std::shared_ptr<const engine::EngineRoot> root;  // outlives ctx: the destructor drops ctx first
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    std::shared_ptr<const engine::OpenFile> file;  // for a document opened from a file
    // Once set, this instance's reads of the file fail (clones read without it, or with their own).
    const CancelFlag* stop = nullptr;
    std::shared_ptr<const CancelFlag> heldStop;  // a clone's own flag, which `stop` points to
    QString password;
    QByteArray data;  // the bytes an in-memory document reads from
    QString sourceName;      // the file named in messages, or where `data` came from
    QByteArray messageName;  // sourceName as the messages give it; outlives ctx
    std::int64_t fileSize = 0;
    // The engine's repair flag when the object streams' claims were last bounded: a repair
    // reads them anew.
    mutable int claimsBoundAtRepair = 0;
    int pageCount = 0;
    std::vector<int> pageObjects;  // object numbers, in page order
    mutable std::unordered_map<int, bool> pagesWithinBounds;

    ~Impl();

    bool stopped() const { return stop && stop->isCancelled(); }
    // The file changed since it was opened: whatever this instance made of it since may hold
    // the other bytes, and is not given out. (Every read of the file looks, and fails once it
    // has changed; the engine takes some failed reads for the end of a stream and goes on.)
    bool fileChanged() const { return file && file->changeSeen(); }

    // Bounds the object streams' claims again after a repair (which happens at most once),
    // before anything reads objects.
    void keepClaimsBounded() const;

    // The objects read so far (the page tree, and the object streams' bounded claims, which the
    // file would give again unbounded) stay for as long as the document is open; those read
    // later are dropped after each page drawn or read (releasePageObjects).
    void markOpenObjects() const;

    // The engine keeps every object it parsed until the document closes: paging through a
    // long book, each engine instance would come to hold the whole file parsed. A page's
    // objects are parsed again from the file's bytes when it is drawn again; what takes
    // longer to make (fonts, images) stays in the engine's store.
    void releasePageObjects() const;

    std::optional<engine::RawGeometry> rawGeometry(int pageIndex) const;

    // The page, when its resources are within the bounds that keep loading and drawing it
    // bounded; null otherwise or when the engine fails.
    fz_page* loadBoundedPage(int pageIndex) const;

    static PageGeometry geometryOf(const engine::RawGeometry& raw);
};

}  // namespace qf
