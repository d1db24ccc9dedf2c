// The audit log the catalogue keeps: each entry carries the hash of the one before, so that an
// entry changed, removed or slipped in breaks the chain; the last entry's hash and the count
// are signed with the installation's key. Each installation also keeps, outside the catalogue
// (beside its key), the last head of each log it saw, so that a log wiped or rolled back with
// its signed head put back does not pass for whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Database.h"

namespace orvane::catalogue {

struct AuditEntry {
    std::int64_t id = 0;
    std::string atUtc;   // "YYYY-MM-DDTHH:MM:SS.mmmZ"
    std::string user, host;
    std::string action;  // "export", "case", "verify", "bookmark", "clock offset", "zone", "site"
    std::string what;    // what it was done to, in words
    std::string hashes;  // SHA-256 of what it touched ("NAME=HEX" lines), may be empty
    std::string prev;    // the entry before's hash; 64 zeros for the first
    std::string hash;    // SHA-256 of prev and the fields above
};

// The hash an entry must carry.
std::string auditHash(const AuditEntry& entry);

class AuditLog {
public:
    // `target`: the catalogue's file or URI, which names its log among those this installation saw.
    AuditLog(Database& db, const std::string& target);

    // Appends an entry: `action` ("export", "case", "verify", "bookmark", "clock offset",
    // "zone", "site"), what it was done to in words, and the SHA-256 of what it touched ("NAME=HEX"
    // lines), with the time, the user and the machine; the log's last entry is signed with the
    // installation's key. Throws when it cannot be written.
    void append(const std::string& action, const std::string& what, const std::string& hashes = {});
    std::vector<AuditEntry> entries();
    // Checks the chain, its signed last entry, and that the log holds the last head this
    // installation saw; `report` says what breaks it. False when an entry was changed, removed
    // or inserted, or the log went back.
    bool verify(std::vector<std::string>& report);

private:
    // Keeps `entries` and `hash` as the last head seen, when the log still holds the one seen
    // before (a log that went back stays caught).
    void saw(std::int64_t entries, const std::string& hash);

    Database& m_db;
    std::string m_name;  // the catalogue, as this installation's record of heads seen names it
};

} // namespace orvane::catalogue
