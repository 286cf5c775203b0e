#include "ProcessSetup.h"

#include "platform/ui/QuirefoldStyle.h"

#include <QApplication>
#include <QIcon>
#include <QString>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qf {

void prepareProcessMemory()
{
#if defined(__GLIBC__)
    // Covers are decoded on worker threads and freed on the main thread; glibc's moving mmap
    // threshold then keeps freed arenas, and scrolling a large library grows without bound.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void configureApplication()
{
    QApplication::setOrganizationName(QStringLiteral("Quirefold"));
    QApplication::setApplicationName(QStringLiteral("Quirefold"));
    // No display name: Qt would add " — Quirefold" to every window title, which name it already.
    QApplication::setDesktopFileName(QStringLiteral("quirefold"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/quirefold.svg")));
    // One style on every desktop, so that the page theme's dark window looks the same everywhere.
    QApplication::setStyle(new QuirefoldStyle);
}

}  // namespace qf
