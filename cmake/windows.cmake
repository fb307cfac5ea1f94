# The Windows build, included by the top-level CMakeLists.txt once vantorel_core is defined: the
# core on the real registry (no Qt, no SQLite) and its tests, which ctest runs through Wine when the
# toolchain file found it. The windows of the program need a Qt for Windows, which this build does
# not look for.
target_link_libraries(vantorel_core PUBLIC advapi32 shell32 user32 ntdll)
# Windows headers without the min/max macros and the rarely used parts.
target_compile_definitions(vantorel_core PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

# GoogleTest from the source that Debian's googletest package installs; there is no mingw build of
# it to find.
set(VANTOREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source for the Windows build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${VANTOREL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()

# The program folder's files stand beside the binaries, as in the Linux build.
file(GLOB VANTOREL_WINDOWS_DATA CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
foreach(f ${VANTOREL_WINDOWS_DATA})
  get_filename_component(name ${f} NAME)
  if(NOT IS_DIRECTORY ${f})
    configure_file(${f} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name} COPYONLY)
  endif()
endforeach()

enable_testing()
add_subdirectory(tests)
