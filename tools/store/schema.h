// The results database's schema, one step per version (schema.cpp), created
// and migrated when a store is opened (docs/results.md).
#ifndef KORVANE_TOOLS_STORE_SCHEMA_H
#define KORVANE_TOOLS_STORE_SCHEMA_H

#include <string>

namespace korvane::store {

class Connection;

// The views of what a run is to the figures, run_facts and yield_runs, as
// statements that make them over the columns runs has at that moment.
std::string run_facts_views();

// Creates the schema or brings it to kSchemaVersion, under the write lock so
// that stations opening a new database at once do it once. Throws
// StoreError for a database of a schema this program does not know.
void migrate(Connection &db);

}  // namespace korvane::store

#endif
