// The engine's access to a document's file: opening it (from a file or from bytes), unlocking
// it, and opening further instances of it for other threads. A file is held open for as long as
// any instance of its document lives, and every instance reads it through a stream of its own
// at its own offset: all of them read the file the document was opened from, whatever later
// happens to its name (a rename, a move, another file put in its place). Bytes written into that
// file itself (another file copied over it) are never read: a read that finds the file changed
// fails, and no instance opens any more.

#include "PdfDocumentImpl.h"
#include "PdfLog.h"
#include "model/PlainFile.h"
#include "model/SystemError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

using namespace engine;

namespace {

enum class OpenOutcome { ok, failed, unreadable };

// What an engine instance reads the document's file through: its own offset into the file
// held open, and the flag that stops its reads. Freed by the engine when it drops the stream.
struct FileStreamState {
    std::shared_ptr<const OpenFile> file;
    const CancelFlag* stop = nullptr;
    std::int64_t offset = 0;  // of the next read
    unsigned char buffer[16 << 10];
};

int readNextChunk(fz_context* ctx, fz_stream* stream, size_t)
{
    auto* state = static_cast<FileStreamState*>(stream->state);
    // The engine turns read errors into the end of the file and carries on (a repair goes on
    // looking for objects); this kind of error it passes up, so a stopped read ends the call.
    if (state->stop && state->stop->isCancelled())
        fz_throw(ctx, FZ_ERROR_TRYLATER, "reading the file was stopped");
    if (state->file->changeSeen())
        fz_throw(ctx, FZ_ERROR_TRYLATER, "the file changed since it was opened");
    ssize_t n;
    do
        n = ::pread(state->file->descriptor(), state->buffer, sizeof state->buffer, off_t(state->offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        char reason[256];
        fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", systemErrorText(errno, reason));
    }
    // Looked at after the read: the kernel marks a write's time (and a truncation's size) before
    // it puts the bytes, so a file unchanged now gave the bytes it had when the document opened.
    // Passed up as a stop is, or the engine would take the end of the stream for damage and
    // repair the other file's table into this document.
    if (state->file->changed())
        fz_throw(ctx, FZ_ERROR_TRYLATER, "the file changed since it was opened");
    state->offset += n;
    stream->rp = state->buffer;
    stream->wp = state->buffer + n;
    stream->pos = state->offset;
    if (n == 0)
        return EOF;
    return *stream->rp++;
}

// The engine's seek has already turned a move from the current offset into one from the start.
void seekInFile(fz_context* ctx, fz_stream* stream, int64_t offset, int whence)
{
    auto* state = static_cast<FileStreamState*>(stream->state);
    std::int64_t target = offset;
    if (whence == SEEK_END) {
        const std::int64_t size = state->file->size();
        if (size < 0) {
            char reason[256];
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek: %s", systemErrorText(errno, reason));
        }
        target += size;
    }
    if (target < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start of the file");
    state->offset = target;
    stream->pos = target;
    stream->rp = stream->wp = state->buffer;
}

void dropFileStream(fz_context*, void* state)
{
    delete static_cast<FileStreamState*>(state);
}

// A stream over the state, which the engine owns from here on (and frees even when this fails).
// Throws on engine errors.
fz_stream* newFileStream(fz_context* ctx, FileStreamState* state)
{
    fz_stream* stream = fz_new_stream(ctx, state, readNextChunk, dropFileStream);
    stream->seek = seekInFile;
    return stream;
}

// Opens the document from the stream's state (which it takes) or from bytes in memory.
OpenOutcome openDocument(fz_context* ctx, FileStreamState* file, const unsigned char* data, size_t size,
                         pdf_document** result)
{
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    OpenOutcome outcome = OpenOutcome::ok;
    fz_var(stream);
    fz_var(doc);
    fz_var(outcome);
    fz_try(ctx)
    {
        outcome = OpenOutcome::unreadable;
        stream = file ? newFileStream(ctx, file) : fz_open_memory(ctx, data, size);
        outcome = OpenOutcome::failed;
        doc = pdf_open_document_with_stream(ctx, stream);
        outcome = OpenOutcome::ok;
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, doc);
        doc = nullptr;
    }
    *result = doc;
    return doc ? OpenOutcome::ok : outcome;
}

// -1 when the engine fails.
int needsPassword(fz_context* ctx, pdf_document* doc)
{
    int result = -1;
    fz_var(result);
    fz_try(ctx) result = pdf_needs_password(ctx, doc) ? 1 : 0;
    fz_catch(ctx) result = -1;
    return result;
}

bool authenticate(fz_context* ctx, pdf_document* doc, const char* password)
{
    int result = 0;
    fz_var(result);
    fz_try(ctx) result = pdf_authenticate_password(ctx, doc, password);
    fz_catch(ctx) result = 0;
    return result != 0;
}

// Whether the trailer names a document catalogue; false when the engine fails.
bool hasCatalog(fz_context* ctx, pdf_document* doc)
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx) ok = pdf_is_dict(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)));
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

}  // namespace

namespace engine {

OpenFile::~OpenFile()
{
    ::close(m_fd);
}

std::shared_ptr<const OpenFile> OpenFile::open(const QString& path)
{
    // Only regular files: a pipe or device would block the engine.
    struct stat info {};
    const int fd = openPlainFile(QFile::encodeName(path).constData(), O_RDONLY, info);
    if (fd < 0)
        return nullptr;
    auto file = std::shared_ptr<const OpenFile>(new (std::nothrow) OpenFile(fd, info.st_size, info.st_mtim));
    if (!file)
        ::close(fd);
    return file;
}

std::int64_t OpenFile::size() const
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        return -1;
    return info.st_size;
}

