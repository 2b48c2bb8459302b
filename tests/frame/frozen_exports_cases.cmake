# cmake -DEXPORTS_LIST=... -DFROZEN_LIST=... -DWORK_DIR=... -P frozen_exports_cases.cmake
#
# The ordinal checks catch each way an export list can break the shipped
# ordinals, and let the one allowed change (appending) through: each case edits
# a copy of the export list and runs the reader and check_frozen_exports.cmake on it.
file(READ ${EXPORTS_LIST} list)
set(appended "${list}NewExportGSM @51\n")
string(REPLACE "ReadPowerGSM @17" "ReadPowerGSM @60" renumbered "${list}")
string(REPLACE "ReadPowerGSM @17\n" "" dropped "${list}")
string(REPLACE "ReadPowerGSM @17" "ReadPowerNewGSM @17" renamed "${list}")
string(REPLACE "ReadRxLevelGSM @18" "ReadRxLevelGSM @16" not_rising "${list}")
string(REPLACE "ReadPowerGSM @17" "ReadPowerGSM" no_ordinal "${list}")
set(duplicated "${list}ReadPowerGSM @51\n")

# case;expected outcome
set(cases appended;pass renumbered;fail dropped;fail renamed;fail not_rising;fail
          no_ordinal;fail duplicated;fail)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(wrong "")
while(cases)
  list(POP_FRONT cases case expected)
  file(WRITE ${WORK_DIR}/${case}.list "${${case}}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DEXPORTS_LIST=${WORK_DIR}/${case}.list
                    -DFROZEN_LIST=${FROZEN_LIST} -P ${CMAKE_CURRENT_LIST_DIR}/check_frozen_exports.cmake
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE error)
  if(rc EQUAL 0)
    set(outcome pass)
  else()
    set(outcome fail)
  endif()
  if(NOT outcome STREQUAL expected)
    string(APPEND wrong "${case}: expected ${expected}, got ${outcome}\n${error}")
  endif()
endwhile()
if(wrong)
  message(FATAL_ERROR "${wrong}")
endif()
message(STATUS "every broken list refused, the appended one accepted")
