#include "QuirefoldApp.h"

#include "EmptyLibraryState.h"
#include "LibraryFolderReveal.h"
#include "MenuBar.h"
#include "OnboardingActions.h"
#include "ProcessEnd.h"
#include "SettingsView.h"
#include "ShelfEditorSheet.h"
#include "WindowAppearance.h"
#include "home/HomeSheets.h"
#include "home/HomeView.h"
#include "reader/ReaderView.h"
#include "reader/surface/PageThemeSettings.h"
#include "model/LocalLink.h"
#include "platform/core/AboutInfo.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Settings.h"
#include "platform/desktop/ColorSchemeService.h"
#include "platform/updates/UpdaterModel.h"
#include "store/LibraryStore.h"
#include "workspace/StoreContinuation.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace qf {

namespace {
const QString didApplyInitialWindowFillKey = QStringLiteral("Quirefold.didApplyInitialWindowFill");
const QString receiveBetaUpdatesKey = QStringLiteral("Quirefold.receiveBetaUpdates");
const QString mainWindowID = QStringLiteral("main");
const QString settingsWindowID = QStringLiteral("settings");

// Parts of the quit's time limit, counted from its start: a write waiting on another program's
// lock gives up by the first, the library is closed by the second, and the rest is for the
// windows and the threads to go.
constexpr std::chrono::milliseconds storeWaitsEndAfter{1000};
constexpr std::chrono::milliseconds storeClosedAfter{1500};
static_assert(storeWaitsEndAfter < storeClosedAfter && storeClosedAfter < QuirefoldApp::workEndsAfter
              && QuirefoldApp::workEndsAfter < QuirefoldApp::quitTimeLimit);

// Shows a window in front and focused; a minimised one comes back as it was (maximised or not).
void bringForward(QWidget* window)
{
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

QStringList localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile());
    return paths;
}
}  // namespace

MainWindow::MainWindow(WorkspaceViewModel& model, QWidget* parent) : QMainWindow(parent), m_model(model)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Quirefold"));
    setAcceptDrops(true);
}

void MainWindow::setContentView(ContentView* content)
{
    m_content = content;
    setCentralWidget(content);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Files and folders dropped on the window join the open library, as "Add Books" does.
    if (m_model.access() && !localPaths(event->mimeData()).isEmpty() && !m_model.importProgress())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (!m_model.access() || paths.isEmpty())
        return;
    event->acceptProposedAction();
    m_model.importBooks(paths, m_model.access()->libraryDirectory());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the application; the settings window goes with it.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

QuirefoldApp::QuirefoldApp(QuirefoldAppOptions options, QObject* parent)
    : QObject(parent), m_defaults(options.defaults ? *options.defaults : Settings::standard()),
      m_windowGeometry(m_defaults), m_readerLoader(std::move(options.readerLoader))
{
    WorkspaceServices services;
    services.defaults = &m_defaults;
    if (options.configureServices)
        options.configureServices(services);
    m_model = std::make_unique<WorkspaceViewModel>(std::move(services));
    m_updater = std::make_unique<UpdaterModel>(true, receiveBetaUpdatesKey, AppBundle::main(), m_defaults);

    m_mainWindow = std::make_unique<MainWindow>(*m_model);
    auto* content = new ContentView(*m_model, contentFactories());
    content->setOpenSettingsWindow([this] { openSettingsWindow(); });
    m_mainWindow->setContentView(content);
    connect(m_model.get(), &WorkspaceViewModel::screenChanged, this, [this] {
        // After the content view has swapped its screen.
        QTimer::singleShot(0, this, &QuirefoldApp::updateWindowTitle);
    });

    MenuBarEnvironment environment;
    environment.model = m_model.get();
    environment.updater = m_updater.get();
    environment.notifications = &NotificationCenter::standard();
    environment.quit = [] { QCoreApplication::quit(); };
    m_menuBar = new MenuBarController(m_mainWindow->menuBar(), environment, this);

    connect(&m_defaults, &Settings::changed, this, [this](const QString& key) {
        if (PageThemeSettings::isPageThemeKey(key))
            updateAppearance();
    });
    ColorSchemeService& schemes = ColorSchemeService::instance();
    connect(&schemes, &ColorSchemeService::systemSchemeChanged, this, &QuirefoldApp::updateAppearance);
    connect(&schemes, &ColorSchemeService::effectiveSchemeChanged, this, &QuirefoldApp::updateAppearance);
    connect(&schemes, &ColorSchemeService::desktopPaletteChanged, this, &QuirefoldApp::updateAppearance);
    updateAppearance();
    qApp->installEventFilter(this);
    // Whichever way the quit comes, the event loop ends and this is the first thing after it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QuirefoldApp::beginQuitting);
}

bool QuirefoldApp::belongsToSettingsWindow(const QWidget* window) const
{
    if (!m_settingsWindow)
        return false;
    for (const QWidget* w = window ? window->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w == m_settingsWindow)
            return true;
    return false;
}

bool QuirefoldApp::eventFilter(QObject* watched, QEvent* event)
{
    // Windows take the application palette, except the settings window's own.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && belongsToSettingsWindow(window))
            window->setPalette(m_settingsWindow->palette());
    }
    return QObject::eventFilter(watched, event);
}

