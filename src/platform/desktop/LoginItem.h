#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qf {

// The registration of the application as a login item. `requiresApproval` belongs to systems
// that ask the user to approve login items; the autostart entry never reports it.
enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

// Where the operating system keeps the login item.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    // Each returns none on success, else a description of the failure for the user.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
    // `failed` runs with a description for the user when nothing could show the settings.
    virtual void openSystemSettings(std::function<void(const QString&)> failed) = 0;
};

// The login item as an XDG autostart entry: a desktop entry file in the "autostart" folder of
// the config home ($XDG_CONFIG_HOME, else ~/.config). Present and not hidden: enabled; absent or
// hidden: not registered; present but its program gone: not found.
class XdgAutostartEntry : public LoginItemService {
public:
    // `fileName` e.g. "quirefold.desktop"; `command` the program and its arguments.
    XdgAutostartEntry(QString fileName, QString appName, QStringList command);

    // The application's own entry: named after its desktop file name (else its lower-case
    // application name) and starting its own executable.
    static std::unique_ptr<XdgAutostartEntry> forApplication(const QString& appName);

    // Read from the environment on every call.
    static QString autostartFolder();
    QString entryPath() const;
    // The file written by registerItem().
    QByteArray entryContents() const;

    LoginItemStatus status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
    // Opens the autostart folder, where login items live here, in the file manager.
    void openSystemSettings(std::function<void(const QString&)> failed) override;

private:
    QString m_fileName;
    QString m_appName;
    QStringList m_command;
};

// Whether the application starts when the user logs in, over a LoginItemService.
class LoginItem : public QObject {
    Q_OBJECT

public:
    // Reads the status at once. Without a service the application's autostart entry is used.
    explicit LoginItem(QString appName, std::unique_ptr<LoginItemService> service = nullptr, QObject* parent = nullptr);
    ~LoginItem() override;

    LoginItemStatus status() const { return m_status; }
    const std::optional<QString>& message() const { return m_message; }
    const QString& appName() const { return m_appName; }

    bool isEnabled() const { return m_status == LoginItemStatus::enabled; }
    bool requiresApproval() const { return m_status == LoginItemStatus::requiresApproval; }

    // Registers or unregisters; a failure becomes `message` and goes no further.
    void setEnabled(bool enabled);
    void refresh();
    // Nothing that could show the settings becomes `message`.
    void openSystemSettings();

signals:
    void statusChanged(qf::LoginItemStatus status);
    void messageChanged(const std::optional<QString>& message);

private:
    void setStatus(LoginItemStatus status);
    void setMessage(std::optional<QString> message);

    QString m_appName;
    std::unique_ptr<LoginItemService> m_service;
    LoginItemStatus m_status = LoginItemStatus::notRegistered;
    std::optional<QString> m_message;
};

// The "Launch at login" switch over a LoginItem owned by the caller, with the item's message
// beneath it and, while the system asks for approval, a button to its login-item settings.
class LaunchAtLoginToggle : public QWidget {
    Q_OBJECT

public:
    explicit LaunchAtLoginToggle(LoginItem* loginItem, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_toggle; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* openLoginItemsButton() const { return m_openButton; }

    static QColor approvalColor();

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();

    LoginItem* m_loginItem;
    QCheckBox* m_toggle = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_openButton = nullptr;
};

}  // namespace qf
