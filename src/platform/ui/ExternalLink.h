#pragma once

#include <QUrl>

class QWidget;

namespace qf {

// Opens a web or mail address outside the program (urlOpener). When nothing could open it, an
// alert over `over`'s window (the active window once `over` is gone) says so and shows the
// address.
void openExternalLink(const QUrl& url, QWidget* over);

}  // namespace qf
