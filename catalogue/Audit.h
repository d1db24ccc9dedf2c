// The audit log's entries as the catalogue keeps them: each carries the hash of the one
// before, so that an entry changed, removed or slipped in breaks the chain; the last
// entry's hash and the count are signed with the installation's key.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::catalogue {

struct AuditEntry {
    std::int64_t id = 0;
    std::string atUtc;   // "YYYY-MM-DDTHH:MM:SS.mmmZ"
    std::string user, host;
    std::string action;  // "export", "case", "verify", "bookmark", "clock offset", "zone"
    std::string what;    // what it was done to, in words
    std::string hashes;  // SHA-256 of what it touched ("NAME=HEX" lines), may be empty
    std::string prev;    // the entry before's hash; 64 zeros for the first
    std::string hash;    // SHA-256 of prev and the fields above
};

// The hash an entry must carry.
std::string auditHash(const AuditEntry& entry);

} // namespace orvane::catalogue
