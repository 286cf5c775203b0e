// The engine's access to a document's file: opening it (from a path or from bytes), unlocking
// it, and opening further instances of it for other threads.

#include "PdfDocumentImpl.h"
#include "PdfLog.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace qf {

using namespace engine;

namespace {

enum class OpenOutcome { ok, failed, unreadable };

OpenOutcome openDocument(fz_context* ctx, const char* path, const unsigned char* data, size_t size,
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
        stream = path ? fz_open_file(ctx, path) : fz_open_memory(ctx, data, size);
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

PdfOpenResult PdfDocument::open(const QString& path, const QString& password)
{
    const QFileInfo info(path);
    // Only regular files: a pipe or device would block the engine.
    if (!info.isFile())
        return {PdfOpenStatus::notFound, nullptr};
    return openSource(&path, nullptr, password, path);
}

PdfOpenResult PdfDocument::openData(const QByteArray& data, const QString& password, const QString& sourceName)
{
    return openSource(nullptr, &data, password, sourceName);
}

std::unique_ptr<PdfDocument> PdfDocument::clone() const
{
    PdfOpenResult opened = d->path.isEmpty() ? openSource(nullptr, &d->data, d->password, d->sourceName, this)
                                             : openSource(&d->path, nullptr, d->password, d->sourceName, this);
    return std::move(opened.document);
}

PdfOpenResult PdfDocument::openSource(const QString* path, const QByteArray* data, const QString& password,
                                      const QString& sourceName, const PdfDocument* shareWith)
{
    auto impl = std::make_unique<Impl>();
    impl->password = password;
    if (path)
        impl->path = *path;
    impl->sourceName = sourceName;
    impl->messageName = sourceName.toUtf8();
    impl->root = shareWith ? shareWith->d->root : EngineRoot::create();
    impl->ctx = impl->root ? impl->root->newMember(&impl->messageName) : nullptr;
    if (!impl->ctx) {
        qCWarning(lcPdf, "%s: cannot create an engine context", nameIn(&impl->messageName));
        return {PdfOpenStatus::damaged, nullptr};
    }
    OpenOutcome outcome;
    if (path) {
        const QByteArray encoded = QFile::encodeName(*path);
        impl->fileSize = QFileInfo(*path).size();
        const OpenBudgetScope budget(impl->fileSize);
        outcome = openDocument(impl->ctx, encoded.constData(), nullptr, 0, &impl->doc);
    } else {
        impl->data = *data;
        impl->fileSize = impl->data.size();
        const OpenBudgetScope budget(impl->fileSize);
        outcome = openDocument(impl->ctx, nullptr, reinterpret_cast<const unsigned char*>(impl->data.constData()),
                               size_t(impl->data.size()), &impl->doc);
    }
    if (outcome == OpenOutcome::unreadable)
        return {PdfOpenStatus::notFound, nullptr};
    if (outcome != OpenOutcome::ok)
        return {PdfOpenStatus::damaged, nullptr};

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
    if (shareWith && !path) {
        // The same bytes hold the same pages.
        impl->pageObjects = shareWith->d->pageObjects;
        impl->pageCount = installKnownPageMap(impl->ctx, impl->doc, impl->pageObjects) ? int(impl->pageObjects.size()) : -1;
    } else {
        impl->pageCount = installPageMap(impl->ctx, impl->doc, &impl->pageObjects);
    }
    if (impl->pageCount < 0)
        return {PdfOpenStatus::damaged, nullptr};
    impl->markOpenObjects();
    return {PdfOpenStatus::ok, std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)))};
}

}  // namespace qf
