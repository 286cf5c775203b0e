#pragma once

#include "model/Book.h"
#include "store/DuplicateCandidate.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace qf {

// The duplicate-resolution sheet's choices and what its cards show.
class DuplicateResolutionState {
public:
    explicit DuplicateResolutionState(const DuplicateCandidate& candidate);

    const DuplicateCandidate& candidate() const { return m_candidate; }
    Uuid canonicalID;
    Uuid titleID;
    Uuid authorID;

    // The listed books that are one of the two copies, in list order: one card each.
    std::vector<Book> cardBooks(const std::vector<Book>& listedBooks) const;

    // A choice works as a radio pair: switching a copy's toggle on chooses it; switching it off
    // keeps the choice.
    static void setToggle(Uuid& choice, const Uuid& bookID, bool on)
    {
        if (on)
            choice = bookID;
    }

    // Merging acts only when both copies are found in the whole library.
    bool canMerge(const std::function<std::optional<Book>(const Uuid&)>& libraryBook) const;

    // The Title choice's value: the title the kept book shows when it takes this copy's title
    // (its display title, as the library lists the copy).
    static QString titleText(const Book& book);
    static QString authorText(const Book& book);
    static QString sizeText(std::int64_t fileSize, const QLocale& locale = QLocale());

private:
    DuplicateCandidate m_candidate;
};

// The display-title editor: what the field starts with and what "Save" hands back.
namespace DisplayTitleState {
QString seedTitle(const Book& book);
bool canSave(const QString& text);
QString trimmed(const QString& text);
}  // namespace DisplayTitleState

// The shelf editor form.
namespace ShelfEditorState {
QString heading(bool isEditing);
QString saveTitle(bool isEditing);
const QStringList& iconNames(bool showsFullLibrary);
QString toggleTitle(bool showsFullLibrary);
bool canSave(const QString& name);
struct Result {
    QString name;
    QString iconName;
    QString description;
    bool operator==(const Result&) const = default;
};
Result result(const QString& name, const QString& iconName, const QString& description);
}  // namespace ShelfEditorState

}  // namespace qf
