# korvane-run.exe under Wine against the simulator's driver DLLs. Its JSON
# records are read back with CMake's own JSON parser and checked with
# CHECK_RECORD (tests/tools/check_record.py: the schema and the rules), its
# JUnit files checked for their test counts.
#   cmake -DWINE=wine -DDIR=<directory of the programs and DLLs> -DCHECK_RECORD=<command>
#         -P korvane_run_test.cmake

function(check_records name)
  execute_process(COMMAND ${CHECK_RECORD} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE problems
    ERROR_VARIABLE problems)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the record is not good (${status})\n${problems}")
  endif()
endfunction()

function(run_station name expected_status)
  set(json ${DIR}/${name}.json)
  set(junit ${DIR}/${name}.xml)
  file(REMOVE ${json} ${junit})
  execute_process(COMMAND ${WINE} ${DIR}/korvane-run.exe ${ARGN} --json ${json} --junit ${junit}
    WORKING_DIRECTORY ${DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "${name}: exit status ${status}, expected ${expected_status}\n${out}${err}")
  endif()
  check_records(${name} ${json})
  file(READ ${json} text)
  string(JSON rows LENGTH "${text}" rows)
  file(READ ${junit} xml)
  if(NOT xml MATCHES "<testsuites name=\"korvane-run\" tests=\"${rows}\"")
    message(FATAL_ERROR "${name}: the JUnit file does not count the record's ${rows} rows\n${xml}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(record "${text}" PARENT_SCOPE)
endfunction()

function(expect_field name expected)
  string(JSON value GET "${record}" ${ARGN})
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "${name}: ${ARGN} is '${value}', expected '${expected}'")
  endif()
endfunction()

# The default plan in a dry run: korvane-run.exe starts korvane-run-dry.exe.
run_station(dry_run 0 --dry-run)
expect_field(dry_run PASS verdict)
expect_field(dry_run 0 exit_status)
string(JSON rows LENGTH "${record}" rows)
if(NOT rows EQUAL 16)
  message(FATAL_ERROR "dry_run: ${rows} rows, expected 16\n${out}")
endif()
if(NOT out MATCHES "On a bench this plan takes about 46 s\\.")
  message(FATAL_ERROR "dry_run: no bench estimate\n${out}")
endif()

# A short plan in real time: the cell with a random LAC (a 1 s wait of the
# library), then switched off.
file(WRITE ${DIR}/short.plan "cell lac=random\nswitchoff\n")
run_station(real_time 0 --plan short.plan --station bench-7)
expect_field(real_time PASS verdict)
expect_field(real_time "cell GSM900" rows 1 name)
expect_field(real_time "switch off GSM900" rows 2 name)
string(JSON elapsed GET "${record}" duration_s)
if(elapsed LESS 1.0)
  message(FATAL_ERROR "real_time: ${elapsed} s: the library's wait was not real")
endif()

# A deadline in real time: the cell's random LAC makes the library wait 1 s,
# the step stops after 0.5 s and the tester is switched off. A step that waits
# on the tester alone is an error of the station: the run is stopped.
file(WRITE ${DIR}/lac.plan "cell lac=random timeout=0.5\nrelease\n")
run_station(deadline 3 --plan lac.plan)
expect_field(deadline ABORTED verdict)
expect_field(deadline 3 exit_status)
expect_field(deadline ERROR rows 1 result)
expect_field(deadline ABORTED rows 2 result)
expect_field(deadline "switch off GSM900" rows 3 name)
expect_field(deadline "state 0" rows 3 value_text)

# A station whose PC has no ODBC driver for the line's database (the
# collector's case), handset after handset: with --outbox alone, every run's
# record is kept there, and the program says so. An SQLite path or a libpq
# URI for --db is refused before anything runs: this build reaches the
# databases through their ODBC drivers (tests/windows/station_database_test.py).
file(REMOVE_RECURSE ${DIR}/outbox)
execute_process(COMMAND ${WINE} ${DIR}/korvane-run.exe --dry-run --loop 2 --outbox outbox
  WORKING_DIRECTORY ${DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB kept ${DIR}/outbox/*.json)
list(LENGTH kept kept_count)
# The record's path as Windows writes it: its separator shown as itself.
string(REGEX MATCHALL "kept in the outbox as outbox\\\\[0-9]+T[0-9]+Z-[0-9a-f]+\\.json" said "${err}")
list(LENGTH said said_count)
if(NOT status EQUAL 0 OR NOT kept_count EQUAL 2 OR NOT said_count EQUAL 2
   OR NOT out MATCHES "Station summary\n  runs: 2 \\(2 passed")
  message(FATAL_ERROR "loop into the outbox: exit status ${status}, ${kept_count} records kept\n${out}${err}")
endif()
foreach(case "results.sqlite|no SQLite client of its own: open the file through the SQLite ODBC driver, odbc:"
             "postgresql://line:s3cret@db/results|no PostgreSQL client of its own: reach the server through psqlODBC, odbc:")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 target)
  list(GET case 1 expected)
  execute_process(COMMAND ${WINE} ${DIR}/korvane-run.exe --dry-run --db ${target}
    WORKING_DIRECTORY ${DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "${expected}" OR err MATCHES "s3cret" OR out MATCHES "opening")
    message(FATAL_ERROR "--db ${target}: exit status ${status}\n${out}${err}")
  endif()
endforeach()
check_records("the outbox" ${kept})

# A calibrated station: the loss file and the golden handset's reference are
# read with toml++ in this build too. The bench loses 2 dB uplink and 3 dB
# downlink on GSM900. A dry run writes no station's state: the calibration
# finds the losses and leaves the loss file alone, the golden check passes and
# writes no state, and a production run with a loss file written here reads
# the handset's true power.
file(WRITE ${DIR}/bench.scn "loss GSM900 uplink 2\nloss GSM900 downlink 3\n")
file(WRITE ${DIR}/golden.toml "[handset]\nimei = \"3512340501234501\"\nrx_level_offset_db = -0.5\n")
foreach(channel 1 62 124)
  file(APPEND ${DIR}/golden.toml "[[gsm900.power]]\nchannel = ${channel}\npcl = [5, 12]\ndbm = [33.3, 19.3]\n")
endforeach()
set(losses "[gsm900]\nchannels = [62]\nuplink_db = [2.0]\ndownlink_db = [3.0]\n")
file(WRITE ${DIR}/bench.toml "${losses}")
file(REMOVE ${DIR}/bench.toml.golden-check)
run_station(calibration 0 --dry-run --resource SIM::scenario=bench.scn --calibrate golden.toml --losses bench.toml)
expect_field(calibration calibration run_kind)
string(JSON rows LENGTH "${record}" rows)
math(EXPR last "${rows} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${record}" rows ${i} name)
  if(name STREQUAL "GSM900 uplink loss at channel 62")
    string(JSON found GET "${record}" rows ${i} value)
  endif()
endforeach()
if(NOT DEFINED found OR found LESS 1.9 OR found GREATER 2.1)
  message(FATAL_ERROR "calibration: the uplink loss found at channel 62 is '${found}', not the bench's 2 dB\n${out}")
endif()
file(READ ${DIR}/bench.toml kept)
if(NOT kept STREQUAL losses)
  message(FATAL_ERROR "calibration: a dry run wrote the loss file\n${kept}")
endif()
file(SHA256 ${DIR}/bench.toml losses_sha256)
run_station(golden_check 0 --dry-run --resource SIM::scenario=bench.scn --golden-check golden.toml --losses bench.toml)
expect_field(golden_check golden-check run_kind)
if(EXISTS ${DIR}/bench.toml.golden-check)
  message(FATAL_ERROR "golden_check: a dry run wrote the golden-check state")
endif()
file(WRITE ${DIR}/power.plan "cell\ncall 3\npower 5\n")
run_station(calibrated 0 --dry-run --resource SIM::scenario=bench.scn --plan power.plan --losses bench.toml)
expect_field(calibrated ${losses_sha256} losses sha256)
expect_field(calibrated power rows 3 quantity)
string(JSON power GET "${record}" rows 3 value)
if(power LESS 33.0 OR power GREATER 33.6)
  message(FATAL_ERROR "calibrated: the power read is ${power} dBm, not the handset's 33.3 dBm\n${out}")
endif()

# The handset's serial goes into the record here too (the operator's page is
# tested by page_test.py).
run_station(serial 0 --dry-run --serial KV-0001)
expect_field(serial KV-0001 serial)
expect_field(serial 1 attempt)

# Without the tester's driver, a run against a tester says which DLLs it
# needs and where, with the exit status of an error, and no message box
# holds the station up; a dry run needs no driver.
set(bare ${DIR}/no_driver)
file(REMOVE_RECURSE ${bare})
file(MAKE_DIRECTORY ${bare})
file(COPY ${DIR}/korvane-run.exe ${DIR}/korvane-run-bench.exe ${DIR}/korvane-run-dry.exe ${DIR}/Korvane.dll
  DESTINATION ${bare})
# Run from its own folder: Windows looks for DLLs in the current one too.
execute_process(COMMAND ${WINE} ${bare}/korvane-run.exe --plan ${DIR}/short.plan
  WORKING_DIRECTORY ${bare} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT status EQUAL 2 OR NOT err MATCHES "a DLL it needs is missing.*rscmuk2g.dll")
  message(FATAL_ERROR "a run without the driver: exit status ${status}\n${out}${err}")
endif()
execute_process(COMMAND ${WINE} ${bare}/korvane-run.exe --dry-run --plan ${DIR}/short.plan
  WORKING_DIRECTORY ${bare} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a dry run without the driver: exit status ${status}\n${out}${err}")
endif()
