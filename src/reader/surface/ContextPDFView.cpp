/*
 * Sets up the reading canvas and takes in what it shows: the document, the annotation records and
 * the markup settings. A new document resets what belonged to the old one, then page sizes, layout
 * and scroll position are built again in that order. Two single-shot timers steer rendering, one
 * gathering requests and one limiting the wait for the first page.
 */
#include "ContextPDFView.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScrollBar>

#include <algorithm>

namespace qf {

namespace {

// How long the other visible pages wait for the first one before they are asked for anyway.
constexpr int firstPageWaitMs = 500;

}  // namespace

ContextPDFView::ContextPDFView(const Uuid& bookID, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_bookID(bookID)
{
    setObjectName(QStringLiteral("ContextPDFView"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_desk = palette().color(QPalette::Window).darker(106);
    m_renderTimer.setSingleShot(true);
    // A zero interval fires once control is back in the event loop, and restarting a running timer
    // does not queue a second shot, so several requests in a row end in one requestRenders.
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &ContextPDFView::requestRenders);
    m_firstPageWait.setSingleShot(true);
    m_firstPageWait.setInterval(firstPageWaitMs);
    connect(&m_firstPageWait, &QTimer::timeout, this, &ContextPDFView::firstPageShown);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] {
        if (m_activityChanged)
            m_activityChanged();
    });
}

ContextPDFView::~ContextPDFView()
{
    // The document is shared and can outlive this view, so renders asked for in the view's name
    // must be cancelled here.
    if (m_document)
        m_document->cancelRenders(this);
}

// --- Records -----------------------------------------------------------------------------

void ContextPDFView::setBookmarkedPages(const QSet<int>& pages)
{
    m_bookmarkedPages = pages;
}

void ContextPDFView::setAnnotationRecords(const QHash<Uuid, ReaderAnnotation>& records)
{
    m_annotationRecords = records;
    m_annotationOrder.clear();
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        m_annotationOrder.push_back(it.key());
    // A hash has no fixed order. Sorting by creation time, with the ID breaking ties, gives the
    // same stacking for the same records each time.
    std::sort(m_annotationOrder.begin(), m_annotationOrder.end(), [&](const Uuid& a, const Uuid& b) {
        const ReaderAnnotation& x = m_annotationRecords[a];
        const ReaderAnnotation& y = m_annotationRecords[b];
        return x.createdAt != y.createdAt ? x.createdAt < y.createdAt : a < b;
    });
    // A preview must not outlive its record.
    if (m_previewedAnnotationID && !m_annotationRecords.contains(*m_previewedAnnotationID))
        closeNotePreview();
    viewport()->update();
}

void ContextPDFView::setMarkup(bool enabled, ReaderAnnotationKind kind, ReaderAnnotationColor color)
{
    m_markupModeEnabled = enabled;
    m_markupKind = kind;
    m_markupColor = color;
}

// --- Document ----------------------------------------------------------------------------

void ContextPDFView::setDocument(std::shared_ptr<ThemedPDFDocument> document)
{
    // Must come before the pointer is replaced, while the old document can still be reached.
    if (m_document)
        m_document->cancelRenders(this);
    m_document = std::move(document);
    // Goes up on each call, even for a null document, so a number noted earlier no longer matches.
    ++m_documentGeneration;
    m_keys = std::make_shared<ThemedPageKeys>();
    m_hasShownPage = false;
    m_hasPaintedPage = false;
    m_heldPrefetch.reset();
    m_firstPageWait.stop();
    m_textPages.clear();
    m_links.clear();
    // The selection's ends are page and caret numbers of the old document and mean nothing in the
    // new one.
    m_anchor.reset();
    m_focus.reset();
    m_pagedPage = 0;
    m_lastReportedPage.reset();
    closeNotePreview();
    m_pageSizes.clear();
    if (m_document) {
        m_pageSizes.reserve(std::size_t(m_document->pageCount()));
        for (int i = 0; i < m_document->pageCount(); ++i)
            m_pageSizes.push_back(m_document->pageSize(i));
    }
    // The page sizes must be complete by now. No position is kept, since it would come from the
    // old document.
    relayout(false);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewChanged();
}

std::function<std::unique_ptr<PdfDocument>()> ContextPDFView::documentOpener() const
{
    // The empty function must be tested before it is called.
    if (!m_document)
        return {};
    return m_document->opener();
}

}  // namespace qf
