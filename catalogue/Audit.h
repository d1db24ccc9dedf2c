// The audit log the catalogue keeps: each entry carries the hash of the one before, so that an
// entry changed, removed or slipped in breaks the chain, and is signed by its writer's key,
// whose fingerprint and public key it carries: anyone sharing the catalogue checks every
// writer's entries with public keys only. The last writer also signs the head (count and last
// hash). Entries from before writers signed theirs are covered by the head as it stood then.
// Each installation also keeps, outside the catalogue (beside its key), the last head of each
// log it saw, so that a log wiped or rolled back with its signed head put back does not pass
// for whole.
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
    std::string hash;    // SHA-256 of prev and the fields above, and of the signer's fingerprint
    std::string signer;     // the writer's key: SHA-256 of its DER public key; empty before writers signed
    std::string publicKey;  // that key in PEM
    std::string signature;  // the writer's Ed25519 signature of auditEntryText(hash), in hex
};

// The hash an entry must carry.
std::string auditHash(const AuditEntry& entry);
// What an entry's writer signs, and what the last writer signs of the log's head.
std::string auditEntryText(const std::string& hash);
std::string auditHeadText(std::int64_t entries, const std::string& hash);

// The log's head: its count of entries and the last one's hash (64 zeros when it is empty).
struct AuditHead {
    std::int64_t entries = 0;
    std::string hash;
};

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
    // The catalogue, as this installation's record of heads seen and a manifest name it.
    const std::string& name() const { return m_name; }
    // The head as it is now.
    AuditHead head();
    // True when the log holds `head`: its entry of that number has that hash.
    bool holds(const AuditHead& head);
    // Checks the chain, every entry's signature by the key it carries, the signed head, and
    // that the log holds the last head this installation saw; names every signer with its
    // count of entries. `trusted` (public keys in PEM, or fingerprints), when not empty, is
    // the trust list: a signer neither in it nor this installation's own fails the log.
    // `report` says what breaks it. False when an entry was changed, removed or inserted, a
    // signature does not agree, a signer is not trusted, or the log went back.
    bool verify(std::vector<std::string>& report, const std::vector<std::string>& trusted = {});

private:
    // Keeps `entries` and `hash` as the last head seen, when the log still holds the one seen
    // before (a log that went back stays caught).
    void saw(std::int64_t entries, const std::string& hash);

    Database& m_db;
    std::string m_name;  // the catalogue, as this installation's record of heads seen names it
};

} // namespace orvane::catalogue
