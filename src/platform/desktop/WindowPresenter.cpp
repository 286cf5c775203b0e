#include "platform/desktop/WindowPresenter.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace qf {

namespace {

bool isTitledWindow(const QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    return (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool)
        && !widget->windowFlags().testFlag(Qt::FramelessWindowHint);
}

// Top-level widgets in the order their windows were created; widgets without a window yet last.
std::vector<QWidget*> windowsInOrder()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    std::vector<QWidget*> ordered;
    // Qt lists the newest window first.
    const QWindowList windows = QGuiApplication::allWindows();
    for (auto window = windows.crbegin(); window != windows.crend(); ++window)
        for (QWidget* widget : widgets)
            if (widget->windowHandle() == *window)
                ordered.push_back(widget);
    for (QWidget* widget : widgets)
        if (!widget->windowHandle())
            ordered.push_back(widget);
    return ordered;
}

}  // namespace

WindowPresenter& WindowPresenter::shared()
{
    static WindowPresenter* presenter = new WindowPresenter;  // lives as long as the process
    return *presenter;
}

WindowPresenter::WindowPresenter(Scheduler scheduler, QObject* parent)
    : QObject(parent), m_scheduler(std::move(scheduler))
{
    if (!m_scheduler)
        m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            QTimer::singleShot(delay, this, std::move(work));
        };
}

WindowPresenter::~WindowPresenter()
{
    if (m_observing && qApp)
        qApp->removeEventFilter(this);
}

void WindowPresenter::configure(OpenWindowAction openWindow)
{
    m_openWindow = std::move(openWindow);
    if (m_observing)
        return;
    // Qt has no application-wide will-close notification; every close event passes here.
    qApp->installEventFilter(this);
    m_observing = true;
}

void WindowPresenter::show(const QString& id, int attempt)
{
    if (!m_openWindow) {
        if (attempt > maxRetryAttempt)
            return;
        m_scheduler(retryDelay, [this, id, attempt] { show(id, attempt + 1); });
        return;
    }
    setActivationPolicy(ActivationPolicy::regular);
    // Activating the application as a whole has no counterpart here; the passes below activate
    // the window itself.
    m_openWindow(id);
    m_scheduler(frontingDelays[0], [this, id] { frontingPass(id, 0); });
}

void WindowPresenter::frontingPass(const QString& id, std::size_t pass)
{
    if (QWidget* window = findWindow(id)) {
        // Joining the active workspace and floating above other windows are the window
        // manager's choice here: no collection behaviour or window level is set.
        window->show();
        window->raise();
        window->activateWindow();
    }
    if (pass + 1 < frontingDelays.size()) {
        m_scheduler(frontingDelays[pass + 1], [this, id, pass] { frontingPass(id, pass + 1); });
        return;
    }
    // After the last pass the window would return to the normal level; it never left it here.
}

QWidget* WindowPresenter::findWindow(const QString& id)
{
    for (QWidget* widget : windowsInOrder()) {
        const QString identifier = widget->objectName();
        if (!identifier.isEmpty() && identifier.contains(id))
            return widget;
    }
    return nullptr;
}

ActivationPolicy WindowPresenter::updateActivationPolicy(const QWidget* excluding)
{
    const std::vector<QWidget*> windows = windowsInOrder();
    const bool anyCounts = std::any_of(windows.begin(), windows.end(), [excluding](const QWidget* window) {
        return window != excluding && window->isVisible() && isTitledWindow(window);
    });
    setActivationPolicy(anyCounts ? ActivationPolicy::regular : ActivationPolicy::accessory);
    return m_activationPolicy;
}

void WindowPresenter::setActivationPolicy(ActivationPolicy policy)
{
    // The desktop has no per-application activation policy to switch; only the value is kept.
    m_activationPolicy = policy;
}

bool WindowPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        auto* widget = qobject_cast<QWidget*>(watched);
        updateActivationPolicy(widget && widget->isWindow() ? widget : nullptr);
    }
    return false;
}

WindowBridgeCommands::WindowBridgeCommands(QString settingsWindowID, OpenWindowAction openWindow,
                                           WindowPresenter* presenter)
    : m_settingsWindowID(std::move(settingsWindowID)),
      m_openWindow(std::move(openWindow)),
      m_presenter(presenter ? presenter : &WindowPresenter::shared())
{
}

QAction* WindowBridgeCommands::makeSettingsAction(QObject* parent) const
{
    m_presenter->configure(m_openWindow);
    auto* action = new QAction(QCoreApplication::translate("qf::WindowBridgeCommands", "Settings…"), parent);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action->setMenuRole(QAction::PreferencesRole);
    WindowPresenter* presenter = m_presenter;
    const QString id = m_settingsWindowID;
    QObject::connect(action, &QAction::triggered, action, [presenter, id] { presenter->show(id, 0); });
    return action;
}

}  // namespace qf
