/*
 * Runs update checks one at a time: a check downloads the feed, then its signature, verifies the
 * signature over the feed's bytes, and only then parses them and compares the newest allowed item
 * with the current version. Each step starts in the callback of the one before, and whatever the
 * outcome, finishCheck stores the time, frees the updater, plans the next automatic check and
 * reports. One timer wakes for the next automatic check, another bounds the running one, and both
 * work with the single current download. No check runs before start().
 */
#include "platform/updates/Updater.h"

#include "platform/core/Settings.h"
#include "platform/updates/FeedSignature.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// HTTPS everywhere; plain HTTP only to this computer, where nothing travels the network.
bool isAllowedFeedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

// A feed moved to a content network takes a redirect or two; a loop is cut here.
constexpr int maxRedirects = 10;

QString statusMessage(int status)
{
    return QStringLiteral("The update server answered with HTTP status %1.").arg(status);
}

// The suffix goes on the path, so a query stays behind it: "/feed.xml?a=1" becomes
// "/feed.xml.sig?a=1". An empty path becomes "/.sig".
QUrl signatureAddress(const QUrl& feed)
{
    QUrl signature = feed;
    signature.setPath((feed.path().isEmpty() ? QStringLiteral("/") : feed.path()) + QStringLiteral(".sig"));
    return signature;
}

UpdateCheckResult failure(const QString& message)
{
    return {UpdateCheckResult::Kind::failed, std::nullopt, message};
}

}  // namespace

qint64 automaticCheckDelayMs(std::optional<Date> lastCheck, Date now)
{
    // A NaN would pass through the clamp below, and converting it to an integer is undefined, so a
    // stored value that is not finite counts as no check at all.
    if (!lastCheck || !std::isfinite(*lastCheck))
        return 0;
    // Dates are in seconds. With a last check at 1000 and now at 44200, 43200 s remain, giving
    // 43,200,000 ms. Rounding up keeps the timer from firing a fraction of a millisecond early.
    const Date remaining = std::clamp(*lastCheck + Updater::automaticCheckInterval - now, 0.0,
                                      Updater::automaticCheckInterval);
    return static_cast<qint64>(std::ceil(remaining * 1000.0));
}

bool isAllowedRedirect(const QUrl& from, const QUrl& to)
{
    if (from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"))
        return false;
    return isAllowedFeedAddress(to);
}

// The settings and the delegate are held as plain pointers, so both must outlive the updater. The
// delegate may be null, which leaves only the default channel.
Updater::Updater(UpdaterConfiguration configuration, QString currentVersion, Settings& defaults,
                 const UpdaterDelegate* delegate, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_currentVersion(std::move(currentVersion))
    , m_defaults(&defaults)
    , m_delegate(delegate)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, &Updater::onScheduleWake);
    // A server that sends a byte now and then never trips the per-request inactivity timeout.
    m_deadline.setSingleShot(true);
    // Aborting makes the reply finish, so the deadline ends a check through the same finished
    // handler as any other failure.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply)
            m_reply->abort();  // reported as a timeout
    });
}

Updater::~Updater()
{
    // A running check ends here without reporting.
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>()) {
        // Disconnecting must come first: abort() emits finished at once, and the handler would
        // otherwise store a date and emit signals from an object being destroyed.
        reply->disconnect(this);
        reply->abort();
    }
}

void Updater::start()
{
    if (m_started)
        return;
    // Set before the two calls below, which both read it; the schedule would otherwise just be
    // stopped.
    m_started = true;
    emit canCheckForUpdatesChanged(canCheckForUpdates());
    scheduleAutomaticCheck();
}

bool Updater::automaticallyChecksForUpdates() const
{
    return m_defaults->boolValue(automaticChecksKey, false);
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    // Stored first because scheduleAutomaticCheck reads the setting back. Switching off stops the
    // timer but leaves a running check alone.
    m_defaults->setValue(automaticChecksKey, on);
    scheduleAutomaticCheck();
}

void Updater::checkForUpdates()
{
    runCheck(true);
}

void Updater::checkForUpdatesInBackground()
{
    runCheck(false);
}

std::optional<qint64> Updater::scheduledCheckDelayMs() const
{
    // Absent while a check runs too, since runCheck stops the timer. The delay comes from
    // m_checkDue because the timer itself may be set to an earlier wake-up.
    if (!m_schedule.isActive())
        return std::nullopt;
    return static_cast<qint64>(std::ceil(std::max(0.0, m_checkDue - currentDate()) * 1000.0));
}