QuirefoldApp::~QuirefoldApp()
{
    beginQuitting();
    qApp->removeEventFilter(this);
    delete m_settingsWindow;
    m_mainWindow.reset();
    // Continuations still in flight hold stores and may outlive the process: the library (and
    // any opened before it) is closed here, after the last position the reader saved on its way out.
    closeOpenStores(*m_quitStarted + storeClosedAfter);
    // The page theme's forcing ends with the application that read it.
    ColorSchemeService::instance().setForcedScheme(std::nullopt);
    // Whatever the windows wrote on their way out reaches the disk too: the process-wide
    // settings are never destroyed, and no event loop runs any more to write them.
    m_defaults.sync();
}

void QuirefoldApp::beginQuitting()
{
    if (m_quitStarted)
        return;
    // A signal's quit began as it came, whatever the main thread was doing then.
    m_quitStarted = ProcessEnd::quitStarted().value_or(Clock::now());
    rememberWindows();
    m_model->beginQuitting(*m_quitStarted + storeWaitsEndAfter);
}

void QuirefoldApp::rememberWindows()
{
    // Remembered for the next launch, as they were at the quit.
    if (m_mainWindow->windowHandle())
        m_windowGeometry.save(mainWindowID, *m_mainWindow);
    if (m_settingsWindow && m_settingsWindow->windowHandle())
        m_windowGeometry.save(settingsWindowID, *m_settingsWindow);
    m_defaults.sync();
}

ContentViewFactories QuirefoldApp::contentFactories()
{
    ContentViewFactories factories;
    factories.home = [](WorkspaceViewModel& model, QWidget* parent) -> QWidget* {
        HomeOnboardingViews views;
        views.emptyLibraryState = [](WorkspaceViewModel& m) -> QWidget* { return new EmptyLibraryState(m); };
        views.onboardingActions = [](WorkspaceViewModel& m, bool libraryReady) -> QWidget* {
            // With a library ready the location cards are done and inert.
            std::function<void()> create = [] {};
            std::function<void()> open = [] {};
            if (!libraryReady) {
                create = [&m] { m.chooseNewLibraryLocation(); };
                open = [&m] { m.chooseExistingLibrary(); };
            }
            return new OnboardingActions(libraryReady, create, open, new AddBooksCard(m, libraryReady));
        };
        views.libraryFolderRevealButton = [](const QString& folder) -> QWidget* {
            return new LibraryFolderRevealButton(folder, LibraryFolderRevealButton::Presentation::title);
        };
        return new HomeView(model, std::move(views), nullptr, parent);
    };
    factories.reader = [this](WorkspaceViewModel& model, const Book& book, QWidget* parent) -> QWidget* {
        auto* reader = new ReaderView(model, book, parent, m_readerLoader);
        connect(reader, &ReaderView::titleChanged, this, &QuirefoldApp::updateWindowTitle);
        return reader;
    };
    factories.shelfEditor = [](const std::optional<Shelf>& shelf, ContentViewFactories::ShelfSave save,
                               QWidget* parent) -> QDialog* {
        return new ShelfEditorSheet(shelf, std::move(save), parent);
    };
    factories.displayTitle = [](const Book& book, std::function<void(const std::optional<QString>&)> save,
                                QWidget* parent) -> QDialog* {
        return new DisplayTitleSheet(
            book, [save = std::move(save)](std::optional<QString> title) { save(title); }, parent);
    };
    factories.duplicateResolution = [](WorkspaceViewModel& model, const DuplicateCandidate& candidate,
                                       QWidget* parent) -> QDialog* {
        return new DuplicateResolutionSheet(model, candidate, nullptr, parent);
    };
    return factories;
}

