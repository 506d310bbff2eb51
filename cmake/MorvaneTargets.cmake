# Helpers every CMakeLists.txt of the project uses.

# morvane_gbk_texts(<target>): the target holds texts the system shows or
# stores, written in UTF-8 sources and compiled to GBK (code page 936). Only
# such targets get the flag: GoogleTest and <chrono> hold literals GBK cannot
# represent.
function(morvane_gbk_texts target)
  target_compile_options(${target} PRIVATE -fexec-charset=GBK)
endfunction()

# morvane_unit_test(<name> <dir>): one GoogleTest binary for one test folder.
# Every *_test.cpp in the folder joins it, with the fakes library; CTest learns
# each case by name.
function(morvane_unit_test name dir)
  include(GoogleTest)
  file(GLOB _sources CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_fakes.cpp)
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE morvane_fakes morvane_core GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${dir} ${PROJECT_SOURCE_DIR}/tests/unit)
  morvane_gbk_texts(${name})
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()
