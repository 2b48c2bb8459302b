// The PostgreSQL client library, loaded when a PostgreSQL target is first
// used: a station on SQLite never maps libpq and the libraries it pulls in
// (GSSAPI, LDAP, OpenSSL). libpq-fe.h gives the types and constants; the
// functions the store calls are resolved once, by name, into a table.
#ifndef KORVANE_TOOLS_STORE_LIBPQ_H
#define KORVANE_TOOLS_STORE_LIBPQ_H

#include <libpq-fe.h>

namespace korvane::store {

#define KORVANE_LIBPQ_FUNCTIONS(X)                                                                          \
  X(PQclear) X(PQcmdTuples) X(PQconnectdbParams) X(PQconninfoFree) X(PQconninfoParse) X(PQenterPipelineMode) \
  X(PQerrorMessage) X(PQexec) X(PQexecParams) X(PQexecPrepared) X(PQexitPipelineMode) X(PQfinish)            \
  X(PQfreemem) X(PQgetResult) X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQntuples) X(PQpipelineSync)     \
  X(PQprepare) X(PQresultErrorField) X(PQresultErrorMessage) X(PQresultStatus) X(PQsendQueryParams)          \
  X(PQsendQueryPrepared) X(PQserverVersion) X(PQsetNoticeProcessor) X(PQstatus)

// Each member is the libpq function of its name.
struct Libpq {
#define KORVANE_LIBPQ_MEMBER(name) decltype(&::name) name;
  KORVANE_LIBPQ_FUNCTIONS(KORVANE_LIBPQ_MEMBER)
#undef KORVANE_LIBPQ_MEMBER
};

// libpq, loaded at the first call (from any thread) and kept for the
// process. Throws StoreError when it cannot be loaded, at every call.
const Libpq &libpq();

}  // namespace korvane::store

#endif
