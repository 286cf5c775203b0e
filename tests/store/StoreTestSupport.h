/*
 * Gives store tests a way to wait for futures, catch the StoreError of a call, read files back and
 * run against a real library in a temporary folder. The fixture opens the store and a second, raw
 * connection on the same database; tests plant rows through the raw one and then see what the
 * store makes of them. Both are closed and reopened together, the store first.
 */
#pragma once

#include "store/LibraryStore.h"
#include "store/Sqlite.h"

#include <QFile>
#include <QFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace qf::test {

// Waits for a store result in a test (the application attaches continuations instead).
template <class T>
T await(QFuture<T> future)
{
    // A void future has no result to return, so the other branch must be discarded at compile
    // time.
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

// A handed-over result, taken.
template <class T>
T await(QFuture<TakeOnce<T>> future)
{
    // Overload resolution prefers this more specialised template for TakeOnce futures, so the
    // caller gets the value and not its wrapper.
    return future.result().take();
}

// The StoreError a call throws; fails the test when it throws nothing or something else.
template <class F>
std::optional<StoreError> storeErrorOf(F&& call)
{
    try {
        call();
    } catch (const StoreError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "no error was thrown";
    return std::nullopt;
}

// A file that cannot be opened gives the same empty array as an empty file.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

struct PlantedBook {
    Uuid id = Uuid::random();
    QString relativePath;
    QString title;
    Date addedAt = 1000;
    QString availability = QStringLiteral("available");
};

// A library in a temporary folder with an open store and a raw connection for planting rows.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_access = std::make_unique<DirectLibraryAccess>(m_dir.path() + QStringLiteral("/Quirefold"));
        openStore();
    }

    void TearDown() override
    {
        m_raw.reset();
        m_store.reset();
    }

    // Called again within a test, this acts as a restart on the same files; references taken
    // earlier from store() or raw() then dangle. The store comes first because the planting
    // helpers insert into tables that the fixture does not create itself.
    void openStore()
    {
        m_raw.reset();
        m_store.reset();
        m_store = std::make_unique<LibraryStore>(*m_access);
        m_raw = std::make_unique<sqlite::Connection>(m_access->databaseURL(),
                                                     sqlite::Connection::OpenMode::readWrite);
    }

    LibraryStore& store() { return *m_store; }
    sqlite::Connection& raw() { return *m_raw; }
    const DirectLibraryAccess& access() const { return *m_access; }
    QString rootPath() const { return m_dir.path(); }

    // Plants only the row, no PDF. The path comes from the title, so books with equal titles share
    // it, while the fingerprint holds the new id.
    Uuid plantBook(const QString& title, Date addedAt = 1000, const QString& availability = QStringLiteral("available"))
    {
        const Uuid id = Uuid::random();
        const QString path = title + QStringLiteral(".pdf");
        raw().run("INSERT INTO books (id, relativePath, fileName, title, titleSource, fileSize, fingerprint, "
                  "availability, addedAt, updatedAt) VALUES (?, ?, ?, ?, 'filename', 10, ?, ?, ?, ?)",
                  id, path, path, title, QStringLiteral("file:") + id.toString(), availability, addedAt, addedAt);
        return id;
    }

    Uuid plantShelf(const QString& name, std::int64_t sortOrder = 0)
    {
        const Uuid id = Uuid::random();
        raw().run("INSERT INTO shelves (id, name, sortOrder, createdAt) VALUES (?, ?, ?, 1)", id, name, sortOrder);
        return id;
    }

    void plantMembership(const Uuid& bookID, const Uuid& shelfID, std::int64_t sortOrder)
    {
        raw().run("INSERT INTO book_shelves (bookID, shelfID, sortOrder) VALUES (?, ?, ?)", bookID, shelfID, sortOrder);
    }

    std::int64_t count(const char* sql)
    {
        // -1 marks a query without a value, which a count of zero could otherwise hide.
        return raw().queryInt64(sql).value_or(-1);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<DirectLibraryAccess> m_access;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<sqlite::Connection> m_raw;
};

}  // namespace qf::test
