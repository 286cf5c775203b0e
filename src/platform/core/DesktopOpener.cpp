/*
 * Hands links and other targets to an external opener program and reports failure through a
 * callback. The process runs on its own while its signals log its output, and either a finish or a
 * failed start ends it. Links go through a replaceable UrlOpener, and the message functions give
 * the user the address when opening fails.
 */
#include "platform/core/DesktopOpener.h"

#include <QDir>
#include <QProcess>

namespace qf {

Q_LOGGING_CATEGORY(lcDesktop, "quirefold.desktop", QtCriticalMsg)

void openWithDesktop(const QString& opener, const QString& target, std::function<void()> failed)
{
    // It has no parent and must outlive this call, so the handlers below delete it once it ends or
    // fails to start.
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // While the program runs only whole lines are taken, so that a line arriving in pieces is
    // logged once; at the end `all` also takes a last line without a newline.
    const auto logOutput = [process, opener](bool all) {
        while (process->canReadLine() || (all && process->bytesAvailable() > 0)) {
            const QByteArray line = process->readLine().trimmed();
            if (!line.isEmpty())
                qCInfo(lcDesktop).noquote().nospace() << opener << ": " << QString::fromLocal8Bit(line);
        }
    };
    QObject::connect(process, &QProcess::readyRead, process, [logOutput] { logOutput(false); });
    QObject::connect(process, &QProcess::finished, process,
                     [process, logOutput, opener, target, failed](int code, QProcess::ExitStatus status) {
                         logOutput(true);
                         // Deferred, because this handler runs inside a signal of the process
                         // itself.
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         qCWarning(lcDesktop).noquote() << opener << "could not open" << target << "( exit" << code << ")";
                         if (failed)
                             failed();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, opener, failed](QProcess::ProcessError error) {
        // Only a failed start is handled here, as no finished signal follows it; other errors are
        // left to the finished handler, so `failed` is not called twice.
        if (error != QProcess::FailedToStart)
            return;
        qCWarning(lcDesktop).noquote() << opener << "could not start:" << process->errorString();
        process->deleteLater();
        if (failed)
            failed();
    });
    // Started after the connections are made, so that an early failure is not missed.
    process->start(opener, {target});
}

QString revealFailureMessage(const QString& folder)
{
    return QStringLiteral("No file manager could show the folder. It is at:\n%1").arg(QDir::toNativeSeparators(folder));
}

QString linkFailureMessage(const QUrl& url)
{
    return QStringLiteral("The link could not be opened. Its address is:\n%1").arg(url.toDisplayString());
}

DesktopUrlOpener::DesktopUrlOpener(QString opener)
    : m_opener(std::move(opener))
{
}

void DesktopUrlOpener::open(const QUrl& url, Failed failed)
{
    openWithDesktop(m_opener, url.toString(QUrl::FullyEncoded), std::move(failed));
}

namespace {

UrlOpener* installedUrlOpener = nullptr;

}  // namespace

UrlOpener& urlOpener()
{
    static DesktopUrlOpener desktop;
    return installedUrlOpener ? *installedUrlOpener : desktop;
}

void installUrlOpener(UrlOpener* opener)
{
    // Not owned: it must stay alive while installed. Null brings back the desktop opener.
    installedUrlOpener = opener;
}

}  // namespace qf
