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

# The event log's message table (desktop/windows/events.mc): one message per event id, which shows
# the event's insertion strings. vantorel.exe carries it (the installer names it as the event
# source's message file); the core tests carry it too, to check every message.
find_program(VANTOREL_WINDMC NAMES ${VANTOREL_MINGW_PREFIX}-windmc windmc REQUIRED)
set(VANTOREL_EVENT_MESSAGES ${CMAKE_BINARY_DIR}/resources/events)
# Made when CMake runs (again whenever the .mc file changes), so that targets in every folder may
# take the files.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/desktop/windows/events.mc)
file(MAKE_DIRECTORY ${VANTOREL_EVENT_MESSAGES})
execute_process(COMMAND ${VANTOREL_WINDMC} -h ${VANTOREL_EVENT_MESSAGES} -r ${VANTOREL_EVENT_MESSAGES}
                        ${CMAKE_SOURCE_DIR}/desktop/windows/events.mc
                COMMAND_ERROR_IS_FATAL ANY)
function(vantorel_event_messages target)
  target_sources(${target} PRIVATE ${VANTOREL_EVENT_MESSAGES}/events.rc)
  # windres finds the message file named in events.rc through the include folders.
  target_include_directories(${target} PRIVATE ${VANTOREL_EVENT_MESSAGES})
endfunction()

enable_testing()
add_subdirectory(tests)

# The program's windows, the registry editor and vreg for Windows, against the Qt for mingw-w64
# that scripts/qt-mingw builds (VANTOREL_QT_PREFIX names its install; without it only the core and
# its tests are built). The host's Qt tools (moc, rcc, uic of qt6-base-dev-tools) serve the
# cross-build.
set(VANTOREL_QT_PREFIX "" CACHE PATH "Qt for mingw-w64 (scripts/qt-mingw --print-prefix)")
if(NOT VANTOREL_QT_PREFIX)
  return()
