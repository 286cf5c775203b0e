#include "E2EHarness.h"
#include "ProgramProcess.h"

#include "app/SingleInstance.h"
#include "model/AppShortcut.h"
#include "home/HomeBookGrid.h"
#include "home/HomeView.h"
#include "reader/ReaderAnnotationsContent.h"
#include "reader/ReaderSidebar.h"
#include "reader/ReaderScreenState.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/ReaderItemEditor.h"
#include "workspace/ReaderViewModel.h"

#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QSemaphore>
#include <QToolButton>

#include <atomic>
#include <cmath>

namespace qf::e2e {
namespace {


class ReaderScenarios : public E2EApp {
protected:
    ContextPDFView* canvas() { return reader() ? reader()->canvas() : nullptr; }

    // The item editor's button with that title, once the editor is open.
    QPushButton* editorButton(const QString& title)
    {
        QPushButton* found = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return reader() && reader()->editor() && reader()->editor()->isVisible()
                         && (found = button(reader()->editor(), title)); },
            waitLimitMs))
            << "no editor button " << title.toStdString();
        return found;
    }

    void nextPage(std::int64_t expected)
    {
        trigger({bookMenu, QStringLiteral("Next Page")});
        waitForSavedPage(expected);
    }

    std::int64_t savedPage(const Uuid& id) const
    {
        const auto state = model().readingStates().find(id);
        return state == model().readingStates().end() ? -1 : state->second.pageIndex;
    }

    // Runs the built program with `argument` as a second start; returns its exit code.
    int secondStart(const QString& argument)
    {
        // This process's own HOME, where its instance listens.
        ProgramProcess process(QProcessEnvironment::systemEnvironment(),
                               argument.isEmpty() ? QStringList() : QStringList{argument});
        EXPECT_TRUE(process.start());
        // The first instance (this process) has to answer while the second one waits.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !process.isRunning(); }, waitLimitMs))
            << process.output().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Pixels of the canvas inside a rectangle of a page (page space) that show a yellow mark:
    // blue well below red and green, which neither the paper, the black text nor the
    // selection gives.
    int yellowPixels(int pageIndex, const QRectF& pageRect)
    {
        // On a small screen the page is wider than the canvas: its part with the rectangle is
        // scrolled into view first.
        const double left = canvas()->viewportPointFor(pageIndex, pageRect.topLeft()).x();
        if (left < 0 || left + pageRect.width() > canvas()->viewport()->width()) {
            QScrollBar* bar = canvas()->horizontalScrollBar();
            bar->setValue(bar->value() + int(std::floor(left)) - 8);
            QCoreApplication::processEvents();
        }
        const QImage frame = canvas()->viewport()->grab().toImage();
        const qreal ratio = frame.devicePixelRatio();
        const QRectF shown = QRectF(canvas()->viewportPointFor(pageIndex, pageRect.topLeft()),
                                    canvas()->viewportPointFor(pageIndex, pageRect.bottomRight()))
                                 .normalized();
        const QRect pixels = QRectF(shown.topLeft() * ratio, shown.bottomRight() * ratio).toAlignedRect() & frame.rect();
        int count = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const QRgb pixel = frame.pixel(x, y);
                count += qBlue(pixel) + 60 < qRed(pixel) && qBlue(pixel) + 60 < qGreen(pixel);
            }
        return count;
    }
};

