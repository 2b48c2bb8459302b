# Runs korvane-run on a plan with a bad third line, with a trace file that the
# simulated tester would create on opening: the program must print
# FILE:LINE, exit with status 2 and leave the tester unopened.
set(plan ${WORK_DIR}/bad.plan)
set(trace ${WORK_DIR}/bad-plan-trace.txt)
file(WRITE ${plan} "cell\ncall 3\npower 20\n")
file(REMOVE ${trace})
execute_process(COMMAND ${PROGRAM} --plan ${plan} --trace ${trace}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "exit status ${status}, expected 2\n${out}${err}")
endif()
if(NOT err STREQUAL "${plan}:3: PCL 20 is outside GSM900's 0-19\n")
  message(FATAL_ERROR "unexpected error output: '${err}'")
endif()
if(EXISTS ${trace})
  message(FATAL_ERROR "the tester was opened: ${trace} exists")
endif()
