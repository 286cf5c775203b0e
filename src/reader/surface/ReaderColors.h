#pragma once

#include <QColor>

class QPalette;

namespace qf {

// "QuirefoldReaderDesk": behind the pages and the reader's loading state. The palette's
// under-page grey (its mid tone) blended toward black by 0.06 in a light appearance and by
// 0.25 in a dark one.
QColor readerDeskColor(const QPalette& palette);

// "QuirefoldReaderSidebarShade": behind the reader's sidebar; black at 0.07, or 0.18 when dark.
QColor readerSidebarShadeColor(bool dark);
QColor readerSidebarShadeColor(const QPalette& palette);

// Light or dark as the kit's appearance observer decides it: the window colour's lightness.
bool isDarkPalette(const QPalette& palette);

}  // namespace qf
