#pragma once

// Internal to this folder: what more than one of the reading canvas's source files uses.

#include <QString>

namespace qf::readingcanvas {

inline constexpr int scrollStep = 40;

inline QString trimmed(const QString& text)
{
    return text.trimmed();
}

}  // namespace qf::readingcanvas
