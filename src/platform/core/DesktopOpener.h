#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <functional>

namespace qf {

// The desktop's helpers (xdg-open and what it starts): their output, and our notes on them.
// Silent unless switched on ("quirefold.desktop*=true").
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)

// Hands `target` (an address or a folder) to `opener`, run as our child: its output, and that of
// the program it starts, goes to lcDesktop, never to the terminal. `failed` runs on the main
// thread when the opener cannot start or ends with an error (no browser, no file manager). The
// child deletes itself once it has ended; one still running at quit is left to run.
void openWithDesktop(const QString& opener, const QString& target, std::function<void()> failed);

// What a window says when nothing could show `folder`: that, and where the folder is.
QString revealFailureMessage(const QString& folder);
// What a window says when nothing could open `url`: that, and its address.
QString linkFailureMessage(const QUrl& url);

// Opening web and mail addresses outside the program.
class UrlOpener {
public:
    using Failed = std::function<void()>;
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url, Failed failed) = 0;
};

// Through the desktop's opener (openWithDesktop).
class DesktopUrlOpener final : public UrlOpener {
public:
    explicit DesktopUrlOpener(QString opener = QStringLiteral("xdg-open"));
    void open(const QUrl& url, Failed failed) override;

private:
    QString m_opener;
};

// The program's opener of addresses. Tests install their own; nullptr puts the desktop's back.
UrlOpener& urlOpener();
void installUrlOpener(UrlOpener* opener);

}  // namespace qf
