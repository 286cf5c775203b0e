/*
 * Drives the real application from inside the test process: builds PDFs, launches the app over a
 * temporary home, clicks and triggers its widgets, and waits for the results. SetUp and TearDown
 * bracket each test, and launch and quit may repeat between them, with settings, file-panel
 * answers and fake services kept in the fixture so that they outlive an application instance.
 * Steps run on the GUI thread, so waiting pumps the event loop through qWaitFor or processEvents
 * until the model or a widget shows the expected state. Most helpers assume that launch has
 * succeeded, since they reach the window and model through m_app.
 */
#include "E2EHarness.h"

#include "home/HomeBookGrid.h"
#include "platform/core/BackgroundWork.h"
#include "store/LibraryStore.h"
#include "home/HomeView.h"
#include "reader/ReaderView.h"
#include "reader/surface/ContextPDFView.h"
#include "workspace/ReaderViewModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProcess>
#include <QSaveFile>
#include <QShortcut>

#include <map>

namespace qf::e2e {

// The title is read as Latin-1 for the document title, so non-ASCII UTF-8 bytes would come out as
// separate characters. For example, makeBook(2, "Atlas", "zebra") gives "Atlas page 1" with
// "zebra" below it, then "Atlas page 2" alone.
QByteArray makeBook(int pages, const QByteArray& title, const QByteArray& extraWord)
{
    test::PdfContent pdf;
    for (int i = 0; i < pages; ++i) {
        test::PageContent page;
        page.texts.push_back(test::TextRun{72, 700, 18, title + " page " + QByteArray::number(i + 1)});
        if (i == 0 && !extraWord.isEmpty())
            page.texts.push_back(test::TextRun{72, 600, 24, extraWord});
        pdf.pages.push_back(page);
    }
    pdf.title = test::pdfText(QString::fromLatin1(title));
    return test::buildPdf(pdf);
}

// An unreadable file and an empty one both give an empty array, so a caller that must tell them
// apart has to check for existence itself.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return test::writeFile(path, bytes);
}

QString lockWithQpdf(const QString& source, const QString& target)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("secret"), QStringLiteral("owner"),
                                        QStringLiteral("256"), QStringLiteral("--"), source, target});
    // A qpdf that can't be started, runs past 30 seconds, crashes or exits with a nonzero code
    // gives the same empty string. That includes runs which end with warnings, as qpdf reports
    // those through its exit code too.
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0)
        return {};
    return target;
}

namespace {

// Walks one menu level per path element. The path must not be empty, as its element at index is
// read without a check. Once a matching entry has a submenu, the search commits to it: a later
// sibling with the same text isn't tried if the rest of the path is missing there.
QAction* findIn(const QList<QAction*>& actions, const QStringList& path, qsizetype index)
{
    for (QAction* action : actions) {
        QString text = action->text();
        // Qt marks mnemonics with a single ampersand and writes a literal one as two. The pairs
        // are parked as a control character while the single ones are removed, so "&Save && Close"
        // compares as "Save & Close".
        text.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
        text.remove(QLatin1Char('&'));
        text.replace(QStringLiteral("\u0001"), QStringLiteral("&"));
        if (text != path.at(index))
            continue;
        if (index + 1 == path.size())
            return action;
        if (action->menu())
            return findIn(action->menu()->actions(), path, index + 1);
    }
    return nullptr;
}

}  // namespace

QAction* menuAction(QMenuBar* bar, const QStringList& path)
{
    return bar ? findIn(bar->actions(), path, 0) : nullptr;
}

void E2EApp::SetUp()
{
    // A fatal failure here skips the test body, but TearDown still runs, so it must cope with
    // members that were never set.
    ASSERT_TRUE(m_home.isValid());
    m_home.setAutoRemove(true);
    QDir(home()).mkpath(QStringLiteral("config"));
    m_defaults = std::make_unique<Settings>(
        std::make_unique<QSettings>(path(QStringLiteral("config/Quirefold.conf")), QSettings::IniFormat));
    // Only a raw pointer is registered, here and for the revealer below, so both have to be
    // withdrawn before their objects go away.
    Settings::setStandard(m_defaults.get());
    ShellDesktopServices::installRevealer(&m_shellRevealer);
}

void E2EApp::TearDown()
{
    // The application goes first because it holds a pointer to m_defaults and quit() syncs those
    // settings at its end.
    if (m_app)
        quit();
    ShellDesktopServices::installRevealer(nullptr);
    Settings::setStandard(nullptr);
    m_defaults.reset();
}

