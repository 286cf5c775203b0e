// Plays another SQLite client that dies in the middle of a transaction in rollback mode:
// it writes through a tiny cache so changed pages reach the database file, then exits
// without committing or closing, which leaves a hot journal behind.
// Usage: quirefold_die_mid_transaction DATABASE
#include <sqlite3.h>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 3;
    const char* sql = "PRAGMA cache_size = 2; BEGIN IMMEDIATE;"
                      "CREATE TABLE filler (data BLOB);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64) "
                      "INSERT INTO filler SELECT zeroblob(16384) FROM n;"
                      "DELETE FROM shelves;";
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return 4;
    ::_exit(0);
}