// Open a book, select a known word, highlight it, page down twice, quit: the next launch
// shows the same page with the highlight drawn and listed, and the pages read are recorded.
TEST_F(ReaderScenarios, HighlightAndPositionSurviveARelaunch)
{
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), makeBook(5, "Atlas", "Nebula")}});
    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    const Uuid id = model().screen().book()->id;

    // Double-click the word on page 1 (page space: the word's baseline is at y = 600).
    const QPointF wordPoint(90, 608);
    const QPoint at = canvas()->viewportPointFor(0, wordPoint).toPoint();
    QTest::mouseDClick(canvas()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->hasSelection(); }, waitLimitMs));
    EXPECT_EQ(canvas()->selectedText().trimmed(), QStringLiteral("Nebula"));

    trigger({bookMenu, QStringLiteral("Highlight…")});
    QPushButton* add = editorButton(QStringLiteral("Add"));
    ASSERT_TRUE(add);
    add->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().annotations().contains(id) && model().annotations().at(id).size() == 1; },
                                waitLimitMs));
    const ReaderAnnotation highlight = model().annotations().at(id).front();
    EXPECT_EQ(highlight.kind, ReaderAnnotationKind::highlight);
    EXPECT_EQ(highlight.color, ReaderAnnotationColor::yellow);
    EXPECT_EQ(highlight.pageIndex, 0);
    // Painted under its word, once the store has the record, and nowhere beside it.
    ASSERT_FALSE(highlight.rects.empty());
    const ReaderAnnotationRect& mark = highlight.rects.front();
    const QRectF markRect(mark.x, mark.y, mark.width, mark.height);
    canvas()->clearSelection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->annotationRecordAt(0, wordPoint).has_value(); }, waitLimitMs));
    EXPECT_GT(yellowPixels(0, markRect), int(markRect.width() * markRect.height() / 4));
    EXPECT_EQ(yellowPixels(0, markRect.translated(0, -3 * markRect.height())), 0);

    // Page down twice ("Next Page", ⌘↓): each step goes from the saved page, which the reader
    // saves after its quiet period.
    nextPage(1);
    nextPage(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->currentPage() == 2; }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto coverage = model().readingCoverage().find(id);
            return coverage != model().readingCoverage().end() && coverage->second.contains(2);
        },
        waitLimitMs));

    relaunch();
    waitForIdleLibrary();
    EXPECT_EQ(savedPage(id), 2);
    ASSERT_TRUE(model().readingCoverage().contains(id));
    EXPECT_TRUE(model().readingCoverage().at(id).contains(2));
    ASSERT_TRUE(model().annotations().contains(id));
    ASSERT_EQ(model().annotations().at(id).size(), 1u);

    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->currentPage() == 2; }, waitLimitMs));
    EXPECT_TRUE(window().windowTitle().contains(QStringLiteral("Page 3 of 5"))) << window().windowTitle().toStdString();
    // Drawn: the canvas finds the highlight under the word.
    EXPECT_TRUE(canvas()->annotationRecordAt(0, wordPoint).has_value());
    // Listed: the Highlights list of the sidebar (⌥⌘3) shows it.
    trigger({viewMenu, QStringLiteral("Sidebar Contents"), QStringLiteral("Highlights")});
    EXPECT_EQ(model().reader()->contentMode(), ReaderContentMode::highlights);
    ReaderAnnotationsContent* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = visibleChild<ReaderAnnotationsContent>(&window())); }, waitLimitMs));
    list->rebuildNow();
    ASSERT_EQ(list->list()->items().size(), 1u);
    EXPECT_EQ(list->list()->items().front().item.id, highlight.id);
}