void E2EApp::launch()
{
    ASSERT_FALSE(m_app);
    QuirefoldAppOptions options;
    options.defaults = m_defaults.get();
    // The workspace gets thin forwarding objects that it may own and destroy, while the recorded
    // calls and queued answers stay in the fixture. A manual clock has to be chosen before launch,
    // because this is the only place where it is plugged in.
    options.configureServices = [this](WorkspaceServices& services) {
        services.fileChooser = std::make_unique<ForwardingChooser>(m_pickers);
        services.clipboard = std::make_unique<ForwardingClipboard>(m_clipboard);
        services.fileRevealer = std::make_unique<ForwardingRevealer>(m_revealer);
        if (m_manualClock)
            services.clock = std::make_unique<ForwardingClock>(*m_manualClock);
        services.folderQuietPeriod = folderQuietPeriod;
    };
    options.readerLoader = readerLoader;
    m_app = std::make_unique<QuirefoldApp>(std::move(options));
    m_app->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_app->mainWindow()));
    // Restoring the saved library (or finding none) has finished.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().isLibraryLoading() && !model().isOpeningLibrary(); },
                                waitLimitMs));
}

void E2EApp::quit()
{
    if (!m_app)
        return;
    // Store work in flight finishes before the application goes, as at a real quit the
    // process waits for its last writes.
    const auto settled = [this] {
        // The three phases listed count as work in progress; every other phase, whatever its
        // outcome, counts as settled.
        const auto phase = model().scanReport().phase.kind();
        const bool scanning = phase == ScanPhase::Kind::scanning || phase == ScanPhase::Kind::indexing
                              || phase == ScanPhase::Kind::reconciling;
        return !scanning && !model().importProgress() && !model().isOpeningLibrary();
    };
    // A timeout is recorded as a failure without leaving the function, so the application is still
    // torn down.
    EXPECT_TRUE(QTest::qWaitFor(settled, waitLimitMs));
    if (m_app->mainWindow()->isVisible())
        m_app->mainWindow()->close();
    // Closing and finishing background work can both queue events for this thread. They are
    // delivered while the application still exists, before its objects are destroyed below.
    QTest::qWait(0);
    qf::waitForBackgroundWork();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    m_app.reset();
    // Objects released with deleteLater need this explicit call, as processEvents alone doesn't
    // deliver deferred deletions when no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Stores close on pool threads.
    qf::waitForBackgroundWork();
    // Comes last so that settings changed during shutdown are included.
    m_defaults->sync();
}

QString E2EApp::writeFile(const QString& relative, const QByteArray& bytes)
{
    const QString target = path(relative);
    EXPECT_TRUE(writeBytes(target, bytes)) << target.toStdString();
    return target;
}

// The text must match exactly, including any mnemonic ampersand. Visibility is judged relative to
// root, so a button can be found even while root itself is hidden, unlike with visibleChild.
QPushButton* E2EApp::button(QWidget* root, const QString& text) const
{
    if (!root)
        return nullptr;
    for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
        if (candidate->text() == text && candidate->isVisibleTo(root))
            return candidate;
    }
    return nullptr;
}

