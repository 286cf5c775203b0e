#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace qf {

// The application's user defaults: a QSettings store (organisation and application
// "Quirefold") that announces every write, so views reading a setting live can follow it.
// Tests hand in their own QSettings (an explicit file) and never touch the user's settings.
class Settings : public QObject {
    Q_OBJECT

public:
    explicit Settings(QObject* parent = nullptr);
    explicit Settings(std::unique_ptr<QSettings> store, QObject* parent = nullptr);
    ~Settings() override;

    // The process-wide defaults. Made on first use over the user's settings unless a
    // replacement was installed before.
    static Settings& standard();
    // Installs `settings` as the process-wide defaults (not owned; pass nullptr to undo).
    static void setStandard(Settings* settings);

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool contains(const QString& key) const;
    // A boolean value; `fallback` when absent or not a boolean.
    bool boolValue(const QString& key, bool fallback = false) const;

    // Every write and removal announces the key, even when the value is unchanged.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();

    QSettings& backingStore() { return *m_store; }

signals:
    void changed(const QString& key);

private:
    std::unique_ptr<QSettings> m_store;
};

}  // namespace qf