// A bookmark with a note, a link to its page copied; back home, a second start of the program
// with that link makes this instance open the book at the page and then exits; a malformed
// link shows the alert.
TEST_F(ReaderScenarios, LinkFromASecondStartOpensTheBookmarkedPage)
{
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), makeBook(4, "Atlas")}});
    SingleInstance instance;  // the per-user socket in the suite's XDG_RUNTIME_DIR, as main() does
    ASSERT_EQ(instance.claim(QString()), SingleInstance::Claim::primary);
    QObject::connect(&instance, &SingleInstance::messageReceived, &app(), &QuirefoldApp::handleInstanceMessage);

    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    const Uuid id = model().screen().book()->id;
    nextPage(1);

    EXPECT_TRUE(isEnabled({bookMenu, QStringLiteral("Add Bookmark…")}));
    trigger({bookMenu, QStringLiteral("Add Bookmark…")});
    QPushButton* add = editorButton(QStringLiteral("Add"));
    ASSERT_TRUE(add);
    auto* note = reader()->editor()->findChild<ReaderNoteField*>();
    ASSERT_TRUE(note);
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral("Check the map"));
    add->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model().bookmarks().contains(id) && model().bookmarks().at(id).size() == 1; }, waitLimitMs));
    EXPECT_EQ(model().bookmarks().at(id).front().pageIndex, 1);
    EXPECT_EQ(model().bookmarks().at(id).front().note, QStringLiteral("Check the map"));
    settleMenus();
    EXPECT_TRUE(menuAction(menuBar(), {bookMenu, QStringLiteral("Edit Bookmark…")}));

    trigger({bookMenu, QStringLiteral("Copy Link to This Page")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_clipboard.text.isEmpty(); }, waitLimitMs));
    const QString link = m_clipboard.text;
    EXPECT_TRUE(link.startsWith(QStringLiteral("quirefold:"))) << link.toStdString();

    trigger({QStringLiteral("Library"), QStringLiteral("Show Library")});
    ASSERT_TRUE(model().screen().isHome());

    EXPECT_EQ(secondStart(link), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().screen().isReader(); }, waitLimitMs));
    EXPECT_EQ(model().screen().book()->id, id);
    waitForReadyReader();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->currentPage() == 1; }, waitLimitMs));
    // Opened from the link, the page has the keyboard focus.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == canvas(); }, waitLimitMs));

    // A plain second start only brings this window forward.
    EXPECT_EQ(secondStart(QString()), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(model().screen().isReader());
    EXPECT_FALSE(model().errorMessage());

    EXPECT_EQ(secondStart(QStringLiteral("quirefold://not-a-link")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented(ContentView::Presentation::error); }, waitLimitMs));
    auto* alert = qobject_cast<QMessageBox*>(presented(ContentView::Presentation::error));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("This is not a valid Quirefold local link."));
    button(alert, QStringLiteral("OK"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().errorMessage(); }, waitLimitMs));
}

// An opened book has the keyboard focus on its page; Next and Previous Page repeat as fast
// as they are pressed, each from the page shown; after a change of page layout, switching to
// another book leaves the first book's layout as it was saved.
TEST_F(ReaderScenarios, PagingRepeatsAndSwitchingBooksKeepsEachLayout)
{
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), makeBook(12, "Atlas")},
                       {QStringLiteral("Birds.pdf"), makeBook(3, "Birds")}});
    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    const Uuid atlas = model().screen().book()->id;

    // The page, not the search field, takes the keys.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == canvas(); }, waitLimitMs))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    const int top = canvas()->verticalScrollBar()->value();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_GT(canvas()->verticalScrollBar()->value(), top);
    canvas()->goToPage(0);

    // Pressed again before the position is saved, each press moves on one page.
    const QKeySequence next = appShortcut::keyboardShortcut(AppShortcut::nextPage);
    const QKeySequence previous = appShortcut::keyboardShortcut(AppShortcut::previousPage);
    for (int page = 1; page <= 5; ++page) {
        press(next);
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->currentPage() == page; }, waitLimitMs)) << page;
    }
    for (int page = 4; page >= 3; --page) {
        press(previous);
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->currentPage() == page; }, waitLimitMs)) << page;
    }
    waitForSavedPage(3);

    trigger({viewMenu, QStringLiteral("Page Layout"), QStringLiteral("Single Page")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model().readingStates().at(atlas).displayMode == ReaderDisplayMode::singlePage; }, waitLimitMs));

    // Birds, in continuous scroll, from the reader's sidebar: the old screen goes away later.
    QPointer<ReaderView> old = reader();
    const Book birds = *bookTitled(QStringLiteral("Birds"));
    model().openBook(birds);
    waitForReadyReader();
    EXPECT_EQ(model().reader()->displayMode(), ReaderDisplayMode::continuousScroll);
    ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, waitLimitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(model().readingStates().at(atlas).displayMode, ReaderDisplayMode::singlePage);
    EXPECT_EQ(model().readingStates().at(atlas).pageIndex, 3);
}