void E2EApp::shot(const QString& name) const
{
    const QString folder = qEnvironmentVariable("QUIREFOLD_E2E_SHOTS");
    if (folder.isEmpty() || !m_app)
        return;
    QDir().mkpath(folder);
    window().grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Needs an open library: on the onboarding screen there is no access or store, so the wait runs to
// its limit and fails with the state printed.
void E2EApp::waitForIdleLibrary()
{
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const auto phase = model().scanReport().phase.kind();
            const bool scanning = phase == ScanPhase::Kind::scanning || phase == ScanPhase::Kind::indexing
                                  || phase == ScanPhase::Kind::reconciling;
            return model().access() && model().store() && !model().isLibraryLoading() && !model().isOpeningLibrary()
                   && !scanning && !model().importProgress();
        },
        waitLimitMs))
        << "access " << model().access().has_value() << " store " << bool(model().store()) << " loading "
        << model().isLibraryLoading() << " opening " << model().isOpeningLibrary() << " phase "
        << int(model().scanReport().phase.kind()) << " error "
        << model().errorMessage().value_or(QString()).toStdString();
    // The store answers what was asked so far, and the answers (snapshot reloads) land.
    for (int round = 0; round < 4; ++round) {
        // Handling one answer can start more background work or another request, so the sequence
        // is repeated instead of being run once. The probe's contents are ignored; only its
        // completion matters.
        qf::waitForBackgroundWork();
        if (model().store()) {
            QFuture<TakeOnce<LibrarySnapshot>> probe = model().store()->snapshot(std::nullopt);
            ASSERT_TRUE(QTest::qWaitFor([&] { return probe.isFinished(); }, waitLimitMs));
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}

void E2EApp::createLibraryThroughOnboarding()
{
    QDir(home()).mkpath(QStringLiteral("Books"));
    // The answer is queued before the click because the chooser replies immediately, and an empty
    // queue would count as a cancelled panel.
    m_pickers.pushFolder(path(QStringLiteral("Books")));
    QAbstractButton* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (card = visibleChild<QAbstractButton>(&window(), QStringLiteral("createLibraryCard"))); },
        waitLimitMs));
    ASSERT_TRUE(card->isEnabled());
    // The card is one button; a click anywhere on it picks the location.
    card->click();
    waitForIdleLibrary();
    ASSERT_TRUE(QFileInfo::exists(path(QStringLiteral("Books/Quirefold/library.sqlite"))));
}

void E2EApp::addFilesThroughCard(const QStringList& files)
{
    QPushButton* add = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (add = visibleChild<QPushButton>(&window(), QStringLiteral("addFilesButton"))) && add->isEnabled(); },
        waitLimitMs));
    m_pickers.pushFiles(files);
    // The import ends with a refresh; its complete report brings the new books.
    bool refreshed = false;
    // Connected before the click so that no report is missed. The flag stays set once a complete
    // report arrives with a summary present, even if the phase moves on before the wait looks at
    // it.
    const QMetaObject::Connection connection = QObject::connect(&model(), &WorkspaceViewModel::scanReportChanged, [&] {
        refreshed = refreshed
                    || (model().lastImportSummary() && model().scanReport().phase.kind() == ScanPhase::Kind::complete);
    });
    QTest::mouseClick(add, Qt::LeftButton);
    const bool done = QTest::qWaitFor([&] { return model().lastImportSummary().has_value() && refreshed; }, waitLimitMs);
    // The slot captures a local by reference, so it is disconnected before the assertion, which
    // would return from the function on failure.
    QObject::disconnect(connection);
    ASSERT_TRUE(done);
    waitForIdleLibrary();
}

std::optional<Book> E2EApp::bookTitled(const QString& title) const
{
    for (const Book& book : model().books())
        if (book.displayTitle() == title)
            return book;
    return std::nullopt;
}

void E2EApp::openBookFromGrid(const QString& title)
{
    auto* home = qobject_cast<HomeView*>(content().screenWidget());
    ASSERT_TRUE(home) << "not on the home screen";
    std::optional<Book> book;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (book = bookTitled(title)).has_value(); }, waitLimitMs));
    // The model can know the book before the grid shows it, so the home view is rebuilt at once
    // and the wait below covers the layout of the tile.
    home->rebuildNow();
    HomeBookGrid* grid = home->grid();
    std::optional<QRect> rect;
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->isVisible() && (rect = grid->itemRect(book->id)).has_value(); },
                                waitLimitMs));
    // The click goes to the viewport because that is the widget which receives mouse events in a
    // Qt scroll area.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect->center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().screen().isReader(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            // A load error ends the wait as well, so tests can open a book that is meant to fail.
            // Use waitForReadyReader when the document must be usable.
            auto* reader = qobject_cast<ReaderView*>(content().screenWidget());
            return reader && (reader->document() || reader->loadError());
        },
        waitLimitMs));
}

void E2EApp::trigger(const QStringList& path)
{
    QCoreApplication::processEvents();
    // Looked up afresh after events have run, since a rebuild may replace the actions; don't keep
    // such a pointer across event processing.
    QAction* action = menuAction(menuBar(), path);
    ASSERT_TRUE(action) << path.join(QStringLiteral(" > ")).toStdString();
    ASSERT_TRUE(action->isEnabled()) << path.join(QStringLiteral(" > ")).toStdString() << " is disabled";
    action->trigger();
    QCoreApplication::processEvents();
}

