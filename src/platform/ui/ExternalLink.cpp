/*
 * Hands the address to urlOpener with a failure callback that holds `over` weakly, as the widget
 * may be gone by then.
 */
#include "platform/ui/ExternalLink.h"

#include "platform/core/DesktopOpener.h"
#include "platform/ui/Alert.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace qf {

void openExternalLink(const QUrl& url, QWidget* over)
{
    urlOpener().open(url, [url, over = QPointer<QWidget>(over)] {
        openErrorAlert(linkFailureMessage(url), over ? over.data() : QApplication::activeWindow());
    });
}

}  // namespace qf
