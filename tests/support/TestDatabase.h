// A database of its own for a test, on either backend: a file in a folder, or a new database
// on the PostgreSQL server that CTest started (its socket's folder in ORVANE_TEST_PG).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "catalogue/Database.h"

namespace orvane::testing {

enum class Backend { Sqlite, Postgres };

inline const char* backendName(Backend b) { return b == Backend::Sqlite ? "sqlite" : "postgres"; }

// The folder of the test server's socket; empty when no server was started.
inline std::string testServer()
{
    const char* dir = std::getenv("ORVANE_TEST_PG");
    return dir ? dir : "";
}

inline std::string serverUri(const std::string& database)
{
    return "postgresql:///" + database + "?host=" + testServer();
}

// A catalogue no test used before: `folder`/`name`.sqlite, or a new database on the server.
inline std::string freshDatabase(Backend backend, const std::string& folder, const std::string& name)
{
    if (backend == Backend::Sqlite)
        return folder + "/" + name + ".sqlite";
    static int made = 0;
    const std::string database = "test_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    catalogue::Database admin(serverUri("postgres"));
    admin.exec(("DROP DATABASE IF EXISTS " + database).c_str());
    admin.exec(("CREATE DATABASE " + database).c_str());
    return serverUri(database);
}

} // namespace orvane::testing
