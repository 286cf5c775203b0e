#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>

class QAction;
class QWidget;

namespace qf {

// Opens the window known by an identifier (the application creates or shows it).
using OpenWindowAction = std::function<void(const QString& id)>;

// What kind of application the desktop should take us for: one with windows in the task
// switcher, or one without. Kept for callers that ask; the desktop here offers no such switch.
enum class ActivationPolicy { regular, accessory };

// Opens windows by identifier from code outside the views (a menu, the application object)
// and brings them in front over the following second. A window's identifier is its
// objectName(); a request matches every window whose identifier contains it.
class WindowPresenter : public QObject {
    Q_OBJECT

public:
    // Runs work after a delay on the main thread.
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    static constexpr int maxRetryAttempt = 19;
    static constexpr std::chrono::milliseconds retryDelay{150};
    // Before each of the five fronting passes, measured from the end of the previous one.
    static constexpr std::array<std::chrono::milliseconds, 5> frontingDelays{
        std::chrono::milliseconds(0), std::chrono::milliseconds(80), std::chrono::milliseconds(150),
        std::chrono::milliseconds(300), std::chrono::milliseconds(500)};

    // The one presenter of the application, made on first use.
    static WindowPresenter& shared();

    // A presenter of its own; without a scheduler it uses Qt timers.
    explicit WindowPresenter(Scheduler scheduler = {}, QObject* parent = nullptr);
    ~WindowPresenter() override;

    // Keeps the action (replacing an earlier one); the first call also starts watching windows
    // close.
    void configure(OpenWindowAction openWindow);
    bool isConfigured() const { return bool(m_openWindow); }
    bool isObservingWindowClose() const { return m_observing; }

    // Opens the window `id` and fronts it. Until an action is configured it retries every
    // 0.15 s, 20 times, then drops the request silently.
    void show(const QString& id, int attempt = 0);

    // The first window, in creation order, whose identifier contains `id`.
    static QWidget* findWindow(const QString& id);

    // Regular while a visible titled window other than `excluding` remains, else accessory.
    ActivationPolicy updateActivationPolicy(const QWidget* excluding);
    ActivationPolicy activationPolicy() const { return m_activationPolicy; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frontingPass(const QString& id, std::size_t pass);
    void setActivationPolicy(ActivationPolicy policy);

    Scheduler m_scheduler;
    OpenWindowAction m_openWindow;
    bool m_observing = false;
    ActivationPolicy m_activationPolicy = ActivationPolicy::regular;
};

// The menu command that opens the settings window through the presenter: "Settings…" with
// Ctrl+,. Making the command hands the open-window action to the presenter again.
class WindowBridgeCommands {
public:
    WindowBridgeCommands(QString settingsWindowID, OpenWindowAction openWindow,
                         WindowPresenter* presenter = nullptr);

    const QString& settingsWindowID() const { return m_settingsWindowID; }
    QAction* makeSettingsAction(QObject* parent) const;

private:
    QString m_settingsWindowID;
    OpenWindowAction m_openWindow;
    WindowPresenter* m_presenter;
};

}  // namespace qf