void QuirefoldApp::updateWindowTitle()
{
    // The reader's title bar: the book's display title and its page subtitle.
    QString title = QStringLiteral("Quirefold");
    if (auto* reader = qobject_cast<ReaderView*>(m_mainWindow->contentView()->screenWidget()))
        title = reader->navigationTitle() + QStringLiteral(" \u2014 ") + reader->navigationSubtitle();
    m_mainWindow->setWindowTitle(title);
}

void QuirefoldApp::showMainWindow()
{
    if (!m_mainWindow->isVisible()) {
        m_windowGeometry.place(m_mainWindow.get(), mainWindowID, QSize(1200, 800));
        // The window itself holds the focus at first, so no field (the home's search) takes it
        // and swallows the keys before the user chose to type there.
        m_mainWindow->setFocus(Qt::OtherFocusReason);
    }
    bringForward(m_mainWindow.get());
    // After the window exists on screen, once per user account.
    QTimer::singleShot(0, this, [this] { applyInitialFill(); });
}

void QuirefoldApp::applyInitialFill()
{
    if (m_defaults.boolValue(didApplyInitialWindowFillKey, false))
        return;
    if (!m_mainWindow->windowHandle())
        return;
    m_defaults.setValue(didApplyInitialWindowFillKey, true);
    if (!m_mainWindow->isMaximized())
        m_mainWindow->showMaximized();
}

void QuirefoldApp::openSettingsWindow()
{
    if (!m_settingsWindow) {
        auto* window = new SettingsView(*m_model, *m_updater, m_defaults, nullptr);
        window->setWindowFlag(Qt::Window);
        window->setObjectName(QStringLiteral("settings"));
        window->setWindowTitle(QStringLiteral("Quirefold Settings"));
        window->setMinimumSize(window->minimumSizeHint());
        m_windowGeometry.place(window, settingsWindowID, QSize(820, 620), m_mainWindow.get());
        m_settingsWindow = window;
        updateAppearance();
    }
    bringForward(m_settingsWindow);
}

void QuirefoldApp::handleOpenURL(const QString& url)
{
    try {
        const LocalLink link = LocalLink::parse(url);
        m_model->openLocalLink(link);
    } catch (const LocalLink::ParseError& error) {
        m_model->setErrorMessage(error.description());
    }
}

void QuirefoldApp::handleInstanceMessage(const QString& message)
{
    showMainWindow();
    if (!message.isEmpty())
        handleOpenURL(message);
}

void QuirefoldApp::updateAppearance()
{
    ColorSchemeService& schemes = ColorSchemeService::instance();
    const auto stored = PageThemeSettings::read(m_defaults);
    const auto forced =
        WindowAppearance::forcedColorScheme(stored.mode, stored.palette, stored.followsSystem, schemes.systemScheme());
    // The application palette follows: every window, menu and alert of the main window with it.
    schemes.setForcedScheme(forced);
    if (!m_settingsWindow)
        return;
    // The settings window is not forced: it keeps the system's scheme, and so do its pop-ups.
    const QPalette settings = schemes.paletteFor(schemes.systemScheme());
    m_settingsWindow->setPalette(settings);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && belongsToSettingsWindow(window))
            window->setPalette(settings);
}

}  // namespace qf
