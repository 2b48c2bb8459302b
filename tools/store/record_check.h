// The record check: what the store's tables take (why_not_storable in
// store.h), the same on SQLite and PostgreSQL.
#ifndef KORVANE_TOOLS_STORE_RECORD_CHECK_H
#define KORVANE_TOOLS_STORE_RECORD_CHECK_H

#include <string>

#include "store/record_reader.h"

namespace korvane::store {

// The record read and checked; RecordError with the reason when it is not
// one the database can take.
RunRecord storable_record(const std::string &text);
// The same check of a record read already (parse_record): RecordError when
// its text or its values are not what the database can take.
void check_storable(const RunRecord &run);

}  // namespace korvane::store

#endif
