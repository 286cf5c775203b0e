/*
 * Lets the user choose whether the application starts at login, in three layers. XdgAutostartEntry
 * reads, writes and removes the desktop entry file; LoginItem caches the service's status with a
 * message for the user and signals changes of either; LaunchAtLoginToggle displays both. A click
 * travels down through setEnabled(), after which the status is read back from the service, so the
 * switch shows what is registered and not what was asked for.
 */
#include "platform/desktop/LoginItem.h"

#include "platform/desktop/DesktopEntry.h"

#include "model/KitResources.h"
#include "platform/core/DesktopOpener.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace qf {

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("qf::LoginItem", text);
}

// The keys of the "[Desktop Entry]" group, values still escaped.
QHash<QString, QString> desktopEntryKeys(const QByteArray& contents)
{
    QHash<QString, QString> keys;
    bool inEntryGroup = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header ends the entry group, so an Exec key in an action's group
            // can't replace the main one.
            inEntryGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Drops lines without an equals sign as well as lines with nothing before it.
        if (!inEntryGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first of duplicate keys wins. Only the first equals sign separates, so "Exec=app
        // --mode=1" yields the value "app --mode=1".
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

bool programExists(const QString& program)
{
    // A name with a slash is checked as a path; a bare name is searched for in the executable
    // search path.
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

}  // namespace

XdgAutostartEntry::XdgAutostartEntry(QString fileName, QString appName, QStringList command)
    : m_fileName(std::move(fileName)), m_appName(std::move(appName)), m_command(std::move(command))
{
}

std::unique_ptr<XdgAutostartEntry> XdgAutostartEntry::forApplication(const QString& appName)
{
    QString base = QGuiApplication::desktopFileName();
    if (base.isEmpty())
        base = QCoreApplication::applicationName().toLower();
    // Last resort when the application has neither a desktop file name nor a name of its own.
    if (base.isEmpty())
        base = appName.toLower();
    // Replacing other characters, slashes included, keeps the entry a single file name inside the
    // autostart folder: "my app" becomes "my-app.desktop".
    for (QChar& c : base)
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_'))
            c = u'-';
    return std::make_unique<XdgAutostartEntry>(base + QStringLiteral(".desktop"), appName,
                                               QStringList{QCoreApplication::applicationFilePath()});
}

QString XdgAutostartEntry::autostartFolder()
{
    // Per the base-directory rules a relative value is ignored.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(configHome + QStringLiteral("/autostart"));
}

QString XdgAutostartEntry::entryPath() const
{
    return autostartFolder() + u'/' + m_fileName;
}

QByteArray XdgAutostartEntry::entryContents() const
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + DesktopEntry::escapeValue(m_appName) + u'\n';
    // Two layers of quoting: the command line's own, then the escaping of desktop entry values.
    // status() undoes them in the opposite order, so a change to one side needs the matching
    // change on the other.
    text += QStringLiteral("Exec=") + DesktopEntry::escapeValue(DesktopEntry::execCommandLine(m_command)) + u'\n';
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

LoginItemStatus XdgAutostartEntry::status() const
{
    QFile file(entryPath());
    if (!file.exists())
        return LoginItemStatus::notRegistered;
    // An entry that exists but can't be read counts as not found, not as unregistered.
    if (!file.open(QIODevice::ReadOnly))
        return LoginItemStatus::notFound;
    const QHash<QString, QString> keys = desktopEntryKeys(file.readAll());
    // Either key switches the entry off while its file stays in place, so the file's presence
    // alone doesn't mean enabled.
    if (keys.value(QStringLiteral("Hidden")) == QStringLiteral("true")
        || keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false"))
        return LoginItemStatus::notRegistered;
    const std::optional<QStringList> command =
        DesktopEntry::parseExecCommandLine(DesktopEntry::unescapeValue(keys.value(QStringLiteral("Exec"))));
    if (!command || command->isEmpty() || !programExists(command->first()))
        return LoginItemStatus::notFound;
    return LoginItemStatus::enabled;
}

std::optional<QString> XdgAutostartEntry::registerItem()
{
    const QString folder = autostartFolder();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return translated("The autostart folder “%1” can't be created.").arg(folder);
    // QSaveFile writes to a temporary file and replaces the entry only in commit(), so a failed
    // write leaves an earlier entry intact.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(entryContents()) < 0 || !file.commit())
        return translated("The autostart folder “%1” can't be written.").arg(folder);
    return std::nullopt;
}

std::optional<QString> XdgAutostartEntry::unregisterItem()
{
    const QString path = entryPath();
    // A missing file is a success, since the item is then already unregistered.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return translated("The autostart entry “%1” can't be removed.").arg(path);
    return std::nullopt;
}

void XdgAutostartEntry::openSystemSettings(std::function<void(const QString&)> failed)
{
    const QString folder = autostartFolder();
    // The callback captures copies and not this object, so it doesn't depend on the entry's
    // lifetime.
    openWithDesktop(QStringLiteral("xdg-open"), folder, [folder, failed] {
        if (failed)
            failed(revealFailureMessage(folder));
    });
}

LoginItem::LoginItem(QString appName, std::unique_ptr<LoginItemService> service, QObject* parent)
    : QObject(parent), m_appName(std::move(appName)), m_service(std::move(service))
{
    // From here on m_service is set, and the other methods use it without a null check.
    if (!m_service)
        m_service = XdgAutostartEntry::forApplication(m_appName);
    m_status = m_service->status();
}

LoginItem::~LoginItem() = default;

void LoginItem::setEnabled(bool enabled)
{
    const std::optional<QString> failure = enabled ? m_service->registerItem() : m_service->unregisterItem();
    if (failure)
        setMessage(translated("Couldn't change Launch at Login: %1").arg(*failure));
    else
        setMessage(std::nullopt);
    // Read back after a failure too, because the service, not the request, decides the status.
    setStatus(m_service->status());
    // Comes last so that the request for approval replaces whatever message was set above.
    if (requiresApproval())
        setMessage(translated("Approve %1 in the system settings → Startup Applications.").arg(m_appName));
}

void LoginItem::refresh()
{
    setStatus(m_service->status());
}

void LoginItem::openSystemSettings()
{
    // The item may be destroyed before the callback runs; the QPointer is then null and the
    // message is dropped.
    m_service->openSystemSettings([self = QPointer<LoginItem>(this)](const QString& message) {
        if (self)
            self->setMessage(message);
    });
}

void LoginItem::setStatus(LoginItemStatus status)
{
    // An unchanged status emits nothing, so listeners can't rely on a signal after each
    // setEnabled().
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void LoginItem::setMessage(std::optional<QString> message)
{
    if (message == m_message)
        return;
    m_message = std::move(message);
    emit messageChanged(m_message);
}

LaunchAtLoginToggle::LaunchAtLoginToggle(LoginItem* loginItem, QWidget* parent)
    : QWidget(parent),
      m_loginItem(loginItem),
      m_toggle(new QCheckBox(tr("Launch at login"), this)),
      m_message(new QLabel(this)),
      m_openButton(new QPushButton(tr("Open Startup Applications"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toggle);
    layout->addWidget(m_message);
    layout->addWidget(m_openButton, 0, Qt::AlignLeft);

    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont caption = m_message->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_message->setFont(caption);

    // Uses clicked, which setChecked() doesn't emit, so sync() can't register or unregister
    // anything. The explicit sync() is needed because a refused change may leave status and
    // message as they were, and then no signal arrives to reset the box.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool checked) {
        m_loginItem->setEnabled(checked);
        sync();  // a refused change springs back to what the system reports
    });
    connect(m_openButton, &QPushButton::clicked, m_loginItem, &LoginItem::openSystemSettings);
    connect(m_loginItem, &LoginItem::statusChanged, this, &LaunchAtLoginToggle::sync);
    connect(m_loginItem, &LoginItem::messageChanged, this, &LaunchAtLoginToggle::sync);
    sync();
}

void LaunchAtLoginToggle::changeEvent(QEvent* event)
{
    // The secondary colour follows a switch between light and dark.
    if (event->type() == QEvent::PaletteChange && m_message)
        sync();
    QWidget::changeEvent(event);
}

QColor LaunchAtLoginToggle::approvalColor()
{
    return QColor(255, 149, 0);
}

// Rebuilds the whole display from the login item, so it may run after any signal, in any order and
// repeatedly.
void LaunchAtLoginToggle::sync()
{
    {
        // toggle() hands the check box out; the blocker keeps this update from reaching listeners
        // of its toggled signal.
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(m_loginItem->isEnabled());
    }
    const std::optional<QString>& message = m_loginItem->message();
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText,
                     m_loginItem->requiresApproval()
                         ? approvalColor()
                         : QuirefoldPalette::textColor(this->palette(), QuirefoldPalette::TextLevel::secondary));
    m_message->setPalette(palette);
    m_openButton->setVisible(m_loginItem->requiresApproval());
}

}  // namespace qf
