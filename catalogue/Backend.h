// What each database server gives the catalogue's Database: a connection and its cursors.
// Each backend translates the plain SQL it is given into its own spelling.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/Database.h"

namespace orvane::catalogue::backend {

class Cursor {
public:
    virtual ~Cursor() = default;
    virtual void bindInteger(int i, std::int64_t v) = 0;
    virtual void bindReal(int i, double v) = 0;
    virtual void bindText(int i, const std::string& v) = 0;
    virtual void bindBlob(int i, const std::vector<std::uint8_t>& v) = 0;
    virtual void bindNull(int i) = 0;
    virtual bool step() = 0;
    virtual void reset() = 0;
    virtual std::int64_t integer(int col) const = 0;
    virtual double real(int col) const = 0;
    virtual std::string text(int col) const = 0;
    virtual std::vector<std::uint8_t> blob(int col) const = 0;
    virtual bool isNull(int col) const = 0;
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual Database::Kind kind() const = 0;
    virtual bool readOnly() const = 0;
    // The database as messages name it: a file's path, a URI without its password.
    virtual const std::string& shown() const = 0;
    virtual void exec(const char* sql) = 0;
    virtual std::unique_ptr<Cursor> prepare(const char* sql) = 0;
    virtual std::int64_t lastRowId() = 0;
    virtual std::int64_t changes() = 0;
    virtual void begin() = 0;
    // Outside a transaction: no other connection passes lockSchema() until unlockSchema().
    virtual void lockSchema() = 0;
    virtual void unlockSchema() noexcept = 0;
    virtual void serialize(const std::string& name) = 0;
    virtual int schemaVersion() = 0;
    virtual void setSchemaVersion(int version) = 0;
    virtual void listen(const std::string& topic) = 0;
    virtual void notify(const std::string& topic, const std::string& payload) = 0;
    virtual std::vector<std::pair<std::string, std::string>> notices(std::chrono::milliseconds wait) = 0;
    // The server went away under it (a restart, the network): it answers nothing any more.
    virtual bool lost() const { return false; }
};

std::unique_ptr<Connection> openSqlite(const std::string& path);
std::unique_ptr<Connection> openPostgres(const std::string& uri);

} // namespace orvane::catalogue::backend
