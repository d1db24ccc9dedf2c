// The backend-neutral face of the catalogue's database: which backend a target names, and
// the statement, transaction and migration rules both share.
#include "catalogue/Database.h"

#include <algorithm>
#include <exception>
#include <map>
#include <regex>

#include <libpq-fe.h>

#include "catalogue/Backend.h"
#include "catalogue/Schema.h"

namespace orvane::catalogue {
namespace {

// Opens the catalogue's database and passes statements, notices and migrations on to it, so that
// what differs between SQLite and PostgreSQL stays behind backend::Connection and backend::Cursor.
// The target's scheme picks the backend: PostgreSQL for its own URIs, an error for other schemes,
// SQLite for the rest. Prepared statements are kept per connection and lent out as Cached handles,
// which BulkInsert uses for its chunks. reconnect() destroys those statements, so no handle may be
// alive across it. A Transaction begins in its constructor and ends in commit() or in its
// destructor.
const std::regex& uriScheme()
{
    static const std::regex scheme(R"(^([A-Za-z][A-Za-z0-9+.-]*)://)");
    return scheme;
}

} // namespace

bool isUri(const std::string& target) { return std::regex_search(target, uriScheme()); }

bool isServerUri(const std::string& target)
{
    std::smatch m;
    if (!std::regex_search(target, m, uriScheme()))
        return false;
    std::string scheme = m[1].str();
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "postgresql" || scheme == "postgres";
}

std::string shownTarget(const std::string& target)
{
    // What libpq takes for a password, however it is written (percent-encoded, its name too,
    // or in a key=value string), is never shown: the target is shown as libpq reads it, the
    // password left out.
    const bool uri = isUri(target);
    char* error = nullptr;
    PQconninfoOption* options =
        uri || target.find('=') != std::string::npos ? PQconninfoParse(target.c_str(), &error) : nullptr;
    PQfreemem(error);
    if (options) {
        std::map<std::string, std::string> given;
        for (const PQconninfoOption* o = options; o->keyword; ++o)
            if (o->val && *o->val)
                given[o->keyword] = o->val;
        PQconninfoFree(options);
        // erase() also tells whether there was a password: without one the target is returned as
        // written, not rebuilt.
        if (given.erase("password") == 0)
            return target;
        std::string shown;
        if (!uri) {
            for (const auto& [key, value] : given)
                shown += (shown.empty() ? "" : " ") + key + "=" + value;
            return shown;
        }
        shown = target.substr(0, target.find("://") + 3);
        if (given.count("user"))
            shown += given["user"] + "@";
        // A host that starts with a slash is a socket directory. Its slashes cannot stand before
        // the path, so it goes into the query.
        const bool socket = given.count("host") && given["host"][0] == '/';
        if (given.count("host") && !socket)
            shown += given["host"];
        if (given.count("port"))
            shown += ":" + given["port"];
        // operator[] adds an empty dbname when none was given; the loop below passes over that
        // key, so it stays out of the query.
        shown += "/" + given["dbname"];
        std::string query;
        for (const auto& [key, value] : given)
            if (key != "user" && key != "dbname" && key != "port" && (key != "host" || socket))
                query += (query.empty() ? "?" : "&") + key + "=" + value;
        return shown + query;
    }
    // Not one libpq reads: any parameter whose name is percent-encoded may be the password.
    if (!uri)
        return target;
    static const std::regex userPassword(R"(^([^:/?#]+://[^:/?#@]*):[^@/?#]*@)");
    static const std::regex passwordParameter(R"(([?&])(password|[a-z0-9%]*%[0-9a-f]{2}[a-z0-9%]*)=[^&#]*&?)",
                                              std::regex::icase);
    std::string shown = std::regex_replace(target, userPassword, "$1@");
    shown = std::regex_replace(shown, passwordParameter, "$1");
    if (!shown.empty() && (shown.back() == '&' || shown.back() == '?'))
        shown.pop_back();
    return shown;
}

Database::Database(const std::string& target) : m_target(target), m_connection(open(target)) {}

std::unique_ptr<backend::Connection> Database::open(const std::string& target)
{
    if (isServerUri(target))
        return backend::openPostgres(target);
    if (isUri(target))
        throw DatabaseError("not a catalogue: " + shownTarget(target) + " (give a file or a postgresql:// URI)");
    return backend::openSqlite(target);
}

bool Database::lost() const { return m_connection->lost(); }

void Database::reconnect()
{
    // Opened and subscribed before the old connection is touched: if the server is still away this
    // throws, and the object stays as it was for another try.
    std::unique_ptr<backend::Connection> fresh = open(m_target);
    for (const std::string& topic : m_topics)
        fresh->listen(topic);
    // The statements belong to the old connection and go before it.
    m_cache.clear();
    m_textCache.clear();
    m_connection = std::move(fresh);
}

Database::~Database() = default;

Database::Kind Database::kind() const { return m_connection->kind(); }

bool Database::readOnly() const { return m_connection->readOnly(); }

void Database::exec(const char* sql) { m_connection->exec(sql); }

Statement Database::prepare(const char* sql) { return Statement(m_connection->prepare(sql)); }

// Handles of the same key share one Statement. A second must not be taken while the first is in
// use: it would bind over it, and its end would reset it.
Cached Database::cached(const char* sql)
{
    // If prepare() throws, an empty pointer stays in the map, so the test is for null: the next
    // call prepares again.
    std::unique_ptr<Statement>& s = m_cache[sql];
    if (!s)
        s = std::make_unique<Statement>(m_connection->prepare(sql));
    return Cached(*s);
}

Cached Database::cachedText(const std::string& sql)
{
    std::unique_ptr<Statement>& s = m_textCache[sql];
    if (!s)
        s = std::make_unique<Statement>(m_connection->prepare(sql.c_str()));
    return Cached(*s);
}

std::int64_t Database::changes() { return m_connection->changes(); }

std::int64_t Database::lastRowId() { return m_connection->lastRowId(); }

void Database::migrate(const Schema& schema)
{
    const int target = schema.version();
    const int found = m_connection->schemaVersion();
    if (found > target)
        throw DatabaseError("catalogue " + m_connection->shown() + ": written by a newer version of Orvane: open it with that version");
    if (found == target)
        return;
    if (m_connection->readOnly())
        throw DatabaseError("catalogue " + m_connection->shown() + ": read-only and of an older version: copy it where it "
                            "may be written, or make it writable, and open it once with this version");
    // Held across the transaction, which then starts seeing what the last holder committed.
    struct SchemaLock {
        backend::Connection& c;
        explicit SchemaLock(backend::Connection& connection) : c(connection) { c.lockSchema(); }
        ~SchemaLock() { c.unlockSchema(); }
    } lock(*m_connection);
    // Declared after the lock, so destroyed before it: the transaction has committed or rolled
    // back by the time unlockSchema() lets the next connection in.
    Transaction t(*this);
    // Read again: another connection may have migrated meanwhile.
    const int from = m_connection->schemaVersion();
    // Version 0 is a database without a schema. Otherwise upgrades[v - 1] leads from version v to
    // v + 1: from 2 to 4 runs upgrades[1], then upgrades[2]. When another connection got there
    // first, from equals target and nothing runs.
    if (from == 0)
        m_connection->exec(schema.current);
    else
        for (int v = from; v < target; ++v)
            m_connection->exec(schema.upgrades[static_cast<std::size_t>(v - 1)]);
    if (from < target)
        m_connection->setSchemaVersion(target);
    t.commit();
}

void Database::serialize(const std::string& name) { m_connection->serialize(name); }

int Database::schemaVersion() { return m_connection->schemaVersion(); }

void Database::listen(const std::string& topic)
{
    // Subscribes first, so a topic that fails is not remembered; one asked for twice is kept once
    // for reconnect().
    m_connection->listen(topic);
    if (std::find(m_topics.begin(), m_topics.end(), topic) == m_topics.end())
        m_topics.push_back(topic);
}

void Database::notify(const std::string& topic, const std::string& payload) { m_connection->notify(topic, payload); }

std::vector<std::pair<std::string, std::string>> Database::notices(std::chrono::milliseconds wait)
{
    return m_connection->notices(wait);
}

Cached::~Cached() { m_s.reset(); }

Statement::Statement(std::unique_ptr<backend::Cursor> cursor) : m_cursor(std::move(cursor)) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

Statement& Statement::bind(int i, std::int64_t v)
{
    m_cursor->bindInteger(i, v);
    return *this;
}

Statement& Statement::bind(int i, double v)
{
    m_cursor->bindReal(i, v);
    return *this;
}

Statement& Statement::bind(int i, const std::string& v)
{
    m_cursor->bindText(i, v);
    return *this;
}

Statement& Statement::bind(int i, const std::vector<std::uint8_t>& v)
{
    m_cursor->bindBlob(i, v);
    return *this;
}

Statement& Statement::bindNull(int i)
{
    m_cursor->bindNull(i);
    return *this;
}

bool Statement::step() { return m_cursor->step(); }

void Statement::run()
{
    // Any rows are passed over. When step() throws, reset() is not reached, and a cached statement
    // is reset by its handle's destructor instead.
    while (step()) {
    }
    reset();
}

void Statement::reset() { m_cursor->reset(); }
std::int64_t Statement::integer(int col) const { return m_cursor->integer(col); }
double Statement::real(int col) const { return m_cursor->real(col); }
std::string Statement::text(int col) const { return m_cursor->text(col); }
std::vector<std::uint8_t> Statement::blob(int col) const { return m_cursor->blob(col); }
bool Statement::isNull(int col) const { return m_cursor->isNull(col); }

namespace {

constexpr std::size_t kRowsPerInsert = 64;  // one statement's rows at most: few texts to prepare

} // namespace

BulkInsert::BulkInsert(Database& db, std::string head, int columns, std::string tail)
    : m_db(db), m_head(std::move(head)), m_tail(std::move(tail)), m_columns(static_cast<std::size_t>(columns))
{
}

BulkInsert& BulkInsert::put(std::variant<std::int64_t, double> v)
{
    m_values.push_back(v);
    // Rows are told apart by count alone: with 3 columns the 192nd value completes 64 rows, and
    // they are sent.
    if (m_values.size() == m_columns * kRowsPerInsert)
        send(kRowsPerInsert);
    return *this;
}

void BulkInsert::finish()
{
    if (m_values.size() % m_columns != 0)
        throw DatabaseError("a row with too few values for: " + m_head);
    if (!m_values.empty())
        send(m_values.size() / m_columns);
}

void BulkInsert::send(std::size_t rows)
{
    std::string sql = m_head + " VALUES";
    // n runs on across the rows, in step with m_values: 2 rows of 3 columns give (?1, ?2, ?3),
    // (?4, ?5, ?6).
    for (std::size_t r = 0, n = 1; r < rows; ++r) {
        sql += r ? ", (" : " (";
        for (std::size_t c = 0; c < m_columns; ++c, ++n)
            sql += (c ? ", ?" : "?") + std::to_string(n);
        sql += ")";
    }
    sql += m_tail;
    // The text depends on the number of rows, so full chunks share one prepared statement and a
    // shorter last one gets its own.
    auto insert = m_db.cachedText(sql);
    for (std::size_t i = 0; i < m_values.size(); ++i)
        std::visit([&](auto v) { insert->bind(static_cast<int>(i + 1), v); }, m_values[i]);
    insert->run();
    m_values.clear();
}

// The exceptions already in flight are counted, so that a transaction made during unwinding, say
// in a destructor, is not taken for a failed one at its end.
Transaction::Transaction(Database& db) : m_db(db), m_exceptions(std::uncaught_exceptions())
{
    m_db.connection().begin();
}

void Transaction::commit()
{
    if (m_done)
        return;
    // Set before COMMIT is tried: if that fails, the destructor must not commit again.
    m_done = true;
    try {
        m_db.exec("COMMIT");
    } catch (const DatabaseError&) {
        rollback();
        throw;
    }
}

void Transaction::rollback() noexcept
{
    try {
        m_db.exec("ROLLBACK");
    } catch (const DatabaseError&) {
        // Nothing was begun any more, or the connection is gone: nothing is kept either way.
    }
}

// May throw, as the commit at the end of a scope can fail. During unwinding from its own scope it
// rolls back instead, and rollback() lets no exception out.
Transaction::~Transaction() noexcept(false)
{
    if (m_done)
        return;
    if (std::uncaught_exceptions() > m_exceptions) {
        m_done = true;
        rollback();
        return;
    }
    commit();
}

} // namespace orvane::catalogue