void Updater::scheduleAutomaticCheck()
{
    if (!m_started || !automaticallyChecksForUpdates()) {
        m_schedule.stop();
        return;
    }
    if (m_checking)
        return;  // the running check schedules the next one when it ends
    // A missing or unreadable date leaves this false and counts as never checked, so the check is
    // due at once.
    bool ok = false;
    const double last = m_defaults->value(lastCheckDateKey).toDouble(&ok);
    const Date now = currentDate();
    const qint64 delay = automaticCheckDelayMs(ok ? std::optional<Date>(last) : std::nullopt, now);
    // The due time is kept apart from the timer interval. With 6 hours to go and the default wake
    // interval, the timer runs 15 minutes at a time and onScheduleWake starts it again until this
    // time is reached.
    m_checkDue = now + double(delay) / 1000.0;
    // Wakes up now and then to look at the wall clock, so that time asleep counts.
    m_schedule.start(static_cast<int>(std::min<qint64>(delay, m_scheduleWakeMs)));
}

void Updater::onScheduleWake()
{
    if (!m_started || !automaticallyChecksForUpdates())
        return;
    if (currentDate() >= m_checkDue)
        checkForUpdatesInBackground();
    else
        m_schedule.start(static_cast<int>(
            std::min<qint64>(std::ceil((m_checkDue - currentDate()) * 1000.0), m_scheduleWakeMs)));
}

void Updater::setChecking(bool checking)
{
    const bool before = canCheckForUpdates();
    m_checking = checking;
    if (canCheckForUpdates() != before)
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

// Calls `done` once, from the finished handler, with either the data or null and a message. The
// data lives only during that call, so a callback that needs it later must copy it. The other
// handlers just set a flag and abort; the finished handler turns the flag into the message.
void Updater::fetch(const QUrl& url, qint64 maxBytes, std::function<void(const QByteArray*, const QString&)> done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    // With this policy a redirect waits until redirectAllowed is emitted, so each target is
    // checked before it is requested.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // Shared pointers because the handlers outlive this function and must see each other's
    // changes.
    auto tooLarge = std::make_shared<bool>(false);
    auto refusedRedirect = std::make_shared<bool>(false);
    auto redirects = std::make_shared<int>(0);

    connect(reply, &QNetworkReply::redirected, this, [reply, refusedRedirect, redirects](const QUrl& target) {
        // The tenth redirect is still followed. The eleventh aborts and leaves the count at 11, by
        // which the finished handler recognises the case.
        if (++*redirects > maxRedirects) {
            reply->abort();
        } else if (isAllowedRedirect(reply->url(), target)) {
            emit reply->redirectAllowed();
        } else {
            *refusedRedirect = true;
            reply->abort();
        }
    });
    // A declared length over the limit is refused before any of the body arrives.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, maxBytes, tooLarge] {
        bool known = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    // Covers a body sent without a declared length. An unknown total is -1 and so never exceeds
    // the limit.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, maxBytes, tooLarge, refusedRedirect, redirects, done = std::move(done)] {
        reply->deleteLater();
        // Cleared before `done` runs, because the feed's callback starts the signature download,
        // which sets m_reply again.
        if (m_reply == reply)
            m_reply = nullptr;
        // The flags come before the reply's error: these aborts also end as cancelled operations
        // and would otherwise be reported as a timeout.
        if (*tooLarge) {
            done(nullptr, QStringLiteral("The download is larger than %1 KiB.").arg(maxBytes / 1024));
            return;
        }
        if (*refusedRedirect) {
            done(nullptr, QStringLiteral("The update server redirected to an address that is not HTTPS."));
            return;
        }
        if (*redirects > maxRedirects) {
            done(nullptr, QStringLiteral("The update server redirected without reaching the feed."));
            return;
        }
        // The transfer timeout and the check's deadline abort the reply (newer Qt versions
        // report a timeout instead).
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
            done(nullptr, QStringLiteral("The update server did not answer in time."));
            return;
        }
        // Only the document itself: any other answer, a redirect without an address included,
        // is no feed (and must not be read as an empty one).
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Without an HTTP answer, as when the host is not found, the status is 0 and Qt's own text
        // is used. An error such as 404 goes on to the status message below.
        if (reply->error() != QNetworkReply::NoError && status < 300) {
            done(nullptr, reply->errorString());
            return;
        }
        // A redirect loop can end without an error, on a status that is no answer (Qt gives 100).
        if (*redirects > 0 && (status < 200 || (status >= 300 && status < 400))) {
            done(nullptr, QStringLiteral("The update server redirected without reaching the feed."));
            return;
        }
        if (status != 200) {
            done(nullptr, statusMessage(status));
            return;
        }
        // The one extra byte tells a full download from an oversized one: with a limit of 1024, a
        // size of 1025 fails and 1024 passes.
        const QByteArray data = reply->read(maxBytes + 1);
        if (data.size() > maxBytes) {
            done(nullptr, QStringLiteral("The download is larger than %1 KiB.").arg(maxBytes / 1024));
            return;
        }
        done(&data, {});
    });
}

