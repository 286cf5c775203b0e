// Drives the built program from inside, for tests that run it as a child process: a Qt generic
// plugin the test loads into it (QT_PLUGIN_PATH, QT_QPA_GENERIC_PLUGINS=quirefolddriver). It reads
// one command per line on standard input and answers each on standard error with a line that
// begins "driver: " and the command's name. The program itself is the one users run.
//
//   geometry            the main window's geometry and state: "driver: geometry X Y W H maximized|normal"
//   place X Y W H       shows the main window normal, at that geometry (as a window manager would)
//   maximize            maximises the main window
//   focus NAME          gives the keyboard focus to the visible widget of that object name
//   key SEQUENCE        presses keys (QKeySequence text, e.g. "Ctrl+R") in the focused widget;
//                       answered once the events they posted are handled
//   menu TEXT           runs the enabled menu-bar command of that text ("Quit"): this platform
//                       plugin has no standard keys, so Ctrl+Q is not the quit command here
//   enabled TEXT        whether a menu-bar command of that text can run: "driver: enabled TEXT yes|no"
//   visible NAME        whether a widget of that object name is shown: "driver: visible NAME yes|no"
//   title               the main window's title: "driver: title TEXT"
//   alert               the text of the alert shown: "driver: alert TEXT", or "driver: alert none"
//   choose NAME|FOLDER  presses the button of that accessible name and chooses FOLDER in the
//                       folder panel it opens ("Add Folder|/home/me/Books")
//   choose-menu TEXT|FOLDER  the same with the enabled menu-bar command of that text
//   refuse-close        shows a window ("refusing") that declines to close, as one asking to
//                       keep unsaved work does when the user cancels: a quit is declined
//   allow-close         lets that window close from now on
#include <QApplication>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

void answer(const QByteArray& line)
{
    std::fprintf(stderr, "driver: %s\n", line.constData());
    std::fflush(stderr);
}

QWidget* visibleWidget(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (window->objectName() == name)
            return window;
        for (QWidget* child : window->findChildren<QWidget*>(name))
            if (child->isVisible())
                return child;
    }
    return nullptr;
}

QWidget* mainWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("main"))
            return window;
    return nullptr;
}

// Calls `done` once `condition` holds, checking on every turn of the event loop for up to 10 s.
void whenTrue(QObject* context, std::function<bool()> condition, std::function<void(bool)> done, int turns = 0)
{
    if (condition())
        return done(true);
    if (turns > 1000)
        return done(false);
    QTimer::singleShot(10, context, [=] { whenTrue(context, condition, done, turns + 1); });
}

// A window that declines to close until it is allowed to.
class RefusingWindow : public QWidget {
public:
    RefusingWindow() { setObjectName(QStringLiteral("refusing")); }
    void allowClose() { m_allowed = true; }

protected:
    void closeEvent(QCloseEvent* event) override { event->setAccepted(m_allowed); }

private:
    bool m_allowed = false;
};

