#include "platform/ui/Animations.h"
#include "platform/ui/QuirefoldStyle.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The suite's process: a temporary HOME with its XDG folders, the offscreen platform and a
// light desktop, so nothing of the user running the tests is read or written.
int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quirefold-e2e-XXXXXX"));
    if (!home.isValid())
        return 1;
    const QString root = home.path();
    for (const char* folder : {"config", "data", "cache", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
    qputenv("QUIREFOLD_COLOR_SCHEME", "light");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    ::testing::InitGoogleTest(&argc, argv);
    int qtArgc = 1;
    char name[] = "quirefold_e2e_tests";
    char* qtArgv[] = {name, nullptr};
    auto app = std::make_unique<QApplication>(qtArgc, qtArgv);
    QApplication::setOrganizationName(QStringLiteral("Quirefold"));
    QApplication::setApplicationName(QStringLiteral("Quirefold"));
    qf::Animations::setEnabled(false);
    // The style the program sets at its start.
    QApplication::setStyle(new qf::QuirefoldStyle);
    const int result = RUN_ALL_TESTS();
    app.reset();
    return result;
}
