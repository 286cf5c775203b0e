#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace qf {

// One running Quirefold per user. The first process listens on a per-user local socket;
// a later one hands over its message (a link, or nothing to just raise the window) and exits.
// A message is one line of at most `maximumMessageBytes`; longer or unfinished ones are dropped.
// The text is passed on as it came: the receiver parses it as a local link and nothing else.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maximumMessageBytes = 8192;

    // `socketName`: a full path or a name; empty picks the per-user default.
    explicit SingleInstance(QString socketName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The default socket: in $XDG_RUNTIME_DIR when set, else in the temporary folder with the user id.
    static QString defaultSocketName();

    // Becomes the primary instance, unless another one answers on the socket; then it sends
    // `message` there and returns false. Waits at most a second for the other process.
    bool claimOrHandOver(const QString& message);

    bool isPrimary() const { return m_server != nullptr; }

signals:
    // A later process started with `message` ("" for a plain start).
    void messageReceived(const QString& message);

private:
    void acceptConnections();

    QString m_socketName;
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace qf
