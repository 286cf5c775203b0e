#include "app/LibraryHolderHandOver.h"
#include "app/ProcessEnd.h"
#include "app/ProcessSetup.h"
#include "app/QuirefoldApp.h"
#include "app/SingleInstance.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/Settings.h"
#include "platform/desktop/ColorSchemeService.h"
#include "workspace/WorkspaceViewModel.h"

#include "platform/core/BackgroundWork.h"

#include <QApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPromise>
#include <QPointer>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT end the event loop like a normal quit, so the library closes cleanly.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    qf::ProcessEnd::quitBegan();
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// One line on standard error once the window is shown and the remembered library is open, or
// known not to be: what scripts and tests that start the program wait for.
void announceWhenReady(qf::WorkspaceViewModel& model)
{
    auto check = [&model, announced = std::make_shared<bool>(false)] {
        if (*announced || model.isLibraryLoading() || model.isOpeningLibrary())
            return;
        *announced = true;
        std::fprintf(stderr, "Quirefold is ready (%s).\n", model.store() ? "library open" : "no library open");
    };
    QObject::connect(&model, &qf::WorkspaceViewModel::isLibraryLoadingChanged, &model, check);
    QObject::connect(&model, &qf::WorkspaceViewModel::isOpeningLibraryChanged, &model, check);
    check();
}

// How long a start waits for its remembered library's folder before it shows its window.
constexpr std::chrono::milliseconds rememberedLookUpLimit{500};

// Whether the future finished within `limit`. No event is handled meanwhile: a later start's
// message is taken only once the window can act on it.
template <class T>
bool finishesWithin(const QFuture<T>& future, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!future.isFinished()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// How long a start looks at its library and claims its lock before it shows its window, at
// most: far more than both take on a local disk or a network share that answers.
constexpr std::chrono::milliseconds windowWithin{1000};

// The claim as the workspace sees it. A library held by a program this one cannot reach ends the
// start, as it would have before the window.
qf::StartClaim startClaimOf(qf::LibraryHolderHandOver claim, const QString& root)
{
    using Outcome = qf::LibraryHolderHandOver::Outcome;
    qf::StartClaim claimed;
    if (claim.outcome == Outcome::handedOver) {
        claimed.handedOver = true;
        claimed.handedTo = claim.holder ? claim.holder->socket : QString();
    } else if (claim.outcome == Outcome::heldElsewhere) {
        claimed.startProblem = claim.problem(root, qf::LibraryLock::Remedy::startAgain);
    } else {
        claimed.taking.lock = std::move(claim.lock);
    }
    return claimed;
}

// A start that cannot run says why where the user sees it (a link clicked in a browser or a
// file manager has no terminal), then ends with status 1.
void sayStartProblem(const QString& problem)
{
    std::fprintf(stderr, "%s\n", qPrintable(problem));
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quirefold"), problem, QMessageBox::Ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    QObject::connect(alert, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(1); });
    alert->open();
}

// The claim that the window came before, as the workspace sees it, once it has ended.
QFuture<qf::TakeOnce<qf::StartClaim>> startClaimOf(QFuture<qf::TakeOnce<qf::LibraryHolderHandOver>> claim,
                                                   const QString& root, QObject* context)
{
    auto promise = std::make_shared<QPromise<qf::TakeOnce<qf::StartClaim>>>();
    promise->start();
    auto* watcher = new QFutureWatcher<qf::TakeOnce<qf::LibraryHolderHandOver>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, promise, root] {
        watcher->deleteLater();
        promise->addResult(qf::TakeOnce(startClaimOf(
            watcher->future().resultCount() > 0 ? watcher->future().result().take() : qf::LibraryHolderHandOver{},
            root)));
        promise->finish();
    });
    watcher->setFuture(std::move(claim));
    return promise->future();
}

// The claim behind the window found the library held by a program this one cannot reach: the
// start ends as it would have before its window, saying so.
void endWithStartProblem(qf::SingleInstance& instance, const QString& problem)
{
    instance.stopListening();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    sayStartProblem(problem);
}

// This program's start went to the program that has its library, as a start that hands over
// does: it ends, and a link that a start of this session gave it meanwhile goes the same way.
void endAfterHandOver(qf::SingleInstance& instance, qf::WorkspaceViewModel& model, const QString& handedTo)
{
    instance.stopListening();
    const std::optional<qf::LocalLink> taken = model.takePendingLocalLink();
    const std::optional<QString> url = taken ? taken->url() : std::nullopt;
    qf::runInBackground(qf::BackgroundWork::blocking, [url, handedTo] {
        if (url && !handedTo.isEmpty())
            qf::SingleInstance(handedTo).handOverOnce(*url);
        qf::ApplicationEnd::postToApplication([] { QCoreApplication::quit(); });
    });
}

// The same before any window.
int showStartProblem(const QString& problem)
{
    qf::ColorSchemeService::instance();  // light or dark as the desktop is
    sayStartProblem(problem);
    return QApplication::exec();
}

// Once a quit is under way (the Quit command, the main window closed, SIGTERM), hand-overs
// stop: a link taken after it would go to a program about to end, and its sender waits for the
// lock and runs a program of its own with it instead. A quit that a window declines is no quit:
// the program goes on and keeps taking hand-overs. Only the application's own handling of the
// quit says which it was, so the check comes after it.
class Application final : public QApplication {
public:
    using QApplication::QApplication;

    void stopListeningOnQuit(qf::SingleInstance& instance) { m_instance = &instance; }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QApplication::event(event);
        if (event->type() == QEvent::Quit && event->isAccepted() && m_instance)
            m_instance->stopListening();
        return handled;
    }

private:
    QPointer<qf::SingleInstance> m_instance;
};

}  // namespace