// A missing item fails the test and also returns false, so a check that an item is disabled can't
// pass because of a mistyped path.
bool E2EApp::isEnabled(const QStringList& path)
{
    QCoreApplication::processEvents();
    QAction* action = menuAction(menuBar(), path);
    EXPECT_TRUE(action) << path.join(QStringLiteral(" > ")).toStdString();
    return action && action->isEnabled();
}

void E2EApp::expectNoSharedShortcuts()
{
    settleMenus();
    std::map<QString, QString> owners;
    const auto record = [&owners](const QKeySequence& sequence, const QString& owner) {
        if (sequence.isEmpty())
            return;
        const QString key = sequence.toString(QKeySequence::PortableText);
        // emplace keeps the first owner. If "Find" and "Filter" both use Ctrl+F, the second
        // insertion is refused and the message names both.
        const auto [it, inserted] = owners.emplace(key, owner);
        EXPECT_TRUE(inserted) << key.toStdString() << ": " << it->second.toStdString() << " and "
                              << owner.toStdString();
    };
    // Held in a std::function so that the lambda can call itself for submenus. A disabled menu or
    // entry is skipped together with everything below it.
    const std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        if (!menu->isEnabled())
            return;
        for (QAction* action : menu->actions()) {
            if (!action->isEnabled())
                continue;
            if (action->menu())
                walk(action->menu());
            else
                for (const QKeySequence& sequence : action->shortcuts())
                    record(sequence, action->text());
        }
    };
    for (QAction* top : menuBar()->actions())
        if (top->menu())
            walk(top->menu());
    // Shortcuts whose parent widget is hidden are left out, so screens that are never shown
    // together may reuse a key.
    for (QShortcut* shortcut : window().findChildren<QShortcut*>())
        if (auto* owner = qobject_cast<QWidget*>(shortcut->parent()); shortcut->isEnabled() && owner && owner->isVisible())
            record(shortcut->key(), shortcut->objectName().isEmpty() ? QStringLiteral("a shortcut") : shortcut->objectName());
}

void E2EApp::press(const QKeySequence& sequence, QWidget* target)
{
    QCoreApplication::processEvents();
    // Keys go to the given target, else to the focused widget, else to the main window, so without
    // a target the outcome depends on the current focus.
    QWidget* receiver = target ? target : QApplication::focusWidget();
    if (!receiver)
        receiver = &window();
    QTest::keySequence(receiver, sequence);
    QCoreApplication::processEvents();
}

}  // namespace qf::e2e

namespace qf::e2e {

void E2EApp::launchWithLibrary(const std::vector<std::pair<QString, QByteArray>>& files)
{
    launch();
    createLibraryThroughOnboarding();
    QStringList paths;
    for (const auto& [name, bytes] : files)
        paths << writeFile(QStringLiteral("Downloads/") + name, bytes);
    // With no files the library is left empty and the add button isn't clicked.
    if (!paths.isEmpty())
        addFilesThroughCard(paths);
}

// Returns null after recording the failure, and the test continues, so callers should check the
// result before using it.
ReaderView* E2EApp::reader() const
{
    auto* view = qobject_cast<ReaderView*>(content().screenWidget());
    EXPECT_TRUE(view) << "no reader open";
    return view;
}

void E2EApp::waitForReadyReader()
{
    // The null checks come first and short-circuit, so the canvas is only queried once it exists.
    // A book that failed to load has no document and runs into the time limit.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            auto* view = qobject_cast<ReaderView*>(content().screenWidget());
            return view && view->document() && model().reader()->isDocumentReady() && view->canvas()
                   && view->canvas()->isVisible() && view->canvas()->pageRectInViewport(0).has_value();
        },
        waitLimitMs));
    settleMenus();
}

void E2EApp::waitForSavedPage(std::int64_t page)
{
    ASSERT_TRUE(model().screen().isReader());
    // The id is taken once, before waiting, so the check stays on this book even if the screen
    // changes meanwhile. A book without a saved state simply counts as not saved yet.
    const Uuid id = model().screen().book()->id;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto state = model().readingStates().find(id);
            return state != model().readingStates().end() && state->second.pageIndex == page;
        },
        waitLimitMs))
        << "page " << page;
    settleMenus();
}

// Several passes are made because handling one event can queue the menu rebuild for a later turn
// of the loop.
void E2EApp::settleMenus()
{
    QCoreApplication::processEvents();
    QTest::qWait(0);
    QCoreApplication::processEvents();
}

}  // namespace qf::e2e
