/*
 * Writes outline entries as nested text for googletest, which finds PrintTo by argument-dependent
 * lookup, so the functions sit in the namespace of the types they print and call themselves for
 * children.
 */
#pragma once

// Readable test output for the layer's values.

#include "pdf/PDFOutlineEntry.h"
#include "pdf/PdfDocument.h"

#include <ostream>

namespace qf {

inline void PrintTo(const PDFOutlineEntry& e, std::ostream* os)
{
    *os << "{" << e.id.toStdString() << " \"" << e.title.toStdString() << "\" page ";
    if (e.pageIndex)
        *os << *e.pageIndex;
    else
        *os << "-";
    // An absent child list prints nothing, while a present but empty one prints " []".
    if (e.children) {
        *os << " [";
        for (const auto& child : *e.children)
            PrintTo(child, os);
        *os << "]";
    }
    *os << "}";
}

inline void PrintTo(const PdfOutlineItem& e, std::ostream* os)
{
    *os << "{\"" << e.title.toStdString() << "\" page ";
    if (e.pageIndex)
        *os << *e.pageIndex;
    else
        *os << "-";
    *os << (e.isOpen ? " open" : " closed");
    if (!e.children.empty()) {
        *os << " [";
        for (const auto& child : e.children)
            PrintTo(child, os);
        *os << "]";
    }
    *os << "}";
}

}  // namespace qf
