# Runs the program with one planted fault: it must end with the sanitizers'
# exit status, and its report name the fault and its place in findings.cpp.
execute_process(COMMAND ${PROGRAM} ${FAULT} RESULT_VARIABLE status ERROR_VARIABLE report)
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "${FAULT}: exit status ${status}, expected the sanitizers' ${STATUS}\n${report}")
endif()
string(FIND "${report}" "${REPORT}" _named)
if(_named EQUAL -1)
  message(FATAL_ERROR "${FAULT}: the report does not say '${REPORT}'\n${report}")
endif()
if(NOT report MATCHES "findings\\.cpp:[0-9]+")
  message(FATAL_ERROR "${FAULT}: the report's stack has no file and line\n${report}")
endif()
