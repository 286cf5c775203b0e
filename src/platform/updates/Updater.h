#pragma once

#include "model/Date.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdaterConfiguration.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace qf {

class Settings;
class Updater;

// Answers which update channels the updater may offer besides the default one.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual QSet<QString> allowedChannels(const Updater& updater) const = 0;
};

struct UpdateCheckResult {
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::upToDate;
    std::optional<UpdateItem> item;  // with updateAvailable
    QString message;                 // with failed: why, in a sentence the user can act on

    bool operator==(const UpdateCheckResult&) const = default;
};

// Checks a signed feed for a newer version; downloads and installs nothing.
// A check fetches the feed and its detached signature, ignores a feed whose signature
// does not verify, and picks the newest item of an allowed channel.
class Updater : public QObject {
    Q_OBJECT

public:
    static inline const QString automaticChecksKey = QStringLiteral("Quirefold.automaticallyChecksForUpdates");
    static inline const QString lastCheckDateKey = QStringLiteral("Quirefold.lastUpdateCheckDate");
    static constexpr Date automaticCheckInterval = 24 * 60 * 60;
    static constexpr int defaultTimeoutMs = 30'000;
    // How often a scheduled check looks at the wall clock: the computer's clock runs on while
    // it sleeps, timers do not.
    static constexpr int defaultScheduleWakeMs = 15 * 60 * 1000;

    Updater(UpdaterConfiguration configuration, QString currentVersion, Settings& defaults,
            const UpdaterDelegate* delegate, QObject* parent = nullptr);
    ~Updater() override;

    const UpdaterConfiguration& configuration() const { return m_configuration; }
    const QString& currentVersion() const { return m_currentVersion; }

    // Lets checks start and schedules the automatic ones.
    void start();
    bool isStarted() const { return m_started; }

    // True once started while no check runs.
    bool canCheckForUpdates() const { return m_started && !m_checking; }

    // Kept in the settings, so it holds across launches; off until the user turns it on.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    void checkForUpdates();              // user-initiated
    void checkForUpdatesInBackground();  // automatic

    // Time a whole check may take, both downloads together (tests shorten it).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // How often a scheduled check compares the wall clock with its due time (tests shorten it).
    void setScheduleWakeMs(int ms) { m_scheduleWakeMs = ms; }
    // Whether an automatic check is scheduled, and in how many milliseconds by the wall clock.
    std::optional<qint64> scheduledCheckDelayMs() const;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const qf::UpdateCheckResult& result, bool userInitiated);

private:
    struct Fetch;
    void runCheck(bool userInitiated);
    void fetch(const QUrl& url, qint64 maxBytes, std::function<void(const QByteArray*, const QString&)> done);
    void finishCheck(const UpdateCheckResult& result, bool userInitiated);
    void setChecking(bool checking);
    void scheduleAutomaticCheck();
    void onScheduleWake();

    UpdaterConfiguration m_configuration;
    QString m_currentVersion;
    Settings* m_defaults;
    const UpdaterDelegate* m_delegate;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QTimer m_schedule;
    Date m_checkDue = 0;  // wall-clock time of the scheduled check, while m_schedule runs
    QTimer m_deadline;    // ends the running check
    QNetworkReply* m_reply = nullptr;  // the running check's download
    int m_timeoutMs = defaultTimeoutMs;
    int m_scheduleWakeMs = defaultScheduleWakeMs;
    bool m_started = false;
    bool m_checking = false;
};

// Milliseconds until the next automatic check: a day after the last one, at once when
// there was none or it is overdue; a last check in the future (the clock went back)
// waits one interval at most.
qint64 automaticCheckDelayMs(std::optional<Date> lastCheck, Date now);

// Whether a download may follow a redirect: to an address a feed may have, and never from
// HTTPS to plain HTTP (whatever the host).
bool isAllowedRedirect(const QUrl& from, const QUrl& to);

}  // namespace qf

Q_DECLARE_METATYPE(qf::UpdateCheckResult)
