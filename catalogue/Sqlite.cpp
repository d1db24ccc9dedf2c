// The SQLite backend: the catalogue in one file. Every call is checked; a failure becomes a
// DatabaseError that names the database, says SQLite's words and what to do about it.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "catalogue/Backend.h"

namespace orvane::catalogue::backend {
namespace {

// What the user can do about a failure of this kind.
const char* remedy(int code)
{
    // Extended codes keep the primary code in their low byte, so one case serves a whole family:
    // SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, SQLITE_IOERR.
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

// Prefers the file name the connection itself reports, which is why check() can pass an empty
// path; `path` stands in when there is no connection or its name is empty. The exception carries
// the code unmasked.
[[noreturn]] void fail(sqlite3* db, const std::string& path, int code, const std::string& words)
{
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    throw DatabaseError("catalogue " + (name && *name ? std::string(name) : path) + ": " + words + remedy(code), code);
}

// The error code and words come from the connection, not from `rc`, so this must follow the failed
// call directly: another call on the same connection could replace them.
void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(db, {}, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

class SqliteCursor final : public Cursor {
public:
    SqliteCursor(sqlite3* db, const char* sql) : m_db(db)
    {
        sqlite3_stmt* stmt = nullptr;
        // Compiles only the first statement of `sql`; text with several belongs in exec(). On
        // failure `stmt` stays null, so the throw leaves nothing to finalize.
        check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
        m_stmt.reset(stmt);
    }
    void bindInteger(int i, std::int64_t v) override { check(m_db, sqlite3_bind_int64(m_stmt.get(), i, v)); }
    void bindReal(int i, double v) override { check(m_db, sqlite3_bind_double(m_stmt.get(), i, v)); }
    void bindText(int i, const std::string& v) override
    {
        // SQLITE_TRANSIENT has SQLite copy the bytes at once, so the caller's string may change or
        // go before step().
        check(m_db, sqlite3_bind_text(m_stmt.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    void bindBlob(int i, const std::vector<std::uint8_t>& v) override
    {
        check(m_db, sqlite3_bind_blob64(m_stmt.get(), i, v.data(), v.size(), SQLITE_TRANSIENT));
    }
    void bindNull(int i) override { check(m_db, sqlite3_bind_null(m_stmt.get(), i)); }
    bool step() override
    {
        const int rc = sqlite3_step(m_stmt.get());
        check(m_db, rc);
        return rc == SQLITE_ROW;
    }
    void reset() override
    {
        // sqlite3_reset repeats the error of the last step, which step() has thrown already, so
        // its result is not checked. Cleared parameters read as NULL until bound again.
        sqlite3_reset(m_stmt.get());
        sqlite3_clear_bindings(m_stmt.get());
    }
    std::int64_t integer(int col) const override { return sqlite3_column_int64(m_stmt.get(), col); }
    double real(int col) const override { return sqlite3_column_double(m_stmt.get(), col); }
    std::string text(int col) const override
    {
        // The text is fetched before its size: the fetch may convert the value to UTF-8, and
        // sqlite3_column_bytes then counts the converted bytes. NULL comes back as an empty
        // string; isNull() tells the two apart.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt.get(), col));
        return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt.get(), col))) : std::string();
    }
    std::vector<std::uint8_t> blob(int col) const override
    {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt.get(), col));
        return data ? std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(m_stmt.get(), col))
                    : std::vector<std::uint8_t>{};
    }
    bool isNull(int col) const override { return sqlite3_column_type(m_stmt.get(), col) == SQLITE_NULL; }

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    sqlite3* m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path) : m_shown(path)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        // One that may not be written is read as it stands: its journal could not be kept either.
        const std::string folder = fs::path(path).parent_path().string();
        // A missing file counts as writable, so that the open below can create it. The folder
        // matters because SQLite puts its journal files beside the database; a bare file name has
        // an empty parent, tested as ".".
        m_readOnly = fs::exists(path, ec) &&
                     (::access(path.c_str(), W_OK) != 0 || ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0);
        sqlite3* db = nullptr;
        int rc = 0;
        if (m_readOnly) {
            // immutable=1 makes SQLite read without locks or change checks, so it needs no side
            // files in a folder it cannot write.
            char* uri = sqlite3_mprintf("file:%s?immutable=1", fs::absolute(path, ec).string().c_str());
            rc = sqlite3_open_v2(uri, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
            sqlite3_free(uri);
        } else {
            rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        }
        // Owned before the result is looked at: a failed open usually still hands out a handle,
        // and the throw below then closes it through m_db.
        m_db.reset(db);
        if (rc != SQLITE_OK)
            fail(db, path, rc, db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_busy_timeout(db, 5000);
        if (m_readOnly) {
            exec("PRAGMA foreign_keys=ON;");
            return;
        }
        // Switching to WAL takes the file for a moment and waits for no busy handler: a new
        // catalogue opened by two at once has the loser try again.
        for (int tries = 0; sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_BUSY;) {
            // 249 sleeps of 20 ms come before the 250th busy answer gives up, about the 5 seconds
            // of the busy timeout.
            if (++tries == 250)
                fail(db, path, SQLITE_BUSY, sqlite3_errmsg(db));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Foreign keys are a setting of the connection, not of the file, so they are turned on at
        // each open. In WAL mode synchronous=NORMAL may lose the last commits at a power cut but
        // keeps the file consistent.
        exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    }
    Database::Kind kind() const override { return Database::Kind::Sqlite; }
    bool readOnly() const override { return m_readOnly; }
    const std::string& shown() const override { return m_shown; }
    void exec(const char* sql) override
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // Copied and freed first, because the message is SQLite's memory and fail() does not
            // return.
            const std::string text = message ? message : "error";
            sqlite3_free(message);
            fail(m_db.get(), m_shown, sqlite3_extended_errcode(m_db.get()), text);
        }
    }
    std::unique_ptr<Cursor> prepare(const char* sql) override { return std::make_unique<SqliteCursor>(m_db.get(), sql); }
    std::int64_t lastRowId() override { return sqlite3_last_insert_rowid(m_db.get()); }
    std::int64_t changes() override { return sqlite3_changes64(m_db.get()); }
    // Takes the write lock at the start, so the wait for another writer comes here rather than at
    // the first write inside the transaction.
    void begin() override { exec("BEGIN IMMEDIATE"); }
    // BEGIN IMMEDIATE holds every other writer off already.
    void lockSchema() override {}
    void unlockSchema() noexcept override {}
    void serialize(const std::string&) override {}
    int schemaVersion() override { return static_cast<int>(pragma("PRAGMA user_version")); }
    void setSchemaVersion(int version) override { exec(("PRAGMA user_version=" + std::to_string(version)).c_str()); }

