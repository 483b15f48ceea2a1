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

# velt_add_qtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT <s>])
# A QtTest executable registered with CTest. It runs on the offscreen
# platform; its main (VELT_TEST_MAIN) gives it private XDG folders.
function(velt_add_qtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test velt_test_support ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT ARG_TIMEOUT)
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