// A window of 1024 by 640 with the sidebar shown leaves the pages less room than a page's
// width: Two Pages, a zoom and a narrower window each keep the current page in view (the cover
// spread showed only its empty left slot).
TEST_F(ReaderScenarios, ANarrowWindowKeepsTheCurrentPageInViewThroughLayoutZoomAndSize)
{
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), makeBook(12, "Atlas")}});
    window().showNormal();
    window().resize(1024, 640);
    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    model().reader()->setSidebarVisibility(ReaderSidebarVisibility::all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader()->sidebar()->isVisible(); }, waitLimitMs));
    const auto pageShows = [&] {
        const std::optional<int> page = canvas()->currentPage();
        const auto rect = page ? canvas()->pageRectInViewport(*page) : std::nullopt;
        if (!rect)
            return false;
        const double across = rect->intersected(QRectF(canvas()->viewport()->rect())).width();
        return across >= std::min(rect->width(), double(canvas()->viewport()->width())) - 1;
    };
    const auto mode = [&] { return model().reader()->displayMode(); };

    trigger({viewMenu, QStringLiteral("Page Layout"), QStringLiteral("Two Pages")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode() == ReaderDisplayMode::twoPages; }, waitLimitMs));
    ASSERT_GT(canvas()->layout().documentSize.width(), 1.5 * canvas()->viewport()->width());
    EXPECT_TRUE(QTest::qWaitFor(pageShows, waitLimitMs)) << "two pages, page " << canvas()->currentPage().value_or(-1);
    EXPECT_EQ(canvas()->currentPage(), 0);

    // The next spread by its shortcut, then a zoom by its shortcut.
    press(appShortcut::keyboardShortcut(AppShortcut::nextPage));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->currentPage() == 1; }, waitLimitMs));
    EXPECT_TRUE(pageShows());
    press(appShortcut::keyboardShortcut(AppShortcut::zoomIn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().reader()->zoom() > 1.0; }, waitLimitMs));
    EXPECT_TRUE(QTest::qWaitFor(pageShows, waitLimitMs)) << "zoomed, page " << canvas()->currentPage().value_or(-1);
    EXPECT_EQ(canvas()->currentPage(), 1);

    // A narrower window, then the other layouts.
    window().resize(820, 600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas()->viewport()->width() < 400 && pageShows(); }, waitLimitMs));
    for (ReaderDisplayMode layout : {ReaderDisplayMode::singlePage, ReaderDisplayMode::continuousScroll}) {
        trigger({viewMenu, QStringLiteral("Page Layout"), title(layout)});
        EXPECT_TRUE(QTest::qWaitFor([&] { return mode() == layout && pageShows(); }, waitLimitMs))
            << title(layout).toStdString();
        EXPECT_EQ(canvas()->currentPage(), 1) << title(layout).toStdString();
    }
}