endif()
set(QT_HOST_PATH /usr CACHE PATH "")
# Debian keeps the host's CMake packages in its multiarch folder.
file(GLOB host_info /usr/lib/*/cmake/Qt6HostInfo)
list(GET host_info 0 host_info)
get_filename_component(host_cmake_dir "${host_info}" DIRECTORY)
set(QT_HOST_PATH_CMAKE_DIR ${host_cmake_dir} CACHE PATH "The host Qt's CMake packages")
list(APPEND CMAKE_FIND_ROOT_PATH ${VANTOREL_QT_PREFIX})
set(Qt6_DIR ${VANTOREL_QT_PREFIX}/lib/cmake/Qt6)
find_package(Qt6 REQUIRED COMPONENTS Widgets)

set(CMAKE_AUTOMOC ON)
add_library(vantorel_ui STATIC ${UI_SOURCES})
target_link_libraries(vantorel_ui PUBLIC vantorel_core Qt6::Widgets)

# Each program carries its icon, its version and the manifest (desktop/windows/).
function(vantorel_windows_resources target description)
  set(VANTOREL_RC_NAME ${target})
  set(VANTOREL_RC_DESCRIPTION "${description}")
  set(VANTOREL_MANIFEST_NAME ${target})
  set(VANTOREL_RC_MANIFEST ${CMAKE_BINARY_DIR}/resources/${target}.manifest)
  set(VANTOREL_RC_ICON "1 ICON \"${CMAKE_SOURCE_DIR}/data/icon1.ico\"")
  configure_file(${CMAKE_SOURCE_DIR}/desktop/windows/vantorel.manifest ${VANTOREL_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/desktop/windows/program.rc.in
                 ${CMAKE_BINARY_DIR}/resources/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/resources/${target}.rc)
endfunction()

# Everything stands in one folder on Windows: the programs, the Qt libraries and the data files.
add_executable(vantorel WIN32 ${VANTOREL_MAIN})
target_link_libraries(vantorel PRIVATE vantorel_ui)
target_compile_definitions(vantorel PRIVATE VANTOREL_DATA_FOLDER_FROM_PROGRAM="."
                                            VANTOREL_TOOLS_FOLDER_FROM_PROGRAM=".")
vantorel_windows_resources(vantorel "Vantorel registry watchdog")
vantorel_event_messages(vantorel)

file(GLOB VREG_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/vreg/*.cc)
list(FILTER VREG_SOURCES EXCLUDE REGEX "/(main|files_posix)\\.cc$")
add_library(vreg_lib STATIC ${VREG_SOURCES})
target_include_directories(vreg_lib PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(vreg_lib PUBLIC vantorel_core)
add_executable(vreg ${CMAKE_SOURCE_DIR}/tools/vreg/main.cc)
target_link_libraries(vreg PRIVATE vreg_lib)
vantorel_windows_resources(vreg "Vantorel registry console tool")

file(GLOB REGEDIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/regedit/*.cc)
list(FILTER REGEDIT_SOURCES EXCLUDE REGEX "/main\\.cc$")
add_library(regedit_lib STATIC ${REGEDIT_SOURCES})
target_link_libraries(regedit_lib PUBLIC vreg_lib vantorel_ui Qt6::Widgets)
add_executable(regedit WIN32 ${CMAKE_SOURCE_DIR}/tools/regedit/main.cc)
target_link_libraries(regedit PRIVATE regedit_lib)
target_compile_definitions(regedit PRIVATE VANTOREL_DATA_FOLDER_FROM_PROGRAM=".")
vantorel_windows_resources(regedit "Vantorel registry editor")

# The deploy folder (`cmake --install <build> --prefix <folder>`): what the installer installs and
# the zip holds. Qt's plugins go where Qt looks beside the program: platforms/, styles/,
# imageformats/. Qt's libraries use the compiler's runtime libraries, which come along.
install(TARGETS vantorel regedit vreg RUNTIME DESTINATION .)
install(FILES ${VANTOREL_WINDOWS_DATA} DESTINATION .)
foreach(module Core Gui Widgets)
  install(FILES ${VANTOREL_QT_PREFIX}/bin/Qt6${module}.dll DESTINATION .)
endforeach()
install(FILES ${VANTOREL_QT_PREFIX}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${VANTOREL_QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
install(FILES ${VANTOREL_QT_PREFIX}/plugins/imageformats/qico.dll DESTINATION imageformats)
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}")
    find_file(runtime_path ${runtime} PATHS /usr/${VANTOREL_MINGW_PREFIX}/lib NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
  endif()
  install(FILES ${runtime_path} DESTINATION .)
  unset(runtime_path CACHE)
endforeach()

# The libraries carry no symbols in the deploy folder (the programs lose theirs with --strip).
install(CODE "
  file(GLOB_RECURSE dlls \${CMAKE_INSTALL_PREFIX}/*.dll)
  execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \${dlls} COMMAND_ERROR_IS_FATAL ANY)
")

# `cmake --build <build> --target windows-packages`: the installer (NSIS, desktop/windows/) and
# the zip of the deploy folder for a portable run, both named with the version, in <build>/packages.
find_program(VANTOREL_MAKENSIS makensis)
set(VANTOREL_PACKAGE_NAME Vantorel-${PROJECT_VERSION})
set(VANTOREL_DEPLOY ${CMAKE_BINARY_DIR}/packages/${VANTOREL_PACKAGE_NAME})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
add_custom_target(windows-packages
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VANTOREL_DEPLOY}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${VANTOREL_DEPLOY} --strip
  COMMAND ${CMAKE_COMMAND} -DDEPLOY=${VANTOREL_DEPLOY} -P ${CMAKE_SOURCE_DIR}/cmake/nsis-files.cmake
  COMMAND ${VANTOREL_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSOURCE=${VANTOREL_DEPLOY}
          -DOUTFILE=${CMAKE_BINARY_DIR}/packages/${VANTOREL_PACKAGE_NAME}-setup.exe
          ${CMAKE_SOURCE_DIR}/desktop/windows/vantorel.nsi
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VANTOREL_PACKAGE_NAME}-windows-x64.zip
  COMMAND ${CMAKE_COMMAND} -E tar cf ${VANTOREL_PACKAGE_NAME}-windows-x64.zip --format=zip
          ${VANTOREL_PACKAGE_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packages
  DEPENDS vantorel regedit vreg
  VERBATIM)
