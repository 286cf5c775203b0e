#pragma once

#include "PageGeometry.h"
#include "TextPage.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

enum class PdfOpenStatus {
    ok,
    needsPassword,  // encrypted with a user password, and none was given
    wrongPassword,  // a password was given and it opens nothing
    damaged,        // not a PDF, or too broken to repair
    notFound,       // no file at the path, or it cannot be read
};

// Lets another thread stop a long engine call (rendering, text extraction, find). A flag
// serves one operation at a time; once set it stays set.
class CancelFlag {
public:
    CancelFlag();
    ~CancelFlag();
    CancelFlag(const CancelFlag&) = delete;
    CancelFlag& operator=(const CancelFlag&) = delete;

    void cancel() noexcept;
    bool isCancelled() const noexcept;

private:
    friend class PdfDocument;
    struct Cookie;
    std::unique_ptr<Cookie> m_cookie;
};

// One item of a document's outline, as the file states it.
struct PdfOutlineItem {
    QString title;                    // as stored; empty when the item has none
    std::optional<int> pageIndex;     // absent without a destination inside the document
    bool isOpen = false;              // the item shows its children
    std::vector<PdfOutlineItem> children;

    bool operator==(const PdfOutlineItem&) const = default;
};

// A link area of a page: either a destination in the document or a URI.
struct PdfLink {
    QRectF area;                           // page space
    std::optional<int> pageIndex;          // destination page
    std::optional<QPointF> point;          // destination point on that page, page space
    QString uri;                           // set for links that leave the document

    bool operator==(const PdfLink&) const = default;
};

// How highlights of the file are laid over a page that was recoloured after rendering.
enum class PdfMarkupBlend { multiply, screen };

struct PdfRenderOptions {
    PageBox box = PageBox::crop;
    // Pixels per point along the shown page's width and height.
    double scaleX = 1;
    double scaleY = 1;
    // The image size, and the pixel of the whole scaled page at the image's top left:
    // a clip of the page when the image is smaller than the page.
    QSize size;
    QPoint origin;
    bool annotations = true;  // draw the file's own annotations
    CancelFlag* cancel = nullptr;
    // Past this much of the drawing thread's own CPU time the drawing stops and gives a null
    // image (and sets `cancel` when given); zero for none.
    std::chrono::milliseconds timeLimit{0};
    // When set, the page's content is rendered first and handed to this to recolour; it
    // returns the recoloured page (ARGB32 premultiplied, same size). The file's annotations
    // are then drawn over it as renderAnnotationsOver does (when `annotations` is set), in
    // one pass over the page. With greyContent the content comes in grey levels
    // (Grayscale8), which is faster for a recolouring that only looks at lightness.
    std::function<QImage(QImage content)> recolour;
    bool greyContent = false;
    PdfMarkupBlend markupBlend = PdfMarkupBlend::multiply;
    double highlightAlpha = 1;
};

class PdfDocument;

struct PdfOpenResult {
    PdfOpenStatus status = PdfOpenStatus::damaged;
    std::unique_ptr<PdfDocument> document;  // set exactly when status is ok
};

// An open PDF file on the engine. Not thread-safe: an instance serves one thread at a time,
// and a second thread opens its own instance of the same file. Nothing here throws; a
// failing engine call gives an empty or absent result.
class PdfDocument {
public:
    // Opens a PDF file (only PDF, whatever its name). An empty password means none. The file
    // stays open while the document or any clone of it lives, and they all read it: whatever
    // later happens to the path (a rename, a move, another file put there) changes nothing.
    // Bytes written into the file itself are another matter (see fileChanged).
    // Once `stop` is set (from any thread), this instance's reads of the file fail: an open
    // under way ends as damaged, whatever the engine was doing with the file (repairing a
    // broken one among others). `stop` outlives the document.
    static PdfOpenResult open(const QString& path, const QString& password = QString(),
                              const CancelFlag* stop = nullptr);
    // Opens a PDF from bytes in memory; the document keeps them. `sourceName` is the file they
    // were read from, for the messages about it.
    static PdfOpenResult openData(const QByteArray& data, const QString& password = QString(),
                                  const QString& sourceName = QString());

    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;

