/*
 * Puts a filter in front of Qt's message handler that drops a fixed list of window warnings and
 * hands every other message to the handler that was there before.
 */
#include "bench/support/OffscreenNotes.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <utility>

namespace qf::bench {

namespace {

QtMessageHandler previousHandler = nullptr;
bool installed = false;

// The notes of QPlatformWindow's defaults, which the offscreen platform keeps.
bool isOffscreenWindowNote(const QString& text)
{
    static const char* const notes[] = {
        "This plugin does not support raise()",
        "This plugin does not support lower()",
        "This plugin does not support propagateSizeHints()",
        "This plugin does not support setting window opacity",
        "This plugin does not support setting window masks",
        "This plugin does not support grabbing the keyboard",
        "This plugin does not support grabbing the mouse",
    };
    for (const char* note : notes)
        if (text == QLatin1String(note))
            return true;
    return false;
}

void dropNotes(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Both the type and the whole text must match, so a warning that merely contains one of the
    // notes still gets through.
    if (type == QtWarningMsg && isOffscreenWindowNote(text))
        return;
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

}  // namespace

void dropOffscreenWindowNotes()
{
    // Installs once: on a second call Qt would return dropNotes itself as the previous handler,
    // and it would then call itself without end.
    if (!std::exchange(installed, true))
        previousHandler = qInstallMessageHandler(dropNotes);
}

}  // namespace qf::bench
