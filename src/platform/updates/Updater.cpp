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
    if (!lastCheck || !std::isfinite(*lastCheck))
        return 0;
    const Date remaining = std::clamp(*lastCheck + Updater::automaticCheckInterval - now, 0.0,
                                      Updater::automaticCheckInterval);
    return static_cast<qint64>(std::ceil(remaining * 1000.0));
}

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
    connect(&m_schedule, &QTimer::timeout, this, &Updater::checkForUpdatesInBackground);
}

Updater::~Updater()
{
    // A running check ends here without reporting.
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>()) {
        reply->disconnect(this);
        reply->abort();
    }
}

void Updater::start()
{
    if (m_started)
        return;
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
    if (!m_schedule.isActive())
        return std::nullopt;
    return m_schedule.remainingTime();
}

void Updater::scheduleAutomaticCheck()
{
    if (!m_started || !automaticallyChecksForUpdates()) {
        m_schedule.stop();
        return;
    }
    if (m_checking)
        return;  // the running check schedules the next one when it ends
    bool ok = false;
    const double last = m_defaults->value(lastCheckDateKey).toDouble(&ok);
    const qint64 delay = automaticCheckDelayMs(ok ? std::optional<Date>(last) : std::nullopt, currentDate());
    m_schedule.start(static_cast<int>(delay));
}

void Updater::setChecking(bool checking)
{
    const bool before = canCheckForUpdates();
    m_checking = checking;
    if (canCheckForUpdates() != before)
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void Updater::fetch(const QUrl& url, qint64 maxBytes, std::function<void(const QByteArray*, const QString&)> done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    auto refusedRedirect = std::make_shared<bool>(false);

    connect(reply, &QNetworkReply::redirected, this, [reply, refusedRedirect](const QUrl& target) {
        if (isAllowedFeedAddress(target)) {
            emit reply->redirectAllowed();
        } else {
            *refusedRedirect = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [reply, maxBytes, tooLarge, refusedRedirect, done = std::move(done)] {
        reply->deleteLater();
        if (*tooLarge) {
            done(nullptr, QStringLiteral("The download is larger than %1 KiB.").arg(maxBytes / 1024));
            return;
        }
        if (*refusedRedirect) {
            done(nullptr, QStringLiteral("The update server redirected to an address that is not HTTPS."));
            return;
        }
        // The transfer timeout aborts the reply (newer Qt versions report a timeout instead).
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
            done(nullptr, QStringLiteral("The update server did not answer in time."));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            done(nullptr, reply->errorString());
            return;
        }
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
    setChecking(true);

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
        fetch(signatureAddress(feedURL), kMaxUpdateSignatureBytes,
              [this, feedData = *feed, key, userInitiated](const QByteArray* signature, const QString& error) {
                  if (!signature) {
                      finishCheck(failure(QStringLiteral("The update feed's signature could not be loaded. %1")
                                              .arg(error)),
                                  userInitiated);
                      return;
                  }
                  if (!verifyEd25519Signature(feedData, *signature, key)) {
                      finishCheck(failure(QStringLiteral("The update feed's signature is not valid.")), userInitiated);
                      return;
                  }
                  const auto parsed = parseUpdateFeed(feedData);
                  if (const auto* error = std::get_if<UpdateFeedError>(&parsed)) {
                      finishCheck(failure(error->message), userInitiated);
                      return;
                  }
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

void Updater::finishCheck(const UpdateCheckResult& result, bool userInitiated)
{
    m_defaults->setValue(lastCheckDateKey, currentDate());
    setChecking(false);
    scheduleAutomaticCheck();
    emit checkFinished(result, userInitiated);
}

}  // namespace qf
