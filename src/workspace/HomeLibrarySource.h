/*
 * Defines small values that describe what the home grid, the reader sidebar and the settings
 * window show. A grid source is made through factories that keep its kind and shelf ID in step,
 * and the two enums each get a table pairing their cases with texts.
 */
#pragma once

#include "model/EnumText.h"
#include "model/Uuid.h"

#include <array>
#include <optional>
#include <utility>

namespace qf {

// What the home grid lists: one shelf, the recently read books, or all books.
class HomeLibrarySource {
public:
    enum class Kind { shelf, recentlyRead, all };

    HomeLibrarySource() = default;  // all books
    static HomeLibrarySource shelf(const Uuid& shelfID) { return HomeLibrarySource(Kind::shelf, shelfID); }
    static HomeLibrarySource recentlyRead() { return HomeLibrarySource(Kind::recentlyRead, std::nullopt); }
    static HomeLibrarySource all() { return HomeLibrarySource(); }

    Kind kind() const { return m_kind; }
    // Set only for a shelf.
    const std::optional<Uuid>& shelfID() const { return m_shelfID; }

    // Compares the kind and the ID, so two shelf sources are equal only when they name the same
    // shelf.
    bool operator==(const HomeLibrarySource&) const = default;

private:
    // Private, so that outside code cannot pair an ID with a kind other than shelf, or make a
    // shelf source without one.
    HomeLibrarySource(Kind kind, std::optional<Uuid> shelfID)
        : m_kind(kind)
        , m_shelfID(shelfID)
    {
    }

    Kind m_kind = Kind::all;
    std::optional<Uuid> m_shelfID;
};

// The reader sidebar's content.
enum class ReaderContentMode { tableOfContents, thumbnails, highlights, bookmarks };

template <>
struct EnumCases<ReaderContentMode> {
    // The array's type and length are deduced from the entries. An enumerator added to the enum is
    // not listed until it gets a pair here.
    static constexpr std::array values{
        std::pair{ReaderContentMode::tableOfContents, "tableOfContents"},
        std::pair{ReaderContentMode::thumbnails, "thumbnails"},
        std::pair{ReaderContentMode::highlights, "highlights"},
        std::pair{ReaderContentMode::bookmarks, "bookmarks"},
    };
};

// The panes of the settings window.
enum class SettingsSection { general, appearance, shelves, about };

template <>
struct EnumCases<SettingsSection> {
    static constexpr std::array values{
        std::pair{SettingsSection::general, "general"},
        std::pair{SettingsSection::appearance, "appearance"},
        std::pair{SettingsSection::shelves, "shelves"},
        std::pair{SettingsSection::about, "about"},
    };
};

}  // namespace qf
