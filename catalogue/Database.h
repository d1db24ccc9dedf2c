// The catalogue's database, whichever server keeps it: a connection, prepared statements and
// transactions that end themselves, with errors as exceptions. Queries are written once, in the
// plain form both backends take (?N placeholders, which the server's backend numbers its own
// way); the schema is written whole for each backend (Schema.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace orvane::catalogue {

struct DatabaseError : std::runtime_error {
    explicit DatabaseError(const std::string& what, int code = 1) : std::runtime_error(what), code(code) {}
    int code;  // SQLite's (extended) result code; 1 (an error) from a server
};
// The name callers of the SQLite-only catalogue catch.
using SqliteError = DatabaseError;

namespace backend {
class Connection;
class Cursor;
} // namespace backend

// True when `target` is a URI (scheme://...): never a file name, whatever the scheme.
bool isUri(const std::string& target);
// True when `target` names a PostgreSQL server: a postgresql:// or postgres:// URI.
bool isServerUri(const std::string& target);
// The target as it may be shown: a URI or a key=value connection string without its password.
std::string shownTarget(const std::string& target);

class Statement;
struct Schema;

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
    enum class Kind { Sqlite, Postgres };

    // A file path (created when missing) or a postgresql:// URI.
    explicit Database(const std::string& target);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Kind kind() const;
    // Opened for reading only: the file or its folder may not be written.
    bool readOnly() const;
    void exec(const char* sql);
    Statement prepare(const char* sql);
    // The statement of this SQL text (a string literal: its address is the key), prepared
    // once for the connection's life; queries that run often save the preparing.
    Cached cached(const char* sql);
    // As cached(), for SQL made at run time: its text is the key.
    Cached cachedText(const std::string& sql);
    // The rows the last INSERT, UPDATE or DELETE changed.
    std::int64_t changes();
    // The key the last INSERT gave its row.
    std::int64_t lastRowId();

    // Within a transaction: every other transaction that takes the same name waits until
    // this one ends (on SQLite, writing transactions wait for each other already). For
    // writes that read what they follow, as a chain does.
    void serialize(const std::string& name);

    // Brings the schema to `schema`'s version: a new database is given it whole, an older one
    // each upgrade from its version on, in one transaction that holds every other migrating
    // connection off.
    void migrate(const Schema& schema);
    int schemaVersion();

    // Change notices between connections, also of other machines: notify() is delivered when
    // the writing transaction commits, to every connection that listens on the topic.
    void listen(const std::string& topic);
    void notify(const std::string& topic, const std::string& payload = {});
    // The notices that arrived (topic, payload), waiting at most `wait` for the first.
    std::vector<std::pair<std::string, std::string>> notices(std::chrono::milliseconds wait);

    // The server went away under the connection: every call fails until reconnect().
    bool lost() const;
    // A new connection to the same database, listening again on the topics listened to; the
    // statements prepared on the old one are dropped. Throws while the server is still away.
    void reconnect();

    backend::Connection& connection() { return *m_connection; }

private:
    static std::unique_ptr<backend::Connection> open(const std::string& target);

    std::string m_target;
    std::vector<std::string> m_topics;  // listened to
    std::unique_ptr<backend::Connection> m_connection;
    // Declared after m_connection: its statements go first.
    std::unordered_map<const char*, std::unique_ptr<Statement>> m_cache;
    std::unordered_map<std::string, std::unique_ptr<Statement>> m_textCache;
};

class Statement {
public:
    explicit Statement(std::unique_ptr<backend::Cursor> cursor);
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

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

    std::int64_t integer(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    std::vector<std::uint8_t> blob(int col) const;
    bool isNull(int col) const;
    std::optional<std::int64_t> optInteger(int col) const
    {
        return isNull(col) ? std::nullopt : std::optional<std::int64_t>(integer(col));
    }

private:
    std::unique_ptr<backend::Cursor> m_cursor;
};

// Many rows into one table as INSERTs of many rows each: on a server one round trip carries
// a whole chunk. add() the values of each row in column order, then finish().
class BulkInsert {
public:
    // `head`: "INSERT INTO t(a, b)"; `tail` follows the rows (" ON CONFLICT ...").
    BulkInsert(Database& db, std::string head, int columns, std::string tail = {});
    BulkInsert& add(std::int64_t v) { return put(v); }
    BulkInsert& add(int v) { return put(static_cast<std::int64_t>(v)); }
    BulkInsert& add(double v) { return put(v); }
    // Sends the rows not sent yet.
    void finish();

private:
    BulkInsert& put(std::variant<std::int64_t, double> v);
    void send(std::size_t rows);

    Database& m_db;
    std::string m_head;
    std::string m_tail;
    std::size_t m_columns;
    std::vector<std::variant<std::int64_t, double>> m_values;
};

// Commits at commit(), or at the end of its scope unless an exception is on its way, then
// rolls back. A commit that fails throws (also from the end of the scope): the database is as
// it was before. On SQLite it takes the write lock at once, so that two writers never deadlock.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction() noexcept(false);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    void rollback() noexcept;

    Database& m_db;
    int m_exceptions;
    bool m_done = false;
};

} // namespace orvane::catalogue
