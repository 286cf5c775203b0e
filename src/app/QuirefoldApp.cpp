#include "QuirefoldApp.h"

#include "MenuBar.h"
#include "WindowAppearance.h"
#include "home/HomeView.h"
#include "model/LocalLink.h"
#include "platform/core/AboutInfo.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Settings.h"
#include "platform/desktop/ColorSchemeService.h"
#include "platform/updates/UpdaterModel.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace qf {

namespace {
const QString didApplyInitialWindowFillKey = QStringLiteral("Quirefold.didApplyInitialWindowFill");
const QString receiveBetaUpdatesKey = QStringLiteral("Quirefold.receiveBetaUpdates");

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
    : QObject(parent), m_defaults(options.defaults ? *options.defaults : Settings::standard())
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

    MenuBarEnvironment environment;
    environment.model = m_model.get();
    environment.updater = m_updater.get();
    environment.notifications = &NotificationCenter::standard();
    environment.quit = [] { QCoreApplication::quit(); };
    m_menuBar = new MenuBarController(m_mainWindow->menuBar(), environment, this);

    connect(&m_defaults, &Settings::changed, this, [this](const QString& key) {
        if (key == WindowAppearance::modeKey || key == WindowAppearance::paletteKey
            || key == WindowAppearance::followsSystemKey)
            updateAppearance();
    });
    ColorSchemeService& schemes = ColorSchemeService::instance();
    connect(&schemes, &ColorSchemeService::systemSchemeChanged, this, &QuirefoldApp::updateAppearance);
    connect(&schemes, &ColorSchemeService::effectiveSchemeChanged, this, &QuirefoldApp::updateAppearance);
    updateAppearance();
}

QuirefoldApp::~QuirefoldApp()
{
    delete m_settingsWindow;
    m_mainWindow.reset();
}

ContentViewFactories QuirefoldApp::contentFactories()
{
    ContentViewFactories factories;
    factories.home = [](WorkspaceViewModel& model, QWidget* parent) -> QWidget* {
        return new HomeView(model, HomeOnboardingViews{}, nullptr, parent);
    };
    factories.reader = [](WorkspaceViewModel&, const Book& book, QWidget* parent) -> QWidget* {
        auto* placeholder = new QLabel(book.displayTitle(), parent);
        placeholder->setTextFormat(Qt::PlainText);
        placeholder->setAlignment(Qt::AlignCenter);
        return placeholder;
    };
    return factories;
}

void QuirefoldApp::showMainWindow()
{
    if (!m_mainWindow->isVisible()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize available = screen ? screen->availableSize() : QSize(1280, 800);
        m_mainWindow->resize(QSize(1200, 800).boundedTo(available));
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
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
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("settings"));
        window->setWindowTitle(QStringLiteral("Quirefold Settings"));
        window->resize(820, 620);
        m_settingsWindow = window;
        updateAppearance();
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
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
    const auto forced = WindowAppearance::forcedColorScheme(
        m_defaults.value(WindowAppearance::modeKey, QStringLiteral("off")).toString(),
        m_defaults.value(WindowAppearance::paletteKey, QStringLiteral("graphite")).toString(),
        m_defaults.boolValue(WindowAppearance::followsSystemKey, true), schemes.systemScheme());
    schemes.setForcedScheme(forced);
    const QPalette desktop = QApplication::palette();
    m_mainWindow->setPalette(WindowAppearance::paletteFor(schemes.effectiveScheme(), desktop));
    if (m_settingsWindow)
        m_settingsWindow->setPalette(WindowAppearance::paletteFor(schemes.systemScheme(), desktop));
}

}  // namespace qf
