# Runs the event log back end's test under Wine with the event log traced and checks what Wine
# records of the calls: the source "Vantorel" registered, and each action's event id with its
# type (error, warning or information from the action's severity).
# Usage: cmake -DEMULATOR=<wine> -DTESTS=<core_tests.exe> -P check_event_log.cmake
set(ENV{WINEDEBUG} "+eventlog")
execute_process(COMMAND ${EMULATOR} ${TESTS} --gtest_filter=EventLogTest.*
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the event log test failed:\n${out}")
endif()
if(NOT out MATCHES "RegisterEventSourceW \\(\\(null\\),L\"Vantorel\"\\)")
  message(FATAL_ERROR "no event source \"Vantorel\" was registered:\n${out}")
endif()
# Severities of the actions, event ids 1 to 17: <= 3 error (0x0001), 4 warning (0x0002), else
# information (0x0004).
set(severities 5 5 5 5 5 5 4 3 4 4 2 4 5 6 5 4 4)
set(id 0)
foreach(severity ${severities})
  math(EXPR id "${id} + 1")
  math(EXPR hex "${id}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 digits)
  string(LENGTH "${digits}" n)
  math(EXPR pad "8 - ${n}")
  string(REPEAT "0" ${pad} zeros)
  string(TOLOWER "${zeros}${digits}" id_text)
  if(severity LESS_EQUAL 3)
    set(type 0x0001)
  elseif(severity EQUAL 4)
    set(type 0x0002)
  else()
    set(type 0x0004)
  endif()
  if(NOT out MATCHES "ReportEventW \\([0-9A-Fa-f]+,${type},0x0000,0x${id_text},[0-9A-Fa-f]+,0x000c,")
    message(FATAL_ERROR "event id ${id} was not reported with type ${type} and 12 strings:\n${out}")
  endif()
endforeach()
