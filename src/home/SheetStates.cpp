/*
 * Holds the decisions behind the duplicate, display-title and shelf-editor sheets, apart from any
 * widget. The functions work on the values passed in: they pick texts, trim input and tell whether
 * a sheet may be confirmed. The duplicate sheet alone keeps state, namely the candidate pair and
 * three choices between its two copies.
 */
#include "SheetStates.h"

#include "model/ShelfIcon.h"

namespace qf {

// All three choices start on the first copy, so the sheet has a complete answer before anything is
// switched.
DuplicateResolutionState::DuplicateResolutionState(const DuplicateCandidate& candidate)
    : canonicalID(candidate.firstBookID)
    , titleID(candidate.firstBookID)
    , authorID(candidate.firstBookID)
    , m_candidate(candidate)
{
}

std::vector<Book> DuplicateResolutionState::cardBooks(const std::vector<Book>& listedBooks) const
{
    std::vector<Book> result;
    for (const Book& book : listedBooks) {
        if (book.id == m_candidate.firstBookID || book.id == m_candidate.secondBookID)
            result.push_back(book);
    }
    return result;
}

bool DuplicateResolutionState::canMerge(const std::function<std::optional<Book>(const Uuid&)>& libraryBook) const
{
    // An empty lookup function counts as "cannot merge" and is tested first, since calling it
    // would throw.
    return libraryBook && libraryBook(m_candidate.firstBookID).has_value()
        && libraryBook(m_candidate.secondBookID).has_value();
}

QString DuplicateResolutionState::titleText(const Book& book)
{
    return book.displayTitle();
}

QString DuplicateResolutionState::authorText(const Book& book)
{
    return book.author ? *book.author : QStringLiteral("No author metadata");
}

QString DuplicateResolutionState::sizeText(std::int64_t fileSize, const QLocale& locale)
{
    // The locale groups the digits: 1234567 becomes "1,234,567 bytes" in US English.
    return locale.toString(static_cast<qlonglong>(fileSize)) + QStringLiteral(" bytes");
}

namespace DisplayTitleState {

QString seedTitle(const Book& book)
{
    // An existing override is edited further; without one the field starts from the book's own
    // title.
    return book.titleOverride ? *book.titleOverride : book.title;
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

bool canSave(const QString& text)
{
    // Text made only of spaces counts as empty.
    return !trimmed(text).isEmpty();
}

}  // namespace DisplayTitleState

namespace ShelfEditorState {

QString heading(bool isEditing)
{
    return isEditing ? QStringLiteral("Edit Shelf") : QStringLiteral("New Shelf");
}

QString saveTitle(bool isEditing)
{
    return isEditing ? QStringLiteral("Save") : QStringLiteral("Create");
}

const QStringList& iconNames(bool showsFullLibrary)
{
    // The short list is built on the first call and kept, so the returned reference stays valid.
    static const QStringList shortList = [] {
        QStringList names;
        for (ShelfIcon icon : ShelfIcon::allCases())
            names << icon.rawValue();
        return names;
    }();
    return showsFullLibrary ? ShelfIcon::allIconNames() : shortList;
}

QString toggleTitle(bool showsFullLibrary)
{
    return showsFullLibrary ? QStringLiteral("Show Fewer Icons") : QStringLiteral("Show More Icons");
}

bool canSave(const QString& name)
{
    return !name.trimmed().isEmpty();
}

Result result(const QString& name, const QString& iconName, const QString& description)
{
    // Only the typed texts are trimmed. An empty name is not refused here; canSave has to be asked
    // before.
    return {name.trimmed(), iconName, description.trimmed()};
}

}  // namespace ShelfEditorState
}  // namespace qf
