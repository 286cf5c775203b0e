#pragma once

#include "IconImage.h"
#include "KeyHash.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qf {

// The application's fixed interface icons. The raw value is the icon's name in the line-icon set;
// `systemSymbolName` names the symbol that draws it, which our own symbol table maps onto the
// same set.
class AppIcon {
public:
    enum Value : std::uint8_t {
        library, folder, bookmark, archive, star, book, notebook, graduationCap, lightbulb, heart,
        briefcase, globe, leaf, sparkles, clock, link, copy, search, check, ellipsis,
        info, zoomOut, zoomIn, warning, lock, highlighter, grid, list, folderPlus, sliders,
        textUnderline, strikethrough, chevronDown, chevronRight, circleMinus, circlePlus, plus, bookPlus, home,
    };
    static constexpr std::size_t caseCount = 39;

    constexpr AppIcon(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr bool operator==(const AppIcon&) const = default;
    std::size_t hash() const;  // the hash of the raw value text

    // Exact and case-sensitive: "house" gives `home`, "home" gives nothing.
    static std::optional<AppIcon> fromRawValue(QStringView rawValue);
    QString rawValue() const;
    QString systemSymbolName() const;

    static const std::array<AppIcon, caseCount>& allCases();

    // The template image of the icon, drawn from its system symbol, else from the symbol
    // "folder", else empty.
    IconImage image(const std::optional<QString>& accessibilityDescription = std::nullopt) const;

private:
    Value m_value;
};

// The system symbols, as our own table onto icons of the line-icon set.
namespace SystemSymbols {

// The line-icon name that draws the symbol, or none for a symbol we do not have.
std::optional<QString> iconName(QStringView symbolName);
// The symbol's image, always a template image, or none for a symbol we do not have.
std::optional<IconImage> image(QStringView symbolName);
// Every symbol name we have.
QStringList symbolNames();

}  // namespace SystemSymbols

template <>
inline constexpr bool isKeyType<AppIcon> = true;
static_assert(KeyHashedAlike<AppIcon>);

}  // namespace qf
