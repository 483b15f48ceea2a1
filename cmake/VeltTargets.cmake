# Helpers shared by every area: one static library per area, one QtTest
# executable per class or behaviour group, one benchmark program per topic.

# velt_add_library(<area> SOURCES ... [LIBS ...])
# Creates the static library dv_<area> (alias Velt::<area>); headers are
# included as "<area>/<file>.h" from src/.
function(velt_add_library area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(dv_${area} STATIC ${ARG_SOURCES})
  add_library(Velt::${area} ALIAS dv_${area})
  target_include_directories(dv_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(dv_${area} PUBLIC ${ARG_LIBS})
endfunction()

set(VELT_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/lsan.supp)

# Qt's test library gives every test its own build and source folders as
# macros, and a precompiled header only serves sources whose macros match
# the ones it was made with: each folder of tests would need headers of its
# own. The same top folders for every test serve as well: QFINDTESTDATA
# finds data next to the test's source, whose path the compiler is given
# relative to the top build folder.
if(TARGET Qt6::Test)
  get_target_property(_velt_test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER _velt_test_defs EXCLUDE REGEX "^QT_TESTCASE_")
  list(APPEND _velt_test_defs "QT_TESTCASE_BUILDDIR=\"${CMAKE_BINARY_DIR}\""
    "QT_TESTCASE_SOURCEDIR=\"${PROJECT_SOURCE_DIR}\"")
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS "${_velt_test_defs}")
endif()

# velt_add_qtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT <s>])
# A QtTest executable registered with CTest. It runs on the offscreen
# platform; its main (VELT_TEST_MAIN) gives it private XDG folders.
# Its sources compile with one of the tests' precompiled headers (see
# velt_use_test_pch below), chosen once the directory has been read, so that
# libraries linked to it after this call count too.
function(velt_add_qtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  # A test that builds the main window never takes the API's real ports.
  if("Velt::app" IN_LIST ARG_LIBS)
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/windowtestports.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test velt_test_support ${ARG_LIBS})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL velt_use_test_pch [[${name}]])")
  add_test(NAME ${name} COMMAND ${name})
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  # A test that builds the main window runs for minutes on a busy machine
  # with the sanitizers; its time-out is for a hang, not for speed.
  if(NOT ARG_TIMEOUT AND "Velt::app" IN_LIST ARG_LIBS)
    set(ARG_TIMEOUT 900)
  elseif(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen" "QT_LOGGING_RULES=qt.qpa.*=false")
  if(VELT_SANITIZE)
    list(APPEND env
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
      "LSAN_OPTIONS=suppressions=${VELT_LSAN_SUPPRESSIONS}:print_suppressions=0")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env}"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${area};${ARG_LABELS}")
endfunction()

# velt_add_benchmark(<name> SOURCES ... [LIBS ...])
# A Google Benchmark program. CTest runs it once, briefly, as a smoke test
# (label "bench") so it keeps building and running; speed is read by hand.
function(velt_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  if(VELT_BUILD_TESTS)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${VELT_LSAN_SUPPRESSIONS}:print_suppressions=0"
      TIMEOUT 120 LABELS bench)
  endif()
endfunction()

# Precompiled headers for the tests ------------------------------------------
# At -O0 with the sanitizers, most of a test's build is parsing Qt's test
# library and the shared rigs' headers. Each test compiles with a
# precompiled header made once for all tests that use the same parts: Qt's
# test library and the basic rigs always, and as far as the test uses them
# Qt's widgets, the widget kit and the controller rig. (Qt's test library
# reads QT_GUI_LIB and QT_WIDGETS_LIB, and a header's inline code may refer
# to a library the test does not link: so one header cannot serve all.)
set(VELT_TEST_PCH_HEADERS_base <QtTest/QtTest> [["support/testmain.h"]] [["support/spytexts.h"]])
set(VELT_TEST_PCH_LIBS_base Qt6::Test velt_test_support)
set(VELT_TEST_PCH_HEADERS_widgets <QtWidgets/QApplication> <QtWidgets/QWidget> [["support/widgetprobes.h"]])
set(VELT_TEST_PCH_LIBS_widgets Qt6::Widgets)
set(VELT_TEST_PCH_HEADERS_kit [["veltui/theme.h"]] [["veltui/components.h"]])
set(VELT_TEST_PCH_LIBS_kit dv_veltui)
set(VELT_TEST_PCH_HEADERS_controller
  [["support/controllerrig.h"]] [["support/receiverrig.h"]] [["support/steppedclock.h"]])