// A book left and opened again at 1024 by 640 shows what it showed, in every layout, with the
// sidebar shown or hidden, and with the sidebar shown or hidden while the book loads: scrolled
// fully left, the page's left edge stands where it stood (Two Pages came back cut by 128
// pixels: the pages' column narrowed once the sidebar's contents came, and the view kept its
// centre).
TEST_F(ReaderScenarios, AReopenedBookShowsWhatItShowed)
{
    auto gate = std::make_shared<QSemaphore>(0);
    auto held = std::make_shared<std::atomic<bool>>(false);
    readerLoader = [gate, held](const QString& path, std::shared_ptr<const CancelFlag> stop) {
        if (held->load())
            gate->acquire();
        return loadDocumentData(path, std::move(stop));
    };
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), makeBook(12, "Atlas")}});
    window().showNormal();
    window().resize(1024, 640);
    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    const Uuid id = model().screen().book()->id;
    press(appShortcut::keyboardShortcut(AppShortcut::zoomIn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().reader()->zoom() > 1.0; }, waitLimitMs));

    using V = ReaderSidebarVisibility;
    struct Case {
        ReaderDisplayMode layout;
        V sidebar;
        // The sidebar shown or hidden while the book loads, if at all.
        std::optional<V> whileLoading;
    };
    const Case cases[] = {
        {ReaderDisplayMode::twoPages, V::all, std::nullopt},
        {ReaderDisplayMode::singlePage, V::all, std::nullopt},
        {ReaderDisplayMode::continuousScroll, V::all, std::nullopt},
        {ReaderDisplayMode::twoPages, V::detailOnly, std::nullopt},
        {ReaderDisplayMode::twoPages, V::all, V::detailOnly},
        {ReaderDisplayMode::twoPages, V::detailOnly, V::all},
        {ReaderDisplayMode::continuousScroll, V::all, V::detailOnly},
    };
    for (const Case& c : cases) {
        const std::string name = title(c.layout).toStdString() + (c.sidebar == V::all ? ", sidebar" : ", no sidebar")
                                 + (c.whileLoading ? ", toggled while loading" : "");
        SCOPED_TRACE(name);
        model().reader()->setSidebarVisibility(c.sidebar);
        if (model().reader()->displayMode() != c.layout)
            trigger({viewMenu, QStringLiteral("Page Layout"), title(c.layout)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas() && canvas()->displayMode() == c.layout; }, waitLimitMs));
        model().reader()->setTargetPage(3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->currentPage() == 3; }, waitLimitMs));
        // Fully left: the page's left edge shows.
        canvas()->horizontalScrollBar()->setValue(0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto state = model().readingStates().find(id);
                return state != model().readingStates().end() && state->second.pageIndex == 3
                       && state->second.displayMode == c.layout;
            },
            waitLimitMs))
            << "saved page " << model().readingStates().at(id).pageIndex << ", layout "
            << title(model().readingStates().at(id).displayMode).toStdString() << ", shown "
            << canvas()->currentPage().value_or(-1);
        const int page = *canvas()->currentPage();
        const std::optional<QRectF> before = canvas()->pageRectInViewport(page);
        ASSERT_TRUE(before);
        // The pages are wider than the view: a shift shows.
        EXPECT_GT(canvas()->layout().documentSize.width(), canvas()->viewport()->width());

        press(appShortcut::keyboardShortcut(AppShortcut::showLibrary));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().screen().isHome(); }, waitLimitMs));
        if (c.whileLoading) {
            held->store(true);
            model().openBook(*bookTitled(QStringLiteral("Atlas")));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    auto* opening = qobject_cast<ReaderView*>(content().screenWidget());
                    return opening && opening->isVisible();
                },
                waitLimitMs));
            model().reader()->setSidebarVisibility(*c.whileLoading);
            settleMenus();
            model().reader()->setSidebarVisibility(c.sidebar);
            settleMenus();
            held->store(false);
            gate->release();
        } else {
            openBookFromGrid(QStringLiteral("Atlas"));
        }
        waitForReadyReader();
        // Until the first page is painted, with the sidebar's contents in place.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return canvas()->hasPaintedPage() && canvas()->currentPage() == page; }, waitLimitMs));
        settleMenus();
        const std::optional<QRectF> after = canvas()->pageRectInViewport(page);
        ASSERT_TRUE(after);
        // Within the page-break margin: the position saved is the page's, not the view's.
        EXPECT_NEAR(after->left(), before->left(), PageLayout::pageBreakMargin);
        EXPECT_NEAR(after->top(), before->top(), 1);
        EXPECT_EQ(reader()->sidebar()->isVisible(), c.sidebar == V::all);
    }
}

