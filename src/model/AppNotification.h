#pragma once

#include <QLatin1StringView>

namespace qf::AppNotification {

// The in-process notifications by which the menus reach the windows.
// No object: open the settings window, or bring it forward.
inline constexpr QLatin1StringView openSettings{"Quirefold.openSettings"};
// Object: a ReaderDisplayMode for the open book.
inline constexpr QLatin1StringView selectReaderDisplayMode{"Quirefold.selectReaderDisplayMode"};
// Object: a ReaderMenuCommand for the open book.
inline constexpr QLatin1StringView readerMenuCommand{"Quirefold.readerMenuCommand"};

}  // namespace qf::AppNotification
