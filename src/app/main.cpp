#include "app/ProcessSetup.h"
#include "app/QuirefoldApp.h"
#include "app/SingleInstance.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT end the event loop like a normal quit, so the library closes cleanly.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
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

}  // namespace

int main(int argc, char* argv[])
{
    qf::prepareProcessMemory();
    QApplication app(argc, argv);
    qf::configureApplication();

    const QStringList arguments = QApplication::arguments();
    const QString link = arguments.size() > 1 ? arguments.at(1) : QString();

    qf::SingleInstance instance;
    switch (instance.claim(link)) {
    case qf::SingleInstance::Claim::handedOver:
        return 0;
    case qf::SingleInstance::Claim::unanswered:
        // Starting a second Quirefold on the same library would be worse than not starting.
        std::fprintf(stderr, "Quirefold is already running but does not answer on %s. Try again in a moment.\n",
                     qPrintable(instance.socketPath()));
        return 1;
    case qf::SingleInstance::Claim::primary:
        break;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onTerminationSignal);
        std::signal(SIGINT, onTerminationSignal);
    }

    qf::QuirefoldApp quirefold;
    QObject::connect(&instance, &qf::SingleInstance::messageReceived, &quirefold,
                     &qf::QuirefoldApp::handleInstanceMessage);
    quirefold.showMainWindow();
    announceWhenReady(quirefold.model());
    if (!link.isEmpty())
        quirefold.handleOpenURL(link);
    return app.exec();
}