// Zoom items are disabled at home and while the document loads; thirty "Zoom In" stop at 4.0
// with the item disabled in the menu and the toolbar; a hidden sidebar stays hidden for the
// next book.
TEST_F(ReaderScenarios, ZoomAndMenuStates)
{
    // The reader's file load waits at a gate the test opens.
    auto gate = std::make_shared<QSemaphore>(0);
    auto held = std::make_shared<std::atomic<bool>>(true);
    readerLoader = [gate, held](const QString& path, std::shared_ptr<const CancelFlag> stop) {
        if (held->load())
            gate->acquire();
        return loadDocumentData(path, stop);
    };
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), makeBook(3, "Atlas")},
                       {QStringLiteral("Birds.pdf"), makeBook(2, "Birds")}});
    const QStringList zoomIn{viewMenu, QStringLiteral("Zoom In")};
    const QStringList zoomOut{viewMenu, QStringLiteral("Zoom Out")};
    const QStringList actual{viewMenu, QStringLiteral("Actual Size")};
    EXPECT_FALSE(isEnabled(zoomIn));
    EXPECT_FALSE(isEnabled(zoomOut));
    EXPECT_FALSE(isEnabled(actual));
    EXPECT_FALSE(isEnabled({viewMenu, QStringLiteral("Hide Sidebar")}));
    expectNoSharedShortcuts();

    auto* home = qobject_cast<HomeView*>(content().screenWidget());
    ASSERT_TRUE(home);
    home->rebuildNow();
    const Book atlas = *bookTitled(QStringLiteral("Atlas"));
    std::optional<QRect> rect;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rect = home->grid()->itemRect(atlas.id)).has_value(); }, waitLimitMs));
    QTest::mouseClick(home->grid()->viewport(), Qt::LeftButton, {}, rect->center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().screen().isReader(); }, waitLimitMs));
    settleMenus();
    // Loading: the sidebar items work, the document's do not.
    EXPECT_FALSE(model().reader()->isDocumentReady());
    EXPECT_FALSE(isEnabled(zoomIn));
    EXPECT_FALSE(isEnabled({viewMenu, QStringLiteral("Page Layout"), QStringLiteral("Two Pages")}));
    EXPECT_FALSE(isEnabled({QStringLiteral("Edit"), QStringLiteral("Find"), QStringLiteral("Find…")}));
    EXPECT_TRUE(isEnabled({viewMenu, QStringLiteral("Hide Sidebar")}));
    held->store(false);
    gate->release();
    waitForReadyReader();
    EXPECT_TRUE(isEnabled(zoomIn));
    EXPECT_TRUE(isEnabled({QStringLiteral("Edit"), QStringLiteral("Find"), QStringLiteral("Find…")}));
    expectNoSharedShortcuts();

    // Zoom In by its menu item, as ⌘+ does, thirty times or until it is disabled.
    for (int i = 0; i < 30; ++i) {
        settleMenus();
        QAction* action = menuAction(menuBar(), zoomIn);
        ASSERT_TRUE(action);
        if (!action->isEnabled())
            break;
        action->trigger();
    }
    settleMenus();
    EXPECT_DOUBLE_EQ(model().reader()->zoom(), 4.0);
    EXPECT_FALSE(isEnabled(zoomIn));
    EXPECT_FALSE(reader()->zoomInButton()->isEnabled());
    EXPECT_TRUE(isEnabled(zoomOut));
    EXPECT_TRUE(isEnabled(actual));
    trigger(actual);
    settleMenus();
    EXPECT_DOUBLE_EQ(model().reader()->zoom(), 1.0);
    EXPECT_FALSE(isEnabled(actual));
    EXPECT_TRUE(reader()->zoomInButton()->isEnabled());

    // The sidebar hidden for one book is hidden for the next.
    trigger({viewMenu, QStringLiteral("Hide Sidebar")});
    EXPECT_EQ(model().reader()->sidebarVisibility(), ReaderSidebarVisibility::detailOnly);
    settleMenus();
    EXPECT_TRUE(menuAction(menuBar(), {viewMenu, QStringLiteral("Show Sidebar")}));
    trigger({QStringLiteral("Library"), QStringLiteral("Show Library")});
    openBookFromGrid(QStringLiteral("Birds"));
    waitForReadyReader();
    EXPECT_EQ(model().reader()->sidebarVisibility(), ReaderSidebarVisibility::detailOnly);
    EXPECT_FALSE(reader()->sidebar()->isVisible());
    EXPECT_TRUE(menuAction(menuBar(), {viewMenu, QStringLiteral("Show Sidebar")}));
}