class Driver : public QObject {
public:
    Driver() : m_input(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        connect(&m_input, &QSocketNotifier::activated, this, &Driver::readCommands);
        // Gone while the application still is, as the program's own windows.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_refusing.reset(); });
    }

private:
    void readCommands()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_input.setEnabled(false);  // the test closed its end
            return;
        }
        m_pending.append(buffer, n);
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            // Each command in its own turn of the event loop, as input arrives.
            QTimer::singleShot(0, this, [this, line] { run(line); });
        }
    }

    void run(const QByteArray& line)
    {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray command = words.value(0);
        const QString argument = QString::fromUtf8(line.mid(command.size() + 1));
        QWidget* window = mainWindow();
        if (command == "geometry") {
            if (!window)
                return answer("geometry none");
            const QRect g = window->geometry();
            return answer(QStringLiteral("geometry %1 %2 %3 %4 %5")
                              .arg(g.x())
                              .arg(g.y())
                              .arg(g.width())
                              .arg(g.height())
                              .arg(window->isMaximized() ? QStringLiteral("maximized") : QStringLiteral("normal"))
                              .toUtf8());
        }
        if (command == "place" && window && words.size() == 5) {
            const QRect wanted(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
            window->showNormal();
            window->setGeometry(wanted);
            QPointer<QWidget> placed(window);
            return whenTrue(
                this, [placed, wanted] { return !placed || (!placed->isMaximized() && placed->geometry() == wanted); },
                [](bool done) { answer(done ? "place done" : "place failed"); });
        }
        if (command == "maximize" && window) {
            window->showMaximized();
            QPointer<QWidget> maximized(window);
            return whenTrue(
                this, [maximized] { return !maximized || maximized->isMaximized(); },
                [](bool done) { answer(done ? "maximize done" : "maximize failed"); });
        }
        if (command == "focus") {
            QWidget* widget = visibleWidget(argument);
            if (!widget)
                return answer("focus none");
            widget->activateWindow();
            widget->setFocus(Qt::TabFocusReason);
            return answer("focus done");
        }
        if (command == "key") {
            QWidget* receiver = QApplication::focusWidget();
            if (!receiver)
                receiver = window;
            if (!receiver)
                return answer("key none");
            QTest::keySequence(receiver, QKeySequence(argument));
            // What the keys posted has been handled when the answer comes.
            QCoreApplication::sendPostedEvents();
            return answer("key done");
        }
        if (command == "menu") {
            QAction* action = menuAction(window, argument);
            if (!action)
                return answer("menu none");
            // Answered first: the command may end the program.
            answer("menu done");
            action->trigger();
            return;
        }
        if (command == "enabled")
            return answer("enabled " + argument.toUtf8() + (menuAction(window, argument) ? " yes" : " no"));
        if (command == "visible")
            return answer("visible " + argument.toUtf8() + (visibleWidget(argument) ? " yes" : " no"));
        if (command == "title")
            return answer("title " + (window ? window->windowTitle().toUtf8() : QByteArray()));
        if (command == "alert") {
            for (QWidget* shown : QApplication::topLevelWidgets())
                if (auto* alert = qobject_cast<QMessageBox*>(shown); alert && alert->isVisible())
                    return answer("alert " + alert->text().toUtf8());
            return answer("alert none");
        }
        if (command == "refuse-close") {
            if (!m_refusing)
                m_refusing = std::make_unique<RefusingWindow>();
            m_refusing->resize(200, 100);
            m_refusing->show();
            return answer(m_refusing->isVisible() ? "refuse-close done" : "refuse-close failed");
        }
        if (command == "allow-close") {
            if (m_refusing)
                m_refusing->allowClose();
            return answer("allow-close done");
        }
        if (command == "choose")
            return choose(argument.section(QLatin1Char('|'), 0, 0), argument.section(QLatin1Char('|'), 1));
        if (command == "choose-menu") {
            QAction* action = menuAction(window, argument.section(QLatin1Char('|'), 0, 0));
            if (!action)
                return answer("choose-menu none");
            return answerFolderPanel("choose-menu", argument.section(QLatin1Char('|'), 1), action, &QAction::trigger);
        }
        answer("unknown " + line);
    }

    // Menus are rebuilt as the program's state changes: the enabled action of this moment.
    static QAction* menuAction(QWidget* window, const QString& text)
    {
        QAction* action = nullptr;
        if (auto* main = qobject_cast<QMainWindow*>(window); main && main->menuBar())
            for (QAction* candidate : main->menuBar()->findChildren<QAction*>())
                if (candidate->text() == text && candidate->isEnabled())
                    action = candidate;
        return action;
    }

    void choose(const QString& buttonName, const QString& folder)
    {
        QAbstractButton* button = nullptr;
        for (QAbstractButton* candidate :
             mainWindow() ? mainWindow()->findChildren<QAbstractButton*>() : QList<QAbstractButton*>())
            if (candidate->isVisible() && candidate->isEnabled() && candidate->accessibleName() == buttonName)
                button = candidate;
        if (!button)
            return answer("choose none");
        answerFolderPanel("choose", folder, button, &QAbstractButton::click);
    }

    // Runs `open` of `opener`, and chooses `folder` in the folder panel it opens.
    template <class Opener, class Open>
    void answerFolderPanel(const QByteArray& command, const QString& folder, Opener* opener, Open open)
    {
        // The panel runs its own event loop: it is answered from a timer once it shows.
        whenTrue(
            this,
            [] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (qobject_cast<QFileDialog*>(window) && window->isVisible())
                        return true;
                return false;
            },
            [command, folder](bool shown) {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* panel = qobject_cast<QFileDialog*>(window); panel && panel->isVisible()) {
                        panel->setDirectory(folder);
                        static_cast<QDialog*>(panel)->accept();  // the panel's own accept, as its button
                    }
                answer(command + (shown ? " done" : " failed"));
            });
        QTimer::singleShot(0, opener, open);
    }

    QSocketNotifier m_input;
    QByteArray m_pending;
    std::unique_ptr<RefusingWindow> m_refusing;
};

class DriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ProgramDriver.json")

public:
    QObject* create(const QString& key, const QString&) override
    {
        return key.compare(QLatin1String("quirefolddriver"), Qt::CaseInsensitive) == 0 ? new Driver : nullptr;
    }
};

}  // namespace

#include "ProgramDriver.moc"
