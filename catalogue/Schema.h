// The catalogue's schema, written whole for each backend, and the numbered upgrades that bring
// a catalogue of any earlier version to it. A new version is one more upgrade step per backend
// (appended to both lists) and the same change made in both whole schemas; kSchemaVersion
// follows from the lists' length.
#pragma once

#include <span>

#include "catalogue/Database.h"

namespace orvane::catalogue {

struct Schema {
    const char* current;                       // the whole schema, for a new catalogue
    std::span<const char* const> upgrades;     // upgrades[i] takes version i + 1 to i + 2
    int version() const { return static_cast<int>(upgrades.size()) + 1; }
};

const Schema& sqliteSchema();
const Schema& postgresSchema();
const Schema& schemaFor(Database::Kind kind);

constexpr int kSchemaVersion = 10;

} // namespace orvane::catalogue
