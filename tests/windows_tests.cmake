# The tests of the Windows build: the Qt-free tests whose units exist on Windows, and the tests of
# the Win32 back ends. Each test executable runs through Wine when the toolchain found it
# (CMAKE_CROSSCOMPILING_EMULATOR), discovery included, so the Wine prefix must exist before the
# build.
set(WINDOWS_TESTS
  controllist/control_list_test.cc
  controllist/shipped_places_test.cc
  engine/addition_scan_test.cc
  engine/key_table_test.cc
  engine/rename_control_test.cc
  engine/subkey_watch_test.cc
  engine/virus_base_test.cc
  engine/value_change_test.cc
  platform/root_names_test.cc
  platform/unicode_test.cc
  platform/store_contract_test.cc
  regfile/reg_file_test.cc
  regfile/store_transfer_test.cc
  registry/registry_test.cc
  reporting/entries_test.cc
  reporting/events_test.cc
  reporting/journal_test.cc)
list(TRANSFORM WINDOWS_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
file(GLOB WIN32_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/*_test.cc)
file(GLOB TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cc)
# Starting and waiting for child processes is POSIX; the Windows tests that need another process
# use support/win32/.
list(FILTER TEST_SUPPORT EXCLUDE REGEX "/process\\.cc$")
file(GLOB WIN32_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/win32/*.cc)

add_library(test_support STATIC ${TEST_SUPPORT} ${WIN32_SUPPORT})
target_include_directories(test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_support PUBLIC vantorel_core GTest::gtest GTest::gmock)
# The fixtures stay in the checkout; under Wine, drive Z: is the Linux root.
set(VANTOREL_CHECKOUT_DRIVE "Z:" CACHE STRING "Drive through which the tests reach the checkout")
target_compile_definitions(test_support PUBLIC
  VANTOREL_TEST_DATA="${VANTOREL_CHECKOUT_DRIVE}${CMAKE_CURRENT_SOURCE_DIR}/data"
  VANTOREL_DATA_DIR="${VANTOREL_CHECKOUT_DRIVE}${CMAKE_SOURCE_DIR}/data"
  VANTOREL_BIN_DIR="${VANTOREL_CHECKOUT_DRIVE}${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")

add_executable(core_tests ${WINDOWS_TESTS} ${WIN32_TESTS})
target_link_libraries(core_tests PRIVATE test_support GTest::gtest_main)
# What the shell's "runas" started says of its rights (platform/win32's elevation test).
add_executable(elevation_probe windows/elevation_probe.cc)
target_link_libraries(elevation_probe PRIVATE vantorel_core)
add_dependencies(core_tests elevation_probe)
vantorel_event_messages(core_tests)
gtest_discover_tests(core_tests DISCOVERY_TIMEOUT 120)

# vreg's own tests (those that start no process of their own), on a private machine of the
# Windows registry.
add_executable(vreg_tests vreg/vreg_test.cc vreg/round_trip_test.cc vreg/unicode_vreg_test.cc)
target_link_libraries(vreg_tests PRIVATE test_support vreg_lib GTest::gtest_main)
gtest_discover_tests(vreg_tests DISCOVERY_TIMEOUT 120)

# The engine on the running system's registry, changed by reg.exe from another process. It writes
# the machine's Run key, so its tests run one at a time and alone.
add_executable(windows_run_key_tests windows/run_key_test.cc windows/registry_views_test.cc)
target_link_libraries(windows_run_key_tests PRIVATE test_support GTest::gtest_main)
gtest_discover_tests(windows_run_key_tests DISCOVERY_TIMEOUT 120 PROPERTIES RUN_SERIAL TRUE)

# What Wine records of the event log calls: the source and every action's id and type.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME EventLogCallsUnderWine
           COMMAND ${CMAKE_COMMAND} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
                   -DTESTS=$<TARGET_FILE:core_tests>
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_event_log.cmake)
endif()

# The busy writer elsewhere in the registry that the windows' tests run beside the program
# (scripts/test-windows-gui).
add_executable(registry_writer windows/registry_writer.cc)

# The writer of the Wine probe benchmark (bench/wine-probe): values added to the Run keys at
# random gaps, each write's moment printed.
add_executable(probe_writer windows/probe_writer.cc)