    // One file has no channel between connections: a commit by any other connection counts
    // as a notice on every topic listened to.
    void listen(const std::string& topic) override
    {
        m_topics.push_back(topic);
        m_seen = pragma("PRAGMA data_version");
    }
    void notify(const std::string&, const std::string&) override {}
    std::vector<std::pair<std::string, std::string>> notices(std::chrono::milliseconds wait) override
    {
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + wait;
        std::vector<std::pair<std::string, std::string>> out;
        if (m_topics.empty())
            return out;
        for (;;) {
            // data_version moves only for commits of other connections, so this one's own writes
            // raise no notice. Looking before testing the deadline gives a wait of zero one look.
            const std::int64_t version = pragma("PRAGMA data_version");
            if (version != m_seen) {
                // Commits between two looks merge: a move from 3 to 5 with two topics gives two
                // pairs, not four, each with an empty text.
                m_seen = version;
                for (const std::string& topic : m_topics)
                    out.emplace_back(topic, std::string());
                return out;
            }
            if (Clock::now() >= until)
                return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::int64_t pragma(const char* sql)
    {
        // A local cursor, so the statement is finalized on return and does not keep a read open on
        // the file.
        SqliteCursor q(m_db.get(), sql);
        q.step();
        return q.integer(0);
    }

    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::string m_shown;
    bool m_readOnly = false;
    std::unique_ptr<sqlite3, Closer> m_db;
    std::vector<std::string> m_topics;
    std::int64_t m_seen = 0;
};

} // namespace

std::unique_ptr<Connection> openSqlite(const std::string& path) { return std::make_unique<SqliteConnection>(path); }

} // namespace orvane::catalogue::backend
