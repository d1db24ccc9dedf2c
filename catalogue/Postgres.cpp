// The PostgreSQL backend, through libpq: the catalogue on a server that a team shares. Its
// queries' ?N placeholders become the server's $N here, and its schema's version is kept in a
// table. A password is taken only from ~/.pgpass or PGPASSWORD.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "catalogue/Backend.h"

namespace orvane::catalogue::backend {
namespace {

constexpr const char* kConnectSeconds = "10";  // a server that does not answer is an error, not a hang
constexpr std::int64_t kSchemaLock = -0x6f7276616e65;  // held by the connection that migrates; work ids are positive

// A null message gives an empty string. libpq's messages end in a newline and may go on with
// detail lines, so only the part before the first newline is fit to be set inside a sentence.
std::string firstLine(const char* message)
{
    std::string text = message ? message : "";
    if (const auto end = text.find('\n'); end != std::string::npos)
        text.resize(end);
    return text;
}

// ?N and ? become $N, outside quotes.
std::string placeholders(const std::string& sql)
{
    std::string out;
    out.reserve(sql.size() + 8);
    // The number of the last parameter seen, so that a bare ? takes the one after it: "a = ?2 AND
    // b = ?" becomes "a = $2 AND b = $3".
    int next = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            // Only the character that opened the quote closes it. A doubled quote inside a literal
            // closes and at once reopens it, so 'it''s ?' passes through unchanged.
            quote = c == quote ? 0 : quote;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            std::size_t j = i + 1;
            while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
                ++j;
            out += '$';
            out += j > i + 1 ? sql.substr(i + 1, j - i - 1) : std::to_string(next + 1);
            next = j > i + 1 ? std::stoi(sql.substr(i + 1, j - i - 1)) : next + 1;
            // The loop's own ++i then lands on the first character after the digits.
            i = j - 1;
        } else {
            out += c;
        }
    }
    return out;
}

// Sole owner of a result, freed with PQclear. What PostgresConnection::check() returns belongs to
// the caller and goes in here.
class PgResult {
public:
    explicit PgResult(PGresult* r = nullptr) : m_r(r) {}
    PGresult* get() const { return m_r.get(); }
    void reset(PGresult* r = nullptr) { m_r.reset(r); }

private:
    struct Clear {
        void operator()(PGresult* r) const { PQclear(r); }
    };
    std::unique_ptr<PGresult, Clear> m_r;
};

class PostgresConnection;

// A statement prepared on the server when constructed, run by the first step() and read row by row
// from a result held whole in memory. Parameters wait as strings until that first step; binding
// later has no effect before reset(). It refers to its connection, which must outlive it.
class PostgresCursor final : public Cursor {
public:
    PostgresCursor(PostgresConnection& connection, const char* sql);
    ~PostgresCursor() override;
    void bindInteger(int i, std::int64_t v) override { slot(i) = std::to_string(v); }
    void bindReal(int i, double v) override
    {
        // 17 significant digits bring any finite double back exactly: 0.1 is sent as
        // 0.10000000000000001.
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", v);
        slot(i) = text;
    }
    void bindText(int i, const std::string& v) override { slot(i) = v; }
    // Sent as bytes, not as text: no escaping, and a zero byte is a byte.
    void bindBlob(int i, const std::vector<std::uint8_t>& v) override
    {
        slot(i) = std::string(v.begin(), v.end());
        m_binary[static_cast<std::size_t>(i - 1)] = 1;
    }
    void bindNull(int i) override { slot(i).reset(); }
    bool step() override;
    void reset() override
    {
        // Dropping the result is what makes the next step() run the statement again. The
        // parameters go too, so one that is not bound anew is sent as NULL.
        m_result.reset();
        m_row = -1;
        for (auto& p : m_params)
            p.reset();
        std::fill(m_binary.begin(), m_binary.end(), 0);
    }
    std::int64_t integer(int col) const override
    {
        const char* v = value(col);
        // Booleans arrive as "t" or "f"; "f" has no digits and so reads as 0, as does NULL, whose
        // value is empty.
        return *v == 't' ? 1 : std::strtoll(v, nullptr, 10);  // a boolean reads as SQLite gives it
    }
    double real(int col) const override { return std::strtod(value(col), nullptr); }
    std::string text(int col) const override
    {
        return std::string(value(col), static_cast<std::size_t>(PQgetlength(m_result.get(), m_row, col)));
    }
    std::vector<std::uint8_t> blob(int col) const override
    {
        std::size_t size = 0;
        // Results are asked for in text format, so a bytea column arrives escaped and is decoded
        // here, into memory that libpq allocates and PQfreemem must release.
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value(col)), &size);
        if (!bytes)
            throw DatabaseError("out of memory reading bytes from: " + m_sql);
        std::vector<std::uint8_t> out(bytes, bytes + size);
        PQfreemem(bytes);
        return out;
    }
    bool isNull(int col) const override { return PQgetisnull(m_result.get(), m_row, col) != 0; }

