/*
 * Changes shelves, their members and the title override of a book. The methods that return a
 * QFuture hand a lambda to submit, and that lambda tidies or checks its input before it opens a
 * database write. Shelf order rests on the sortOrder column of book_shelves, which may hold gaps
 * and ties: removals leave gaps, additions push later rows down, and reorderShelf numbers the
 * listed books from 0. The helpers at the top run inside a write that is already open and read the
 * same connection they change.
 */
#include "LibraryStore.h"

#include "model/ShelfIcon.h"

namespace qf {

namespace {

// EXISTS yields a row holding 0 or 1 whether or not the pair is there, so isOnShelf tests the
// value, not the presence of a row.
constexpr std::string_view membershipExists =
    "SELECT EXISTS(SELECT 1 FROM book_shelves WHERE bookID = ? AND shelfID = ?)";

// Puts the book on the shelf at its place in newest-first order, moving later members down.
void addAtSortedPosition(sqlite::Connection& db, const Uuid& bookID, const Uuid& shelfID)
{
    // The index is read before the shift, while the orders are still the ones it was computed
    // from. The book must not be on the shelf yet; both callers check with isOnShelf first.
    const std::int64_t index = LibraryStore::shelfInsertionIndex(db, bookID, shelfID);
    // The gap is opened before the insert; the other way round the new row would be moved down
    // too. With orders 0, 1, 4 and index 1, the members end at 0, 2, 5 and the book takes 1.
    db.run("UPDATE book_shelves SET sortOrder = sortOrder + 1 WHERE shelfID = ? AND sortOrder >= ?", shelfID, index);
    db.run("INSERT INTO book_shelves (bookID, shelfID, sortOrder) VALUES (?, ?, ?)", bookID, shelfID, index);
}

bool isOnShelf(sqlite::Connection& db, const Uuid& bookID, const Uuid& shelfID)
{
    return db.queryInt64(membershipExists, bookID, shelfID).value_or(0) != 0;
}

}  // namespace

// For members added on days 30, 20 and 10 at orders 0, 1 and 4, a book of day 25 gets 1, and a
// book of day 5 gets 5. A member with the same date and title counts as later, so the book goes
// before it. On a shelf reordered by hand, the first older member in shelf order decides, even
// when newer ones follow it.
std::int64_t LibraryStore::shelfInsertionIndex(sqlite::Connection& db, const Uuid& bookID, const Uuid& shelfID)
{
    // Just before the first member, in the shelf's current order, that comes after the book
    // in newest-first order; after the last member when there is none. Orders may have gaps
    // and ties, so the place comes from the orders themselves, not from a count.
    const std::optional<std::int64_t> firstLater =
        db.queryInt64("SELECT MIN(membership.sortOrder)\n"
                      "FROM book_shelves membership\n"
                      "JOIN books existing ON existing.id = membership.bookID\n"
                      "JOIN books candidate ON candidate.id = ?\n"
                      "WHERE membership.shelfID = ?\n"
                      "AND NOT (existing.addedAt > candidate.addedAt\n"
                      "OR (existing.addedAt = candidate.addedAt AND existing.title COLLATE NOCASE < candidate.title "
                      "COLLATE NOCASE))",
                      bookID, shelfID);
    // MIN over no matching rows is NULL, which arrives here as an empty optional. A bookID that is
    // not in books also ends up so, because the join then has no candidate.
    if (firstLater)
        return *firstLater;
    // An empty shelf gives -1 + 1 = 0.
    return db.queryInt64("SELECT COALESCE(MAX(sortOrder), -1) + 1 FROM book_shelves WHERE shelfID = ?", shelfID)
        .value_or(0);
}

QFuture<void> LibraryStore::createShelf(const QString& name, const QString& iconName, const QString& description)
{
    // Captured by value, since the referenced arguments may be gone when the work runs.
    return submit([this, name, iconName, description] {
        const QString trimmedName = name.trimmed();
        // A name of nothing but white space ends the work without a write and without an error.
        if (trimmedName.isEmpty())
            return;
        const QString trimmedDescription = description.trimmed();
        const QString icon = ShelfIcon::normalizedIconName(iconName);
        database().write([&](sqlite::Connection& db) {
            // The new shelf goes last: 0 when there is none, 5 when the highest order is 4.
            // deleteShelf does not close gaps, so this is not a count of shelves.
            const std::int64_t sortOrder =
                db.queryInt64("SELECT COALESCE(MAX(sortOrder), -1) + 1 FROM shelves").value_or(0);
            db.run("INSERT INTO shelves (id, name, iconName, description, sortOrder, createdAt) VALUES (?, ?, ?, ?, ?, "
                   "?)",
                   Uuid::random(), trimmedName, icon, trimmedDescription, sortOrder, currentDate());
        });
    });
}

// The shelf keeps its sortOrder and createdAt. An id that matches no shelf changes nothing.
QFuture<void> LibraryStore::updateShelf(const Uuid& id, const QString& name, const QString& iconName,
                                        const QString& description)
{
    return submit([this, id, name, iconName, description] {
        const QString trimmedName = name.trimmed();
        if (trimmedName.isEmpty())
            return;
        const QString trimmedDescription = description.trimmed();
        const QString icon = ShelfIcon::normalizedIconName(iconName);
        database().write([&](sqlite::Connection& db) {
            db.run("UPDATE shelves SET name = ?, iconName = ?, description = ? WHERE id = ?", trimmedName, icon,
                   trimmedDescription, id);
        });
    });
}

QFuture<void> LibraryStore::deleteShelf(const Uuid& id)
{
    return submit([this, id] {
        database().write([&](sqlite::Connection& db) {
            // Memberships go first, so no row names a shelf that is already gone. The books
            // themselves stay.
            db.run("DELETE FROM book_shelves WHERE shelfID = ?", id);
            db.run("DELETE FROM shelves WHERE id = ?", id);
        });
    });
}

QFuture<void> LibraryStore::toggleMembership(const Uuid& bookID, const Uuid& shelfID)
{
    return submit([this, bookID, shelfID] {
        database().write([&](sqlite::Connection& db) {
            // Tested inside the write, so the choice rests on the rows that the next statement
            // changes.
            if (isOnShelf(db, bookID, shelfID))
                db.run("DELETE FROM book_shelves WHERE bookID = ? AND shelfID = ?", bookID, shelfID);
            else
                addAtSortedPosition(db, bookID, shelfID);
        });
    });
}

// The orders of the remaining members are not closed up, and a book that is not on the shelf is no
// error.
QFuture<void> LibraryStore::removeFromShelf(const Uuid& bookID, const Uuid& shelfID)
{
    return submit([this, bookID, shelfID] {
        database().write([&](sqlite::Connection& db) {
            db.run("DELETE FROM book_shelves WHERE bookID = ? AND shelfID = ?", bookID, shelfID);
        });
    });
}

QFuture<void> LibraryStore::moveBookBetweenShelves(const Uuid& bookID, const Uuid& sourceShelfID,
                                                   const Uuid& targetShelfID)
{
    return submit([this, bookID, sourceShelfID, targetShelfID] {
        // Without this check the book would be found on the target and then deleted from it,
        // losing its place on the only shelf involved.
        if (sourceShelfID == targetShelfID)
            return;
        database().write([&](sqlite::Connection& db) {
            // A book already on the target keeps its place there and only leaves the source. A
            // book that was not on the source is still added to the target.
            if (!isOnShelf(db, bookID, targetShelfID))
                addAtSortedPosition(db, bookID, targetShelfID);
            db.run("DELETE FROM book_shelves WHERE bookID = ? AND shelfID = ?", bookID, sourceShelfID);
        });
    });
}

// A book's index in the list becomes its order. Identifiers that are not on the shelf match no
// row, and members missing from the list keep their old order: with A, B, C at 0, 1, 2, the list
// C, A gives C 0 and A 1, and B stays at 1, tied with A.
QFuture<void> LibraryStore::reorderShelf(const Uuid& shelfID, const std::vector<Uuid>& bookIDs)
{
    return submit([this, shelfID, bookIDs] {
        database().write([&](sqlite::Connection& db) {
            sqlite::Statement update =
                db.prepare("UPDATE book_shelves SET sortOrder = ? WHERE shelfID = ? AND bookID = ?");
            for (std::size_t i = 0; i < bookIDs.size(); ++i)
                update.bind(static_cast<std::int64_t>(i), shelfID, bookIDs[i]).run();
        });
    });
}

QFuture<void> LibraryStore::setTitleOverride(const std::optional<QString>& title, const Uuid& bookID)
{
    return submit([this, title, bookID] {
        // Stays empty for no title and for a blank one alike, which clears the override.
        std::optional<QString> value;
        if (title) {
            const QString trimmed = title->trimmed();
            if (!trimmed.isEmpty())
                value = trimmed;
        }
        database().write([&](sqlite::Connection& db) {
            db.run("UPDATE books SET titleOverride = ?, updatedAt = ? WHERE id = ?", value, currentDate(), bookID);
        });
    });
}

}  // namespace qf
