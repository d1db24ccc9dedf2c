// Change notices between connections to one catalogue, also of other machines.
#pragma once

#include <string>

#include "catalogue/Database.h"

namespace orvane::catalogue {

inline constexpr const char* kChangesTopic = "orvane_catalogue";

// Tells the watchers that `what` (a table's name) changed, when the transaction commits.
inline void announce(Database& db, const std::string& what) { db.notify(kChangesTopic, what); }

} // namespace orvane::catalogue