private:
    std::optional<std::string>& slot(int i)
    {
        // Parameters count from 1, as in ?1, while the vector counts from 0.
        if (i < 1 || i > static_cast<int>(m_params.size()))
            throw DatabaseError("no parameter " + std::to_string(i) + " in: " + m_sql);
        return m_params[static_cast<std::size_t>(i - 1)];
    }
    const char* value(int col) const
    {
        // Before the first row, past the last one or beyond the last column every value is empty,
        // which the readers above turn into 0, an empty text or no bytes.
        if (!m_result.get() || m_row < 0 || m_row >= PQntuples(m_result.get()) || col >= PQnfields(m_result.get()))
            return "";
        return PQgetvalue(m_result.get(), m_row, col);
    }

    PostgresConnection& m_connection;
    std::string m_name;
    std::string m_sql;
    std::vector<std::optional<std::string>> m_params;
    std::vector<int> m_binary;  // per parameter: 1 when sent as bytes
    PgResult m_result;
    // The row being read; -1 until step() moves to row 0.
    int m_row = -1;
};

// One session with the server. Statements run through exec(), value() or a cursor, and check()
// turns their failures into DatabaseError.
class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const std::string& uri) : m_shown(shownTarget(uri))
    {
        refusePassword(uri);
        // libpq lets a later keyword override an earlier one, and the last argument, 1, has it
        // expand the URI given as dbname. With dbname last, the URI has the final word:
        // connect_timeout=3 in it replaces the 10 given here.
        const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {kConnectSeconds, "orvane", uri.c_str(), nullptr};
        m_conn.reset(PQconnectdbParams(keys, values, 1));
        if (!m_conn)
            throw DatabaseError("out of memory connecting to " + m_shown);
        // A failed attempt also yields a connection object, which holds the error text and must be
        // finished; m_conn owns it already, so throwing from here frees it.
        if (PQstatus(m_conn.get()) != CONNECTION_OK)
            throw DatabaseError(connectFailure());
        // By default libpq prints notices to stderr, such as the one for a table that CREATE TABLE
        // IF NOT EXISTS finds already there.
        PQsetNoticeProcessor(m_conn.get(), [](void*, const char*) {}, nullptr);
    }

    Database::Kind kind() const override { return Database::Kind::Postgres; }
    bool readOnly() const override { return false; }
    const std::string& shown() const override { return m_shown; }
    void exec(const char* sql) override { PgResult(check(PQexec(m_conn.get(), sql))); }
    std::unique_ptr<Cursor> prepare(const char* sql) override { return std::make_unique<PostgresCursor>(*this, sql); }
    // lastval() is the value this session drew last from any sequence, so it has to be asked
    // before another insert draws one. The server reports an error when none was drawn yet.
    std::int64_t lastRowId() override { return std::strtoll(value("SELECT lastval()").c_str(), nullptr, 10); }
    std::int64_t changes() override { return m_changes; }
    // Of the last statement a cursor ran.
    void changed(PGresult* r) { m_changes = std::strtoll(PQcmdTuples(r), nullptr, 10); }
    void begin() override { exec("BEGIN"); }
    // Waits until no other session holds the lock. It belongs to the session, not to a
    // transaction: a commit or rollback keeps it, and unlockSchema() or the end of the connection
    // lets it go.
    void lockSchema() override { value(("SELECT pg_advisory_lock(" + std::to_string(kSchemaLock) + ")").c_str()); }
    void unlockSchema() noexcept override
    {
        // The result is dropped unchecked, since check() would throw and this method may not.
        PQclear(PQexec(m_conn.get(), ("SELECT pg_advisory_unlock(" + std::to_string(kSchemaLock) + ")").c_str()));
    }
    void serialize(const std::string& name) override
    {
        // This lock ends with the transaction, so it must be taken inside one to cover more than
        // its own statement. Keys made of two integers are apart from the single-number keys of
        // lockSchema(). Two names with the same hash merely wait for each other.
        const char* params[] = {name.c_str()};
        PgResult(check(PQexecParams(m_conn.get(), "SELECT pg_advisory_xact_lock(1, hashtext($1))", 1, nullptr, params,
                                    nullptr, nullptr, 0)));
    }
    int schemaVersion() override
    {
        // to_regclass gives NULL for a table that is not there, where selecting from it would be
        // an error and abort an open transaction.
        if (value("SELECT to_regclass('schema_version') IS NOT NULL") != "t")
            return 0;
        const std::string v = value("SELECT MAX(version) FROM schema_version");
        return v.empty() ? 0 : std::atoi(v.c_str());
    }
    void setSchemaVersion(int version) override
    {
        // Sent in one call, the three statements form a single transaction even when none is open,
        // so no other session finds the table without its row.
        exec(("CREATE TABLE IF NOT EXISTS schema_version(version BIGINT NOT NULL); DELETE FROM schema_version;"
              " INSERT INTO schema_version VALUES(" + std::to_string(version) + ")").c_str());
    }

    void listen(const std::string& topic) override
    {
        // LISTEN takes no parameters, so the topic has to be written into the statement as a
        // quoted identifier. Quoting also keeps its case, which must match the text that notify()
        // passes to pg_notify.
        char* name = PQescapeIdentifier(m_conn.get(), topic.c_str(), topic.size());
        if (!name)
            throw DatabaseError(firstLine(PQerrorMessage(m_conn.get())));
        const std::string sql = std::string("LISTEN ") + name;
        PQfreemem(name);
        exec(sql.c_str());
    }
    void notify(const std::string& topic, const std::string& payload) override
    {
        const char* params[] = {topic.c_str(), payload.c_str()};
        PgResult(check(PQexecParams(m_conn.get(), "SELECT pg_notify($1, $2)", 2, nullptr, params, nullptr, nullptr, 0)));
    }
    std::vector<std::pair<std::string, std::string>> notices(std::chrono::milliseconds wait) override
    {
        std::vector<std::pair<std::string, std::string>> out;
        // Notices may have come in along with the answer to an earlier statement; waiting on the
        // socket first would overlook them. The wait ends at the first input from the server, so
        // it can return early and with nothing.
        collect(out);
        if (out.empty() && wait.count() > 0) {
            pollfd fd{PQsocket(m_conn.get()), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(wait.count())) > 0)
                collect(out);
        }
        return out;
    }

    // Asks libpq for its own view, without a round trip: a cut connection shows only after some
    // call has run into it.
    bool lost() const override { return PQstatus(m_conn.get()) == CONNECTION_BAD; }

    PGconn* handle() const { return m_conn.get(); }
    // Statement names belong to the session, so a count per connection is enough to keep them
    // apart: orvane_1, orvane_2.
    std::string nextName() { return "orvane_" + std::to_string(++m_statements); }

    // The result when it is a success, else a DatabaseError with the server's first line.
    PGresult* check(PGresult* r)
    {
        const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
            return r;
        // Copied before PQclear, which frees the text along with the result. A null result has no
        // text of its own, so the connection's is taken.
        const std::string why = firstLine(r ? PQresultErrorMessage(r) : PQerrorMessage(m_conn.get()));
        PQclear(r);
        if (PQstatus(m_conn.get()) == CONNECTION_BAD)
            throw DatabaseError("the connection to the catalogue at " + m_shown + " was lost: " +
                                firstLine(PQerrorMessage(m_conn.get())));
        throw DatabaseError(why);
    }

