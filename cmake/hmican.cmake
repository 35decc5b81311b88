# hmican_library(name SOURCES ... DEPS ...): a static part of the driver.
# Driver code builds without exceptions and RTTI.
function(hmican_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  if(L_DEPS)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  endif()
endfunction()

# GoogleTest: the system's for native builds, the Debian source tree for the
# cross targets (their runtime must match ours).
if(HMICAN_GTEST_FROM_SOURCE OR CMAKE_CROSSCOMPILING)
  if(WIN32)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own sources are not ours to keep warning-free, and not
  # ours to optimise: -O0 halves their compile time in optimised presets.
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -w -O0)
  endforeach()
  add_library(hmican_gtest INTERFACE)
  target_link_libraries(hmican_gtest INTERFACE gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  add_library(hmican_gtest INTERFACE)
  target_link_libraries(hmican_gtest INTERFACE GTest::gtest GTest::gtest_main)
endif()

# How test code is compiled, beside the preset's settings. In optimised
# presets it is optimised lightly (-O1): the libraries under test keep the
# preset's level, and test code at -O3 costs a third more to build for
# nothing the tests check.
function(hmican_light_optimisation target)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()
function(hmican_test_code_options target)
  hmican_light_optimisation(${target})
  hmican_pch_warnings(${target})
endfunction()

# With a precompiled header, GCC 12 no longer keeps its object-size warnings
# quiet for the standard library's string copies inlined into optimised code
# (the same file compiled from the header's text is clean). Only test and
# tool code use precompiled headers; the driver's libraries keep these
# warnings.
function(hmican_pch_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE
      -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()

# The tools' libraries (hmicheck_core, hmihost_core) are C++ on the standard
# library throughout, whose headers cost more to parse than most of their
# files: one precompiled header of them, held by a library compiled like
# theirs.
#
# In the sanitizer presets the tools do not ship: their code is compiled like
# test code there (-O1 where the preset optimises), which takes a sixth less
# time under TSan and finds the same.
function(hmican_tool_code_options target)
  if(HMICAN_SANITIZE)
    hmican_light_optimisation(${target})
  endif()
endfunction()
add_library(hmican_tool_pch STATIC ${PROJECT_SOURCE_DIR}/tools/tool_pch.cpp)
target_precompile_headers(hmican_tool_pch PRIVATE ${PROJECT_SOURCE_DIR}/tools/tool_pch.h)
hmican_pch_warnings(hmican_tool_pch)
hmican_tool_code_options(hmican_tool_pch)
# The precompiled header only with GCC: clang refuses one made with other
# options, and the fuzz preset instruments some of these libraries for
# coverage.
function(hmican_tool_library target)
  hmican_tool_code_options(${target})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} REUSE_FROM hmican_tool_pch)
    hmican_pch_warnings(${target})
  endif()
endfunction()

# One precompiled header for every test program: GoogleTest's header costs
# more to parse than most test files themselves. Its holder is compiled like
# a test program (an executable, so -fPIE, the sanitizers and -m32 match),
# because a header precompiled with other settings would not be used.
add_executable(hmican_test_pch ${PROJECT_SOURCE_DIR}/tests/support/test_pch.cpp)
target_include_directories(hmican_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(hmican_test_pch PRIVATE hmican_gtest)
target_precompile_headers(hmican_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_pch.h)
hmican_test_code_options(hmican_test_pch)

# hmican_test_program(target): a test program of GoogleTest, built as above.
function(hmican_test_program target)
  target_precompile_headers(${target} REUSE_FROM hmican_test_pch)
  hmican_test_code_options(${target})
endfunction()

# Tests of code that starts no thread find nothing under TSan, so the tsan
# preset leaves them out; every other preset builds and runs them.
if(HMICAN_SANITIZE STREQUAL "thread")
  set(HMICAN_SINGLE_THREAD_TESTS OFF)
else()
  set(HMICAN_SINGLE_THREAD_TESTS ON)
endif()

# Wine runs the cross-built tests in a prefix inside the build tree.
set(HMICAN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(HMICAN_TEST_ENV "")
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(HMICAN_TEST_ENV "WINEPREFIX=${HMICAN_WINEPREFIX};WINEDEBUG=-all")
endif()

# hmican_wine_tests(test ...): tests that run under Wine in the build's
# prefix: its environment, and the prefix's server of the whole run
# (tests/CMakeLists.txt, the fixture wine_server).
function(hmican_wine_tests)
  if(HMICAN_TEST_ENV)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${HMICAN_TEST_ENV}" FIXTURES_REQUIRED wine_server)
  endif()
endfunction()

# hmican_test(name SOURCES ... LIBS ...): one GoogleTest executable, one CTest test.
function(hmican_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} hmican_gtest)
  hmican_test_program(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  hmican_wine_tests(${name})
endfunction()