    // Another instance of the same document for another thread (the same file, whatever became
    // of its name, or the same bytes), sharing this one's engine
    // caches (one byte budget for decoded fonts and images, and the drawn glyphs); the engine
    // knows fonts and images per instance, so each instance loads those of the pages it
    // reads for itself. Null when the file cannot be opened again or has changed. Safe to call
    // while this instance is in use. Once `stop` is set (from any thread), the clone's reads of the
    // file fail, as an instance opened with it (this instance's own flag is not passed on).
    std::unique_ptr<PdfDocument> clone(std::shared_ptr<const CancelFlag> stop = {}) const;
    // Whether the file the document was opened from changed since (its size or modification
    // time): another file copied over it, say. Its instances then give nothing more that they
    // would have to read from it (pages, text, links: null or empty, as for a failure), and no
    // instance opens, so that what they show is never partly the other file's. Looks at the
    // file now. False for a document in memory. Safe to call from any thread.
    bool fileChanged() const;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int pageCount() const;
    // The object slots the engine keeps for the file (its cross-reference length): what the
    // file holds, never a count it merely claims beyond what its bytes can hold.
    int objectSlotCount() const;
    // The largest block the engine asked for on the calling thread, for any document, since
    // the last call: what a file made the engine try to hold at once.
    static std::size_t takeLargestEngineRequest();
    // The document information's title and author when they are text.
    std::optional<QString> title() const;
    std::optional<QString> author() const;

    std::optional<PageGeometry> pageGeometry(int pageIndex) const;
    // Every page's geometry, each as pageGeometry gives it, read from the page objects the
    // page count found: looking pages up one by one walks the page tree each time, which
    // for a long book costs far more than opening it.
    std::vector<std::optional<PageGeometry>> pageGeometries() const;
    // One entry per page from the file's page labels, untrimmed; all absent when the file
    // has none.
    std::vector<std::optional<QString>> pageLabels() const;
    std::vector<PdfOutlineItem> outline() const;
    std::vector<PdfLink> links(int pageIndex) const;

    // Renders a page into an ARGB32 premultiplied image on opaque white paper. A null image
    // when the page does not exist, the size is empty or too large, rendering fails, the
    // flag was set or the time limit passed, or the page nests its resources (forms,
    // patterns, fonts) too deeply or holds too many of them to be drawn in bounded time (the
    // same pages give no text and no links). `ranOutOfTime`, when given, tells whether the time
    // limit stopped the drawing (and not the flag set by its owner before).
    QImage renderPage(int pageIndex, const PdfRenderOptions& options, bool* ranOutOfTime = nullptr) const;
    // The whole box at one scale, each side rounded to the nearest pixel (at least 1).
    QImage renderPage(int pageIndex, double scale, PageBox box = PageBox::crop) const;

    // Draws the page's own annotations over an image rendered without them (the same
    // options as that render): highlights filled in their colour with the blend and alpha
    // given, inset by a tenth of their shorter side; underlines and strike-outs as lines one
    // point wide; every other annotation and form field by the engine. Hidden annotations
    // are skipped. False when the page cannot be read.
    bool renderAnnotationsOver(QImage& image, int pageIndex, const PdfRenderOptions& options, PdfMarkupBlend blend,
                               double highlightAlpha) const;

    // The page's text; absent when the page does not exist, extraction fails or the flag
    // was set.
    std::optional<TextPage> textPage(int pageIndex, CancelFlag* cancel = nullptr) const;

private:
    struct Impl;
    explicit PdfDocument(std::unique_ptr<Impl> impl);
    // Opens the file or the bytes the state names; a clone shares `shareWith`'s engine caches.
    static PdfOpenResult openSource(std::unique_ptr<Impl> impl, const PdfDocument* shareWith);

    std::unique_ptr<Impl> d;
};

}  // namespace qf
