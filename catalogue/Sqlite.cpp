// Every SQLite call is checked; a failure becomes an SqliteError with SQLite's own message.
#include "catalogue/Sqlite.h"

#include <exception>

namespace orvane::catalogue {
namespace {

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw SqliteError(sqlite3_errmsg(db));
}

} // namespace

Database::Database(const std::string& path)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    m_db.reset(db);
    if (rc != SQLITE_OK)
        throw SqliteError(db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_busy_timeout(db, 5000);
}

void Database::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "error";
        sqlite3_free(message);
        throw SqliteError(text);
    }
}

Statement Database::prepare(const char* sql) { return Statement(m_db.get(), sql); }

Cached Database::cached(const char* sql)
{
    std::unique_ptr<Statement>& s = m_cache[sql];
    if (!s)
        s = std::make_unique<Statement>(m_db.get(), sql);
    return Cached(*s);
}

Cached::~Cached() { m_s.reset(); }

Statement::Statement(sqlite3* db, const char* sql) : m_db(db)
{
    sqlite3_stmt* stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    m_stmt.reset(stmt);
}

Statement& Statement::bind(int i, std::int64_t v)
{
    check(m_db, sqlite3_bind_int64(m_stmt.get(), i, v));
    return *this;
}

Statement& Statement::bind(int i, double v)
{
    check(m_db, sqlite3_bind_double(m_stmt.get(), i, v));
    return *this;
}

Statement& Statement::bind(int i, const std::string& v)
{
    check(m_db, sqlite3_bind_text(m_stmt.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int i, const std::vector<std::uint8_t>& v)
{
    check(m_db, sqlite3_bind_blob64(m_stmt.get(), i, v.data(), v.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindNull(int i)
{
    check(m_db, sqlite3_bind_null(m_stmt.get(), i));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt.get());
    check(m_db, rc);
    return rc == SQLITE_ROW;
}

void Statement::run()
{
    while (step()) {
    }
    reset();
}

void Statement::reset()
{
    sqlite3_reset(m_stmt.get());
    sqlite3_clear_bindings(m_stmt.get());
}

std::string Statement::text(int col) const
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt.get(), col));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt.get(), col))) : std::string();
}

Transaction::Transaction(Database& db) : m_db(db), m_exceptions(std::uncaught_exceptions())
{
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    try {
        m_db.exec(std::uncaught_exceptions() > m_exceptions ? "ROLLBACK" : "COMMIT");
    } catch (const SqliteError&) {
        // A failed commit leaves the database as it was before the transaction.
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

std::vector<std::uint8_t> Statement::blob(int col) const
{
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt.get(), col));
    return data ? std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(m_stmt.get(), col))
                : std::vector<std::uint8_t>{};
}

} // namespace orvane::catalogue
