#include "LibraryHolderHandOver.h"

#include "SingleInstance.h"
#include "platform/core/LibraryLock.h"
#include "platform/core/Settings.h"
#include "workspace/LibraryLocationSelection.h"
#include "workspace/PlatformServices.h"

#include <thread>

namespace qf {

LibraryHolderHandOver LibraryHolderHandOver::attempt(const QString& root, const QString& message,
                                                     std::chrono::milliseconds patience)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds retryPause{50};
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        const std::optional<LibraryLock::Holder> holder = LibraryLock::holderOf(root);
        if (!holder)
            return {Outcome::libraryFree, {}};
        if (holder->processId > 0 && holder->isOnThisComputer() && !holder->socket.isEmpty()) {
            SingleInstance::Timing timing;
            timing.handOver = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (timing.handOver.count() > 0 && SingleInstance(holder->socket, timing).handOverOnce(message))
                return {Outcome::handedOver, {}};
        }
        if (Clock::now() + retryPause >= deadline)
            return {Outcome::heldElsewhere, LibraryLock::heldMessage(root, holder, LibraryLock::Remedy::startAgain)};
        std::this_thread::sleep_for(retryPause);
    }
}

QString rememberedLibraryRoot()
{
    SettingsLibraryRootBookmarks bookmarks(Settings::standard());
    const std::optional<ResolvedBookmark> resolved = bookmarks.resolve(QString::fromLatin1(LibraryRootBookmarks::rootName));
    if (!resolved || !resolved->url.isLocalFile())
        return {};
    const LibraryLocationSelection selection = LibraryLocationSelection::resolveOpen(resolved->url.toLocalFile());
    return selection.kind() == LibraryLocationSelection::Kind::open ? selection.path() : QString();
}

}  // namespace qf