private:
    // Command lines and logs are read by others: a password in the URI is refused, unused.
    void refusePassword(const std::string& uri) const
    {
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
        if (!options) {
            const std::string why = firstLine(error);
            PQfreemem(error);
            throw DatabaseError("not a PostgreSQL URI: " + m_shown + ": " + why);
        }
        bool password = false;
        // The array ends at a null keyword. PQconninfoParse fills in only what the URI itself
        // says, so a password from PGPASSWORD does not count here.
        for (PQconninfoOption* o = options; o->keyword; ++o)
            password = password || (std::string(o->keyword) == "password" && o->val && *o->val);
        PQconninfoFree(options);
        if (password)
            throw DatabaseError("the URI " + m_shown + " carries a password, which others could read: "
                                "put it in ~/.pgpass or PGPASSWORD and leave it out of the URI");
    }

    std::string connectFailure() const
    {
        const std::string why = firstLine(PQerrorMessage(m_conn.get()));
        // From the particular to the general: each test looks for words in the message, and one
        // that matches none of them ends in the last return, which still quotes it.
        if (PQconnectionNeedsPassword(m_conn.get()))
            return "the server of " + m_shown + " asks for a password: put it in ~/.pgpass or PGPASSWORD";
        if (why.find("authentication failed") != std::string::npos || why.find("role") != std::string::npos ||
            why.find("no pg_hba.conf entry") != std::string::npos)
            return "the server of " + m_shown + " refused the login (" + why +
                   "): check the user, and its password in ~/.pgpass or PGPASSWORD";
        if (why.find("database") != std::string::npos && why.find("does not exist") != std::string::npos)
            return "no such database at " + m_shown + " (" + why + "): create it, or name another in the URI";
        return "cannot reach the catalogue's server at " + m_shown + " (" + why +
               "): check that the server runs and that the URI names its host and port";
    }

    std::string value(const char* sql)
    {
        // The first column of the first row; no row and NULL both give an empty string, which
        // schemaVersion() reads as version 0.
        PgResult r(check(PQexec(m_conn.get(), sql)));
        return PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0) ? PQgetvalue(r.get(), 0, 0) : "";
    }

    void collect(std::vector<std::pair<std::string, std::string>>& out)
    {
        // Takes in what has arrived without blocking; PQnotifies then hands out the notices one at
        // a time, each to be freed by the caller, until none is left.
        if (!PQconsumeInput(m_conn.get()))
            throw DatabaseError("the connection to the catalogue at " + m_shown + " was lost: " +
                                firstLine(PQerrorMessage(m_conn.get())));
        while (PGnotify* n = PQnotifies(m_conn.get())) {
            out.emplace_back(n->relname, n->extra ? n->extra : "");
            PQfreemem(n);
        }
    }

    struct Finisher {
        void operator()(PGconn* c) const { PQfinish(c); }
    };
    std::string m_shown;
    std::unique_ptr<PGconn, Finisher> m_conn;
    std::int64_t m_statements = 0;
    std::int64_t m_changes = 0;
};

