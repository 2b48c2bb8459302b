# cmake -DOBJDUMP=... -DSYSTEM=KERNEL32.dll,msvcrt.dll,... -DDRIVER=Korvane.dll,...
#       -DPROGRAMS=korvane-run.exe,... -DBENCH=korvane-run-bench.exe -P check_program_imports.cmake
#
# korvane-run.exe and its programs run on a bench PC with nothing installed
# beside them but Korvane.dll and the tester's driver: each imports only
# DLLs of Windows itself (SYSTEM; no libstdc++, libgcc or winpthread DLL),
# and BENCH, which runs a plan against the tester, those and DRIVER too.
foreach(list SYSTEM DRIVER PROGRAMS)
  string(REPLACE "," ";" ${list} "${${list}}")
endforeach()
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "${OBJDUMP} -p ${program} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${headers}")
  list(TRANSFORM names REPLACE "DLL Name: " "")
  set(allowed ${SYSTEM})
  if(program STREQUAL BENCH)
    list(APPEND allowed ${DRIVER})
  endif()
  set(others ${names})
  list(REMOVE_ITEM others ${allowed})
  if(others OR NOT names)
    message(FATAL_ERROR "${program} imports ${names}: only ${allowed} may be imported")
  endif()
  message(STATUS "${program}: imports ${names}")
endforeach()