// A PDF of random bytes shows the unreadable state; the locked PDF shows the password notice
// and " - Locked"; reset progress asks first (Cancel changes nothing); removing a book keeps
// its file.
TEST_F(ReaderScenarios, BrokenAndLockedBooksResetAndRemove)
{
    QByteArray noise(4096, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    noise.prepend("%PDF-1.7\n");
    const QString plain = writeFile(QStringLiteral("Work/Vault.pdf"), makeBook(2, "Vault"));
    const QString locked = lockWithQpdf(plain, path(QStringLiteral("Work/Locked.pdf")));
    ASSERT_FALSE(locked.isEmpty()) << "qpdf could not lock the fixture";
    launchWithLibrary({{QStringLiteral("Noise.pdf"), noise},
                       {QStringLiteral("Locked.pdf"), fileBytes(locked)},
                       {QStringLiteral("Atlas.pdf"), makeBook(3, "Atlas")}});

    // The random bytes: opened, and the reader says it cannot show them.
    std::optional<Book> noiseBook;
    for (const Book& candidate : model().books())
        if (candidate.fileName == QStringLiteral("Noise.pdf"))
            noiseBook = candidate;
    ASSERT_TRUE(noiseBook) << "imported " << model().lastImportSummary()->imported << " failed "
                           << model().lastImportSummary()->failed << " books " << model().books().size();
    model().openBook(*noiseBook);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader() && (reader()->loadError() || reader()->document()); }, waitLimitMs));
    EXPECT_TRUE(reader()->loadError().has_value());
    EXPECT_FALSE(reader()->document());
    EXPECT_TRUE(reader()->detailPane() == ReaderScreenState::DetailPane::loadError
                || reader()->detailPane() == ReaderScreenState::DetailPane::unavailable);
    EXPECT_FALSE(model().reader()->isDocumentReady());
    trigger({QStringLiteral("Library"), QStringLiteral("Show Library")});

    // The locked one: the password notice and " - Locked" in the title bar.
    // Its metadata, read after the scan, marks it as needing a password.
    std::optional<Book> lockedBook;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const Book& candidate : model().books())
                if (candidate.fileName == QStringLiteral("Locked.pdf"))
                    lockedBook = candidate;
            return lockedBook && lockedBook->availability == BookAvailability::passwordRequired;
        },
        waitLimitMs));
    model().openBook(*lockedBook);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader() && reader()->detailPane() == ReaderScreenState::DetailPane::passwordRequired; },
                                waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().windowTitle().endsWith(QStringLiteral(" - Locked")); }, waitLimitMs))
        << window().windowTitle().toStdString();
    EXPECT_TRUE(visibleChild<PasswordRequiredView>(&window()));
    trigger({QStringLiteral("Library"), QStringLiteral("Show Library")});

    // Reset progress: Cancel keeps the page, confirming returns to page 1.
    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    const Book atlas = *model().screen().book();
    nextPage(1);
    const QStringList reset{bookMenu, QStringLiteral("Clear Reading Data"), QStringLiteral("Reset Progress…")};
    trigger(reset);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented(ContentView::Presentation::maintenance); }, waitLimitMs));
    auto* dialog = qobject_cast<QMessageBox*>(presented(ContentView::Presentation::maintenance));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), QStringLiteral("Reset progress?"));
    button(dialog, QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().bookMaintenanceRequest(); }, waitLimitMs));
    EXPECT_EQ(savedPage(atlas.id), 1);
    trigger(reset);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented(ContentView::Presentation::maintenance); }, waitLimitMs));
    button(presented(ContentView::Presentation::maintenance), QStringLiteral("Reset Progress"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedPage(atlas.id) <= 0; }, waitLimitMs));

    // Remove from the library: the record goes, the file stays.
    const QString file = *model().filePath(atlas);
    trigger({bookMenu, QStringLiteral("Remove from Quirefold…")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented(ContentView::Presentation::removeBook); }, waitLimitMs));
    auto* remove = qobject_cast<QMessageBox*>(presented(ContentView::Presentation::removeBook));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), QStringLiteral("Remove from Quirefold?"));
    button(remove, QStringLiteral("Remove from Quirefold"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bookTitled(QStringLiteral("Atlas")); }, waitLimitMs));
    EXPECT_TRUE(model().screen().isHome());
    EXPECT_TRUE(QFileInfo::exists(file));
}

}  // namespace
}  // namespace qf::e2e