set(VELT_TEST_PCH_LIBS_controller velt_controller_test_support)

# Sets `out` to whether `target` uses `dependency` (a target), itself or
# through what the libraries it links pass on to their users.
function(_velt_uses target dependency out)
  set(${out} FALSE PARENT_SCOPE)
  set(pending ${target})
  set(seen)
  set(first TRUE)
  while(pending)
    list(POP_FRONT pending t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(real ${t} ALIASED_TARGET)
    if(real)
      set(t ${real})
    endif()
    if(t STREQUAL dependency)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    # The test compiles with everything it links; a library passes on only
    # what it links publicly ($<LINK_ONLY:...> entries are private).
    if(first)
      get_target_property(libs ${t} LINK_LIBRARIES)
      set(first FALSE)
    else()
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(lib IN LISTS libs)
      if(NOT lib MATCHES "^\\$<")
        list(APPEND pending ${lib})
      endif()
    endforeach()
  endwhile()
endfunction()

# The precompiled header of the parts `base` and `ARGN`, made on first use.
function(_velt_test_pch out)
  string(JOIN _ name velt_test_pch base ${ARGN})
  set(${out} ${name} PARENT_SCOPE)
  if(TARGET ${name})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/tests/velt_test_pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Builds a precompiled header of the tests.\n")
  endif()
  add_library(${name} STATIC ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  foreach(part base ${ARGN})
    target_link_libraries(${name} PRIVATE ${VELT_TEST_PCH_LIBS_${part}})
    target_precompile_headers(${name} PRIVATE ${VELT_TEST_PCH_HEADERS_${part}})
  endforeach()
endfunction()

# Compiles the test `name` with the precompiled header of the parts it uses
# (called for every velt_add_qtest once its directory has been read).
function(velt_use_test_pch name)
  set(parts)
  foreach(part widgets kit controller)
    _velt_uses(${name} ${VELT_TEST_PCH_LIBS_${part}} uses)
    if(uses)
      list(APPEND parts ${part})
    endif()
  endforeach()
  _velt_test_pch(pch ${parts})
  target_precompile_headers(${name} REUSE_FROM ${pch})
  # moc's file for the test is empty (the test includes its own moc
  # output): loading the header for it would cost more than it saves.
  get_target_property(bin ${name} BINARY_DIR)
  set_source_files_properties(${bin}/${name}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# moc preprocesses every header it can find. Handed the compiler's own
# include folders, as AUTOMOC does, it reads the whole C++ library for each
# source it scans, most of its time for a test; what it generates is the
# same without them. So every target runs moc through a wrapper that drops
# those folders.
function(velt_use_local_moc_includes)
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  set(patterns)
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    list(APPEND patterns "-I${dir}")
  endforeach()
  list(JOIN patterns "|" patterns)
  set(wrapper ${CMAKE_BINARY_DIR}/moc-local-includes.sh)
  file(WRITE ${wrapper}.in "#!/bin/sh\n"
    "for arg do\n"
    "  shift\n"
    "  case $arg in\n"
    "    ${patterns}) ;;\n"
    "    *) set -- \"$@\" \"$arg\" ;;\n"
    "  esac\n"
    "done\n"
    "exec ${moc} \"$@\"\n")
  file(COPY_FILE ${wrapper}.in ${wrapper} ONLY_IF_DIFFERENT)
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  _velt_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
endfunction()

# Every target defined in `dir` and the folders below it.
function(_velt_targets_in dir out)
  get_directory_property(found DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _velt_targets_in(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
