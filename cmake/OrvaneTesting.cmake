# orvane_add_test(NAME SOURCES src... LIBS lib... [QT] [XVFB] [POSTGRES])
# One GoogleTest binary, one CTest entry. Tests run from the project root, so that the shared
# recordings are reached as ../shared/testdata. Widgets use Qt's offscreen platform; XVFB tests
# get a real X server of their own. POSTGRES tests get a throw-away PostgreSQL server, started
# before them and stopped after, its socket's folder in ORVANE_TEST_PG.

# One cluster per build folder, in /tmp: a Unix socket's path must stay short.
string(MD5 orvane_pg_key "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${orvane_pg_key}" 0 12 orvane_pg_key)
set(ORVANE_PG_DIR "/tmp/orvane-pg-${orvane_pg_key}")

function(orvane_postgres_fixture)
  get_property(made GLOBAL PROPERTY ORVANE_PG_FIXTURE)
  if(made)
    return()
  endif()
  set_property(GLOBAL PROPERTY ORVANE_PG_FIXTURE ON)
  set(script ${PROJECT_SOURCE_DIR}/tests/support/pg-cluster.sh)
  add_test(NAME postgres_start COMMAND ${script} start ${ORVANE_PG_DIR})
  add_test(NAME postgres_stop COMMAND ${script} stop ${ORVANE_PG_DIR})
  set_tests_properties(postgres_start PROPERTIES FIXTURES_SETUP postgres TIMEOUT 120)
  set_tests_properties(postgres_stop PROPERTIES FIXTURES_CLEANUP postgres TIMEOUT 120)
endfunction()

function(orvane_add_test name)
  cmake_parse_arguments(ARG "QT;XVFB;POSTGRES" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # QT tests get a main() that makes the QApplication first.
  if(ARG_QT OR ARG_XVFB)
    set(main orvane_test_qtmain)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${main} GTest::gtest)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_XVFB)
    add_test(NAME ${name}
      COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set(platform xcb)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(platform offscreen)
  endif()
  set_tests_properties(${name} PROPERTIES
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    ENVIRONMENT "QT_QPA_PLATFORM=${platform};XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data;SDL_AUDIODRIVER=dummy;ORVANE_BUILD_DIR=${CMAKE_BINARY_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
    TIMEOUT 600)
  if(ARG_POSTGRES)
    orvane_postgres_fixture()
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ORVANE_TEST_PG=${ORVANE_PG_DIR}")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED postgres)
  endif()
endfunction()