bool OpenFile::changed() const
{
    if (changeSeen())
        return true;
    struct stat info {};
    // Unknown is no change: a read that cannot be made fails by itself.
    if (::fstat(m_fd, &info) != 0)
        return false;
    if (info.st_size == m_openedSize && info.st_mtim.tv_sec == m_openedModified.tv_sec
        && info.st_mtim.tv_nsec == m_openedModified.tv_nsec)
        return false;
    if (!m_changed.exchange(true, std::memory_order_relaxed))
        qCInfo(lcPdf, "a file held open changed: its pages are no longer read");
    return true;
}

}  // namespace engine

bool PdfDocument::fileChanged() const
{
    return d->file && d->file->changed();
}

PdfOpenResult PdfDocument::open(const QString& path, const QString& password, const CancelFlag* stop)
{
    std::shared_ptr<const OpenFile> file = OpenFile::open(path);
    if (!file)
        return {PdfOpenStatus::notFound, nullptr};
    auto impl = std::make_unique<Impl>();
    impl->file = std::move(file);
    impl->stop = stop;
    impl->password = password;
    impl->sourceName = path;
    return openSource(std::move(impl), nullptr);
}

PdfOpenResult PdfDocument::openData(const QByteArray& data, const QString& password, const QString& sourceName)
{
    auto impl = std::make_unique<Impl>();
    impl->data = data;
    impl->password = password;
    impl->sourceName = sourceName;
    return openSource(std::move(impl), nullptr);
}

std::unique_ptr<PdfDocument> PdfDocument::clone(std::shared_ptr<const CancelFlag> stop) const
{
    // An instance opened now would read another file under this one's pages.
    if (fileChanged())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->file = d->file;
    impl->data = d->data;
    impl->password = d->password;
    impl->sourceName = d->sourceName;
    impl->heldStop = std::move(stop);
    impl->stop = impl->heldStop.get();
    return std::move(openSource(std::move(impl), this).document);
}

PdfOpenResult PdfDocument::openSource(std::unique_ptr<Impl> impl, const PdfDocument* shareWith)
{
    impl->messageName = impl->sourceName.toUtf8();
    impl->root = shareWith ? shareWith->d->root : EngineRoot::create();
    impl->ctx = impl->root ? impl->root->newMember(&impl->messageName) : nullptr;
    if (!impl->ctx) {
        qCWarning(lcPdf, "%s: cannot create an engine context", nameIn(&impl->messageName));
        return {PdfOpenStatus::damaged, nullptr};
    }
    OpenOutcome outcome;
    if (impl->file) {
        impl->fileSize = std::max<std::int64_t>(impl->file->size(), 0);
        auto* state = new (std::nothrow) FileStreamState;
        if (!state)
            return {PdfOpenStatus::damaged, nullptr};
        state->file = impl->file;
        state->stop = impl->stop;
        const OpenBudgetScope budget(impl->fileSize);
        outcome = openDocument(impl->ctx, state, nullptr, 0, &impl->doc);
    } else {
        impl->fileSize = impl->data.size();
        const OpenBudgetScope budget(impl->fileSize);
        outcome = openDocument(impl->ctx, nullptr, reinterpret_cast<const unsigned char*>(impl->data.constData()),
                               size_t(impl->data.size()), &impl->doc);
    }
    // A stopped open may have given up anywhere, with whatever the engine had read by then; an
    // open that met a change of its file read some of another.
    if (impl->stopped() || impl->fileChanged())
        return {PdfOpenStatus::damaged, nullptr};
    if (outcome == OpenOutcome::unreadable)
        return {PdfOpenStatus::notFound, nullptr};
    if (outcome != OpenOutcome::ok)
        return {PdfOpenStatus::damaged, nullptr};

    const QString password = impl->password;
    const int locked = needsPassword(impl->ctx, impl->doc);
    if (locked < 0)
        return {PdfOpenStatus::damaged, nullptr};
    if (locked == 1) {
        if (password.isEmpty())
            return {PdfOpenStatus::needsPassword, nullptr};
        // Newer encryption takes UTF-8 passwords; older takes single bytes (PDFDocEncoding,
        // close to Latin-1 for what can be typed).
        bool unlocked = authenticate(impl->ctx, impl->doc, password.toUtf8().constData());
        if (!unlocked) {
            const QByteArray latin1 = password.toLatin1();
            if (latin1 != password.toUtf8() && QString::fromLatin1(latin1) == password)
                unlocked = authenticate(impl->ctx, impl->doc, latin1.constData());
        }
        if (!unlocked)
            return {PdfOpenStatus::wrongPassword, nullptr};
    }

    {
        const OpenBudgetScope budget(impl->fileSize);
        if (!boundObjectStreams(impl->ctx, impl->doc, impl->fileSize))
            return {PdfOpenStatus::damaged, nullptr};
        impl->claimsBoundAtRepair = impl->doc->repair_attempted;
    }
    // A trailer without a catalogue is what is left of a truncated file: nothing to show.
    if (!hasCatalog(impl->ctx, impl->doc))
        return {PdfOpenStatus::damaged, nullptr};
    if (impl->stopped() || impl->fileChanged())
        return {PdfOpenStatus::damaged, nullptr};
    if (shareWith && !impl->file) {
        // The same bytes hold the same pages.
        impl->pageObjects = shareWith->d->pageObjects;
        impl->pageCount = installKnownPageMap(impl->ctx, impl->doc, impl->pageObjects) ? int(impl->pageObjects.size()) : -1;
    } else {
        impl->pageCount = installPageMap(impl->ctx, impl->doc, &impl->pageObjects);
    }
    if (impl->pageCount < 0 || impl->fileChanged())
        return {PdfOpenStatus::damaged, nullptr};
    impl->markOpenObjects();
    return {PdfOpenStatus::ok, std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)))};
}

}  // namespace qf