PostgresCursor::PostgresCursor(PostgresConnection& connection, const char* sql)
    : m_connection(connection), m_name(connection.nextName()), m_sql(placeholders(sql))
{
    // No parameter types are given, so the server infers them from the statement.
    PgResult(m_connection.check(PQprepare(m_connection.handle(), m_name.c_str(), m_sql.c_str(), 0, nullptr)));
    PgResult described(m_connection.check(PQdescribePrepared(m_connection.handle(), m_name.c_str())));
    // The server's count is the highest $N: a statement using ?1 twice and ?2 once has two slots.
    m_params.resize(static_cast<std::size_t>(PQnparams(described.get())));
    m_binary.assign(m_params.size(), 0);
}

// After an error inside a transaction the server refuses everything but its end, so DEALLOCATE is
// sent only when it can succeed. Its result is ignored, as a destructor must not throw.
PostgresCursor::~PostgresCursor()
{
    // Statements of a failed transaction are freed with the connection.
    if (PQtransactionStatus(m_connection.handle()) != PQTRANS_INERROR && PQstatus(m_connection.handle()) == CONNECTION_OK)
        PQclear(PQexec(m_connection.handle(), ("DEALLOCATE " + m_name).c_str()));
}

bool PostgresCursor::step()
{
    if (!m_result.get()) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        values.reserve(m_params.size());
        for (const auto& p : m_params) {
            // A null pointer is sent as NULL, while an empty string stays an empty value. libpq
            // uses the lengths only for binary parameters and reads text up to its terminating
            // zero.
            values.push_back(p ? p->data() : nullptr);
            lengths.push_back(p ? static_cast<int>(p->size()) : 0);
        }
        m_result.reset(m_connection.check(PQexecPrepared(m_connection.handle(), m_name.c_str(),
                                                         static_cast<int>(values.size()), values.data(), lengths.data(),
                                                         m_binary.data(), 0)));
        m_connection.changed(m_result.get());
        m_row = -1;
    }
    // With three rows this is true for rows 0, 1 and 2, then false. An INSERT without RETURNING
    // has no rows: the first step() runs it and returns false.
    return ++m_row < PQntuples(m_result.get());
}

} // namespace

std::unique_ptr<Connection> openPostgres(const std::string& uri) { return std::make_unique<PostgresConnection>(uri); }

} // namespace orvane::catalogue::backend