int main(int argc, char* argv[])
{
    qf::prepareProcessMemory();
    Application app(argc, argv);
    qf::configureApplication();

    const QStringList arguments = QApplication::arguments();
    const QString link = arguments.size() > 1 ? arguments.at(1) : QString();

    qf::SingleInstance instance;
    switch (instance.claim(link)) {
    case qf::SingleInstance::Claim::handedOver:
        return 0;
    case qf::SingleInstance::Claim::unanswered:
    case qf::SingleInstance::Claim::unavailable:
        // Starting a second Quirefold on the same library would be worse than not starting.
        return showStartProblem(instance.problem());
    case qf::SingleInstance::Claim::primary:
        break;
    }
    // The library may be open in a program of another session, which this session's lock does
    // not see. Until the event loop runs, nothing is taken from this session's later starts:
    // should this one end here, they wait for its lock.
    // Resolved once: the workspace opens the library looked at here. Its lock is taken here, before
    // the window: of starts at the same moment in different sessions, the one that gets it runs,
    // and the others hand their links to it. The folder is looked at off the main thread, as it
    // may be a network folder that does not answer: one that has not answered within a moment is
    // left to the workspace, which opens it once it answers, and the window comes first.
    auto bookmarks = std::make_shared<qf::SettingsLibraryRootBookmarks>(qf::Settings::standard());
    QFuture<qf::TakeOnce<qf::RememberedLibrary>> lookUp = qf::RememberedLibrary::lookUp(bookmarks);
    // Written in the lock of each library the program opens: a start of another session that
    // finds the library open hands its message over here. Nowhere when this one cannot be reached.
    const QString reachedAt = instance.isListening() ? instance.socketPath() : QString();
    const std::chrono::milliseconds patience = qf::SingleInstance::Timing{}.handOver;
    // A claim whose lock calls are slow (a network folder) goes on behind the window, which
    // says what it waits for; so does the link, which goes where the library does. So it does too
    // when the folder has not answered the look: the workspace claims the library once it has.
    std::optional<QFuture<qf::TakeOnce<qf::StartClaim>>> lateClaim;
    bool linkWaitsForTheClaim = true;
    const auto windowBy = std::chrono::steady_clock::now() + windowWithin;
    if (finishesWithin(lookUp, rememberedLookUpLimit) && lookUp.resultCount() > 0) {
        qf::RememberedLibrary remembered = lookUp.result().take();
        if (!remembered.root.isEmpty()) {
            qf::PendingHandOver claim = qf::PendingHandOver::begin(remembered.root, link, reachedAt, patience);
            const auto limit = std::chrono::ceil<std::chrono::milliseconds>(windowBy - std::chrono::steady_clock::now());
            if (std::optional<qf::LibraryHolderHandOver> elsewhere = claim.within(limit)) {
                if (elsewhere->outcome == qf::LibraryHolderHandOver::Outcome::handedOver)
                    return 0;
                if (elsewhere->outcome == qf::LibraryHolderHandOver::Outcome::heldElsewhere) {
                    instance.stopListening();
                    return showStartProblem(elsewhere->problem(remembered.root, qf::LibraryLock::Remedy::startAgain));
                }
                remembered.lock = std::move(elsewhere->lock);
                // None when it could not be had at all: the workspace claims it again, to say why.
                linkWaitsForTheClaim = !remembered.lock;
            } else {
                lateClaim = startClaimOf(claim.future(), remembered.root, &app);
            }
        } else {
            linkWaitsForTheClaim = false;
        }
        lookUp = QtFuture::makeReadyFuture(qf::TakeOnce(std::move(remembered)));
    }
    // Released by the system when this process is gone, not before: a successor waits for it.
    instance.keepLockUntilExit();
    // From the quit on, a later start waits for the lock instead of handing over to a program
    // that will not act.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &qf::SingleInstance::stopListening);
    app.stopListeningOnQuit(instance);
    // From the quit on, the process ends within the quit's time limit.
    qf::ProcessEnd::install();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { qf::ProcessEnd::quitBeganOnMainThread(); });

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onTerminationSignal);
        std::signal(SIGINT, onTerminationSignal);
    }

    qf::QuirefoldAppOptions options;
    options.configureServices = [&](qf::WorkspaceServices& services) {
        services.instanceSocket = reachedAt;
        services.rememberedLibrary = lookUp;
        services.startClaim = std::move(lateClaim);
        services.claimStartLibrary = [link, reachedAt, patience](const QString& root) {
            return startClaimOf(qf::LibraryHolderHandOver::attempt(root, link, reachedAt, patience), root);
        };
    };
    int status = 0;
    {
        qf::QuirefoldApp quirefold(std::move(options));
        QObject::connect(&instance, &qf::SingleInstance::messageReceived, &quirefold,
                         &qf::QuirefoldApp::handleInstanceMessage);
        quirefold.showMainWindow();
        announceWhenReady(quirefold.model());
        // Here once the claim has the library, or with the start to the program that has it.
        QObject::connect(&quirefold.model(), &qf::WorkspaceViewModel::startClaimSettled, &quirefold,
                         [&instance, &quirefold, link, linkWaitsForTheClaim](bool handedOver, const QString& handedTo) {
            if (handedOver)
                return endAfterHandOver(instance, quirefold.model(), handedTo);
            if (linkWaitsForTheClaim && !link.isEmpty())
                quirefold.handleOpenURL(link);
        });
        QObject::connect(&quirefold.model(), &qf::WorkspaceViewModel::startClaimRefused, &quirefold,
                         [&instance](const QString& problem) { endWithStartProblem(instance, problem); });
        if (!linkWaitsForTheClaim && !link.isEmpty())
            quirefold.handleOpenURL(link);
        status = app.exec();
    }
    qf::ProcessEnd::finish(status);
    return status;
}