void Updater::runCheck(bool userInitiated)
{
    if (!canCheckForUpdates())
        return;
    // From here each path must end in finishCheck, or no further check could start.
    setChecking(true);
    m_schedule.stop();
    m_deadline.start(m_timeoutMs);

    // Strict parsing makes a malformed address invalid instead of correcting it. This failure and
    // the next are reported before runCheck returns, without any network traffic.
    const QUrl feedURL(m_configuration.feedURL, QUrl::StrictMode);
    if (!isAllowedFeedAddress(feedURL)) {
        finishCheck(failure(QStringLiteral("The update feed address is not a valid HTTPS address.")), userInitiated);
        return;
    }
    const std::optional<QByteArray> key = decodeEd25519PublicKey(m_configuration.publicKey);
    if (!key) {
        finishCheck(failure(QStringLiteral("The update signing key is not a valid Ed25519 public key.")), userInitiated);
        return;
    }

    fetch(feedURL, kMaxUpdateFeedBytes, [this, feedURL, key = *key, userInitiated](const QByteArray* feed,
                                                                                    const QString& error) {
        if (!feed) {
            finishCheck(failure(QStringLiteral("The update feed could not be loaded. %1").arg(error)), userInitiated);
            return;
        }
        // The signature's address comes from the configured feed address, even if the feed itself
        // was redirected. The feed's bytes are copied into the callback because `feed` is gone by
        // the time it runs.
        fetch(signatureAddress(feedURL), kMaxUpdateSignatureBytes,
              [this, feedData = *feed, key, userInitiated](const QByteArray* signature, const QString& error) {
                  if (!signature) {
                      finishCheck(failure(QStringLiteral("The update feed's signature could not be loaded. %1")
                                              .arg(error)),
                                  userInitiated);
                      return;
                  }
                  // Verified before parsing, so that bytes the key did not sign never reach the
                  // parser.
                  if (!verifyEd25519Signature(feedData, *signature, key)) {
                      finishCheck(failure(QStringLiteral("The update feed's signature is not valid.")), userInitiated);
                      return;
                  }
                  const auto parsed = parseUpdateFeed(feedData);
                  if (const auto* error = std::get_if<UpdateFeedError>(&parsed)) {
                      finishCheck(failure(error->message), userInitiated);
                      return;
                  }
                  // Asked only now, so the channels allowed at the end of the downloads count, not
                  // those at the start.
                  const QSet<QString> channels = m_delegate ? m_delegate->allowedChannels(*this) : QSet<QString>{};
                  const std::optional<UpdateItem> newest =
                      newestAllowedItem(std::get<std::vector<UpdateItem>>(parsed), channels);
                  if (newest && compareVersions(newest->version, m_currentVersion) > 0)
                      finishCheck({UpdateCheckResult::Kind::updateAvailable, newest, {}}, userInitiated);
                  else
                      finishCheck({UpdateCheckResult::Kind::upToDate, std::nullopt, {}}, userInitiated);
              });
    });
}

// The order matters: scheduleAutomaticCheck reads the date stored here and does nothing while a
// check is marked as running. The signal comes last, so a listener finds the updater ready again.
// Failed and user-initiated checks store the date as well, so a failure is not retried
// automatically until an interval has passed.
void Updater::finishCheck(const UpdateCheckResult& result, bool userInitiated)
{
    m_deadline.stop();
    m_defaults->setValue(lastCheckDateKey, currentDate());
    setChecking(false);
    scheduleAutomaticCheck();
    emit checkFinished(result, userInitiated);
}

}  // namespace qf
