# Writes station/alarm_file.h under the build folder from the report's
# korvane_report/alarms.json, so that the station summary's alarms take the
# report's thresholds and wording: the thresholds as numbers (size_t when
# whole, double otherwise), the quantities without a capability index, the
# index formulas, and the texts the station fills (the shared ones and those
# of "session"). The configure step runs again when the file changes.
set(_alarm_json ${PROJECT_SOURCE_DIR}/tools/report/korvane_report/alarms.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_alarm_json})
file(READ ${_alarm_json} _json)

# Sets `out` to the names of the members of the object at the JSON path ARGN.
function(_alarm_members out)
  set(_members "")
  string(JSON _count LENGTH "${_json}" ${ARGN})
  math(EXPR _last "${_count} - 1")
  foreach(_index RANGE ${_last})
    string(JSON _member MEMBER "${_json}" ${ARGN} ${_index})
    list(APPEND _members ${_member})
  endforeach()
  set(${out} ${_members} PARENT_SCOPE)
endfunction()

# Appends to _constants the members of the object at the JSON path ARGN, each
# as a string constant named prefix + member; members that are no string are
# another object's (texts' "session" and "period").
function(_alarm_strings prefix)
  _alarm_members(_members ${ARGN})
  foreach(_member IN LISTS _members)
    string(JSON _type TYPE "${_json}" ${ARGN} ${_member})
    if(NOT _type STREQUAL "STRING")
      continue()
    endif()
    string(JSON _text GET "${_json}" ${ARGN} ${_member})
    string(FIND "${_text}" ")alarm_file\"" _clash)
    if(NOT _clash EQUAL -1)
      message(FATAL_ERROR "${_alarm_json}: ${ARGN} ${_member} holds the literal's delimiter")
    endif()
    string(APPEND _constants "constexpr const char *${prefix}${_member} = R\"alarm_file(${_text})alarm_file\";\n")
  endforeach()
  set(_constants "${_constants}" PARENT_SCOPE)
endfunction()

set(_constants "")
_alarm_members(_members thresholds)
foreach(_member IN LISTS _members)
  string(JSON _value GET "${_json}" thresholds ${_member})
  if(_value MATCHES "^[0-9]+$")
    string(APPEND _constants "constexpr size_t ${_member} = ${_value};\n")
  else()
    string(APPEND _constants "constexpr double ${_member} = ${_value};\n")
  endif()
endforeach()

set(_no_index "")
_alarm_members(_members no_index)
foreach(_member IN LISTS _members)
  string(APPEND _no_index "\"${_member}\", ")
endforeach()
string(APPEND _constants "constexpr const char *no_index[] = {${_no_index}};\n")

_alarm_strings(formula_ formulas)
_alarm_strings(text_ texts)
_alarm_strings(session_ texts session)

set(_alarm_header ${CMAKE_CURRENT_BINARY_DIR}/generated/station/alarm_file.h)
file(WRITE "${_alarm_header}.new" "// Generated from tools/report/korvane_report/alarms.json by tools/station/alarm_file.cmake.
#ifndef KORVANE_TOOLS_STATION_ALARM_FILE_H
#define KORVANE_TOOLS_STATION_ALARM_FILE_H

#include <cstddef>

namespace korvane::station::alarm_file {

${_constants}
}  // namespace korvane::station::alarm_file

#endif
")
file(COPY_FILE "${_alarm_header}.new" "${_alarm_header}" ONLY_IF_DIFFERENT)
file(REMOVE "${_alarm_header}.new")
