# orvane_add_test(NAME SOURCES src... LIBS lib... [QT] [XVFB] [POSTGRES])
# One GoogleTest binary, one CTest entry. Tests run from the project root, so that the shared
# recordings are reached as ../shared/testdata. Widgets use Qt's offscreen platform; XVFB tests
# get a real X server of their own. POSTGRES tests get a throw-away PostgreSQL server, started
# before them and stopped after, its socket's folder in ORVANE_TEST_PG.
#
# Every test runs with a home, XDG folders and a temporary folder of its own, under
# build/test-home/NAME, made empty before each run (the test_homes fixture): what a test or a
# program it starts remembers (settings, the file chooser's history, a catalogue, a signing
# key, snapshots) stays there, never in the user's own. test_homes_untouched, after the run,
# fails if the user's own Orvane or Qt files mention those folders. A folder that adds tests
# with add_test alone calls orvane_test_homes(); one that forgets fails at configure time.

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

set(ORVANE_TEST_HOMES ${CMAKE_BINARY_DIR}/test-home)
set(ORVANE_TEST_HOMES_SCRIPT ${PROJECT_SOURCE_DIR}/tests/support/test-homes.sh)

# At the end of the calling folder, every test in it gets its home: after the folder's own
# set_tests_properties, which may replace a test's environment.
function(orvane_test_homes)
  get_property(scheduled DIRECTORY PROPERTY ORVANE_TEST_HOMES_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY ORVANE_TEST_HOMES_SCHEDULED ON)
    cmake_language(DEFER CALL orvane_give_test_homes)
  endif()
endfunction()

function(orvane_give_test_homes)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    set(home ${ORVANE_TEST_HOMES}/${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config" "XDG_DATA_HOME=${home}/.local/share"
      "XDG_CACHE_HOME=${home}/.cache" "XDG_STATE_HOME=${home}/.local/state"
      "XDG_RUNTIME_DIR=${home}/runtime" "TMPDIR=${home}/tmp")
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED test_homes)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ORVANE_TESTS_WITH_HOMES ${tests})
endfunction()

# Called once, after every folder: makes the homes before the tests and looks at the user's
# own files after them; fails when a test in any folder has no home of its own.
function(orvane_test_homes_fixture)
  get_property(tests GLOBAL PROPERTY ORVANE_TESTS_WITH_HOMES)
  set(folders ${PROJECT_SOURCE_DIR})
  set(missing)
  while(folders)
    list(POP_FRONT folders folder)
    get_property(sub DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${sub})
    get_property(here DIRECTORY ${folder} PROPERTY TESTS)
    foreach(test ${here})
      if(NOT test IN_LIST tests)
        list(APPEND missing ${test})
      endif()
    endforeach()
  endwhile()
  if(missing)
    message(FATAL_ERROR "tests without a home of their own (call orvane_test_homes() in their folder): ${missing}")
  endif()
  add_test(NAME test_homes COMMAND sh ${ORVANE_TEST_HOMES_SCRIPT} make ${ORVANE_TEST_HOMES} ${tests})
  add_test(NAME test_homes_untouched COMMAND sh ${ORVANE_TEST_HOMES_SCRIPT} check ${ORVANE_TEST_HOMES})
  set_tests_properties(test_homes PROPERTIES FIXTURES_SETUP test_homes)
  set_tests_properties(test_homes_untouched PROPERTIES FIXTURES_CLEANUP test_homes)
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
    ENVIRONMENT "QT_QPA_PLATFORM=${platform};SDL_AUDIODRIVER=dummy;ORVANE_BUILD_DIR=${CMAKE_BINARY_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
    TIMEOUT 600)
  orvane_test_homes()
  if(ARG_POSTGRES)
    orvane_postgres_fixture()
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ORVANE_TEST_PG=${ORVANE_PG_DIR}")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED postgres)
  endif()
endfunction()
