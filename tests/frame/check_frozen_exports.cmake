# cmake -DEXPORTS_LIST=... -DFROZEN_LIST=... -P check_frozen_exports.cmake
#
# The export list keeps every shipped name at its shipped ordinal: a renumbered,
# moved-over or dropped export fails, an appended one passes.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/korvane_exports.cmake)
korvane_read_exports(${EXPORTS_LIST} names ordinals)
set(errors "")
korvane_check_frozen_exports(${FROZEN_LIST} "${names}" "${ordinals}" errors)
if(errors)
  message(FATAL_ERROR "${EXPORTS_LIST} changes shipped ordinals:\n${errors}")
endif()
list(LENGTH names count)
message(STATUS "${count} exports; every shipped ordinal kept")
