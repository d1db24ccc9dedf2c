# orvane_add_test(NAME SOURCES src... LIBS lib... [QT] [XVFB])
# One GoogleTest binary, one CTest entry. Tests run from the project root, so that the shared
# recordings are reached as ../shared/testdata. Widgets use Qt's offscreen platform; XVFB tests
# get a real X server of their own.
function(orvane_add_test name)
  cmake_parse_arguments(ARG "QT;XVFB" "" "SOURCES;LIBS" ${ARGN})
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
endfunction()
