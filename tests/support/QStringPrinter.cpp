/*
 * Prints a QString for GoogleTest, which finds PrintTo by argument-dependent lookup and so needs
 * it in QString's own namespace.
 */
#include "QStringPrinter.h"

#include <cstdio>

QT_BEGIN_NAMESPACE
void PrintTo(const QString& text, std::ostream* os)
{
    // A null string prints without quotes, so it differs from an empty one.
    if (text.isNull()) {
        *os << "null QString";
        return;
    }
    std::string out = "\"";
    for (const char c : text.toStdString()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Without the cast, UTF-8 bytes above 0x7F could be negative and wrongly escaped.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    *os << out;
}
QT_END_NAMESPACE
