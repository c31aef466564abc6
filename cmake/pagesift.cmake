# pagesift_library(NAME [DEPS lib...])
#   A static library from every *.cc/*.c file in the calling folder (tests excluded).
#   The folder itself is the library's public include directory.
function(pagesift_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE pagesift_headers ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC pagesift_headers ${ARG_DEPS})
endfunction()

# pagesift_tests(NAME LIBS lib...)
#   One GoogleTest executable NAME_tests from every tests/*_test.cc in the calling folder.
#   Every test case runs in a process of its own, since the libraries keep process-wide state.
function(pagesift_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  if(NOT sources)
    return()
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_util.cc)
  add_executable(${name}_tests ${sources} ${helpers})
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  # g++ 12 at -O3 reports overlapping copies inside the std::string concatenations that tests
  # use everywhere, copies that cannot overlap (a known false positive of that compiler).
  target_compile_options(${name}_tests PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  target_compile_definitions(${name}_tests PRIVATE
    PAGESIFT_TESTDATA_DIR="${PAGESIFT_TESTDATA_DIR}"
    PAGESIFT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endfunction()
