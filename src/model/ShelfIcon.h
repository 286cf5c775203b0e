#pragma once

#include "EnumText.h"
#include "KeyHash.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qf {

// The catalogue of icons a shelf can wear. An icon is known by its name in the line-icon set;
// the raw value of a catalogue entry is that name, which differs from the case name
// (`books` is "library-big").
class ShelfIcon {
public:
    enum Value : std::uint8_t {
        folder, bookmark, books, tray, star, bookClosed, textBook, graduationCap, lightbulb, heart,
        briefcase, code, terminal, laptop, newspaper, brain, atom, microscope, scrollText, shield,
        music, camera, clapperboard, gamepad, palette, coffee, utensils, dumbbell, feather, trophy, gift,
        globe, map, mapPin, airplane, car,
        leaf, sparkles, rocket, flaskConical, penTool, wrench,
        clock, treePine, pawPrint, shoppingBag, sun, moon, flame, house,
    };
    static constexpr std::size_t caseCount = 50;

    enum class Category { essentials, workAndLearning, interests, travel, create, natureAndLife };

    constexpr ShelfIcon(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr bool operator==(const ShelfIcon&) const = default;
    std::size_t hash() const;  // the hash of the raw value text

    // Exact and case-sensitive: "library-big" gives `books`, "books" gives nothing.
    static std::optional<ShelfIcon> fromRawValue(QStringView rawValue);
    QString rawValue() const;
    QString title() const;
    Category category() const;

    static const std::array<ShelfIcon, caseCount>& allCases();

    static QString title(Category category);
    static const QList<ShelfIcon>& icons(Category category);

    // 150 further names of the same set, offered behind "Show More Icons".
    static const QStringList& extraIconNames();
    // The 50 raw values in case order, then the 150 further names.
    static const QStringList& allIconNames();
    static const QSet<QString>& knownIconNames();
    // Icon names that earlier versions stored.
    static const QHash<QString, ShelfIcon>& legacyIconNames();

    // The one place that decides which icon name is stored or drawn: older names become their
    // catalogue names, unknown names become "folder". Exact comparison, no trimming.
    static QString normalizedIconName(const QString& name);
    static QString titleForIconName(const QString& iconName);

private:
    Value m_value;
};

template <>
struct EnumCases<ShelfIcon::Category> {
    static constexpr std::array values{
        std::pair{ShelfIcon::Category::essentials, "essentials"},
        std::pair{ShelfIcon::Category::workAndLearning, "workAndLearning"},
        std::pair{ShelfIcon::Category::interests, "interests"},
        std::pair{ShelfIcon::Category::travel, "travel"},
        std::pair{ShelfIcon::Category::create, "create"},
        std::pair{ShelfIcon::Category::natureAndLife, "natureAndLife"},
    };
};

template <>
inline constexpr bool isKeyType<ShelfIcon> = true;
static_assert(KeyHashedAlike<ShelfIcon>);

}  // namespace qf
