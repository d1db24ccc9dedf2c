// Every SQLite call is checked; a failure becomes an SqliteError that names the database,
// says SQLite's words and what to do about it.
#include "catalogue/Sqlite.h"

#include <unistd.h>

#include <exception>
#include <filesystem>

namespace orvane::catalogue {
namespace {

// What the user can do about a failure of this kind.
const char* remedy(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return ": its disk is full: free space there and run again";
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ": it may not be written: make it writable, or name another catalogue with --db";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ": another program is writing it: run again once it is done";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ": it is damaged or no catalogue: move it away and index the folders again";
    case SQLITE_CANTOPEN:
        return ": its folder must exist and be readable";
    case SQLITE_IOERR:
        return ": reading or writing its disk failed: check the disk and run again";
    default:
        return "";
    }
}

[[noreturn]] void fail(sqlite3* db, const std::string& path, int code, const std::string& words)
{
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    throw SqliteError("catalogue " + (name && *name ? std::string(name) : path) + ": " + words + remedy(code), code);
}

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(db, {}, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

} // namespace

Database::Database(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // One that may not be written is read as it stands: its journal could not be kept either.
    const std::string folder = fs::path(path).parent_path().string();
    m_readOnly = fs::exists(path, ec) &&
                 (::access(path.c_str(), W_OK) != 0 || ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0);
    sqlite3* db = nullptr;
    int rc = 0;
    if (m_readOnly) {
        char* uri = sqlite3_mprintf("file:%s?immutable=1", fs::absolute(path, ec).string().c_str());
        rc = sqlite3_open_v2(uri, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_free(uri);
    } else {
        rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    }
    m_db.reset(db);
    if (rc != SQLITE_OK)
        fail(db, path, rc, db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_busy_timeout(db, 5000);
}

void Database::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "error";
        sqlite3_free(message);
        fail(m_db.get(), {}, sqlite3_extended_errcode(m_db.get()), text);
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

void Transaction::commit()
{
    if (m_done)
        return;
    m_done = true;
    try {
        m_db.exec("COMMIT");
    } catch (const SqliteError&) {
        // A failed commit leaves the database as it was before the transaction.
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

Transaction::~Transaction() noexcept(false)
{
    if (m_done)
        return;
    if (std::uncaught_exceptions() > m_exceptions) {
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    commit();
}

std::vector<std::uint8_t> Statement::blob(int col) const
{
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt.get(), col));
    return data ? std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(m_stmt.get(), col))
                : std::vector<std::uint8_t>{};
}

} // namespace orvane::catalogue
