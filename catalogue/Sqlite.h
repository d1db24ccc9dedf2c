// A thin RAII layer over SQLite's C API: a connection and prepared statements that finalize
// themselves, with errors as exceptions carrying SQLite's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane::catalogue {

struct SqliteError : std::runtime_error {
    explicit SqliteError(const std::string& what, int code = SQLITE_ERROR) : std::runtime_error(what), code(code) {}
    int code;  // SQLite's (extended) result code
};

class Statement;

// A statement kept prepared by its connection, reset (bindings too) when the handle goes.
class Cached {
public:
    explicit Cached(Statement& s) : m_s(s) {}
    ~Cached();
    Cached(const Cached&) = delete;
    Cached& operator=(const Cached&) = delete;
    Statement* operator->() { return &m_s; }
    Statement& operator*() { return m_s; }

private:
    Statement& m_s;
};

class Database {
public:
    explicit Database(const std::string& path);
    void exec(const char* sql);
    Statement prepare(const char* sql);
    // The statement of this SQL text (a string literal: its address is the key), prepared
    // once for the connection's life; queries that run often save the preparing.
    Cached cached(const char* sql);
    std::int64_t lastRowId() const { return sqlite3_last_insert_rowid(m_db.get()); }
    sqlite3* handle() const { return m_db.get(); }
    // Opened for reading only: the file or its folder may not be written.
    bool readOnly() const { return m_readOnly; }

private:
    bool m_readOnly = false;
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> m_db;
    std::unordered_map<const char*, std::unique_ptr<Statement>> m_cache;  // finalized before m_db closes
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    // Binds by position (from 1); returns *this for chaining.
    Statement& bind(int i, std::int64_t v);
    Statement& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
    Statement& bind(int i, double v);
    Statement& bind(int i, const std::string& v);
    Statement& bind(int i, const std::vector<std::uint8_t>& v);
    Statement& bindNull(int i);
    // True while there is a row; false at the end.
    bool step();
    // Runs a statement that returns no rows, then makes it ready to run again.
    void run();
    void reset();

    std::int64_t integer(int col) const { return sqlite3_column_int64(m_stmt.get(), col); }
    double real(int col) const { return sqlite3_column_double(m_stmt.get(), col); }
    std::string text(int col) const;
    std::vector<std::uint8_t> blob(int col) const;
    bool isNull(int col) const { return sqlite3_column_type(m_stmt.get(), col) == SQLITE_NULL; }
    std::optional<std::int64_t> optInteger(int col) const
    {
        return isNull(col) ? std::nullopt : std::optional<std::int64_t>(integer(col));
    }

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    sqlite3* m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
};

// Commits at the end of its scope unless an exception is on its way, then rolls back. A
// commit that fails is rolled back and thrown, from commit() or, when not left by an
// exception, from the end of the scope.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction() noexcept(false);
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Database& m_db;
    int m_exceptions;
    bool m_done = false;
};

} // namespace orvane::catalogue
