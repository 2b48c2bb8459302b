# cmake -DDLL=... -DIMPORT_LIBRARY=... -DOBJDUMP=... -DNM=... -DDLLTOOL=... -P korvane_import_library.cmake
#
# Writes the import library of DLL from its export table: each exported name is
# matched with its symbol in the DLL (_Name@N for __stdcall, _Name otherwise),
# and dlltool --kill-at makes the library that resolves the decorated symbol to
# an import of the plain name. An export without a symbol is an error.
foreach(var DLL IMPORT_LIBRARY OBJDUMP NM DLLTOOL)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t[^\n]*\n)*" table "${headers}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" exports "${table}")
list(TRANSFORM exports REPLACE "^\t\\[ *[0-9]+\\] " "")

execute_process(COMMAND ${NM} --defined-only ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${NM} ${DLL} failed (a stripped DLL has no symbols to match)")
endif()

get_filename_component(dll_name ${DLL} NAME)
set(def "LIBRARY ${dll_name}\nEXPORTS\n")
foreach(name IN LISTS exports)
  if(NOT name MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "${dll_name}: unexpected export name ${name}")
  endif()
  # The decorated symbol first: the linker may add a plain alias of it.
  if("\n${symbols}" MATCHES "\n[0-9a-f]+ [Tt] _(${name}@[0-9]+)\n")
    string(APPEND def "    ${CMAKE_MATCH_1}\n")
  elseif("\n${symbols}" MATCHES "\n[0-9a-f]+ ([A-Za-z]) _${name}\n")
    if(CMAKE_MATCH_1 MATCHES "^[TtWw]$")
      string(APPEND def "    ${name}\n")
    else()
      string(APPEND def "    ${name} DATA\n")
    endif()
  else()
    message(FATAL_ERROR "${dll_name} exports ${name}, but has no symbol _${name} or _${name}@N")
  endif()
endforeach()

set(def_file ${IMPORT_LIBRARY}.def)
file(WRITE ${def_file} "${def}")
execute_process(COMMAND ${DLLTOOL} --kill-at --input-def ${def_file} --output-lib ${IMPORT_LIBRARY}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${DLLTOOL} failed on ${def_file}")
endif()
