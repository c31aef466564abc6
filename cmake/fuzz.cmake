# Fuzz targets: a clang build with -DPAGESIFT_FUZZ=ON compiles every library with libFuzzer's
# coverage instrumentation and AddressSanitizer + UBSan, and builds one fuzzer per folder of
# fuzz/ (target "fuzz_targets" builds them all). Other builds skip fuzz/ entirely.
option(PAGESIFT_FUZZ "Build the libFuzzer targets of fuzz/ (clang only)" OFF)

if(PAGESIFT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PAGESIFT_FUZZ needs clang (configure with CC=clang-14 CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzz_targets)
endif()

# pagesift_fuzz_target(NAME LIBS lib...)
#   The fuzzer NAME_fuzzer (into ${CMAKE_BINARY_DIR}/fuzz-bin) from every *.cc of the calling
#   folder, linked with the fuzz helpers. Its seeds are the folder's seeds/, its dictionary
#   the folder's NAME.dict when there is one (scripts/run-fuzz.sh finds both there).
#   PAGESIFT_TESTDATA_DIR names the fixtures folder, as in the tests.
function(pagesift_fuzz_target name)
  if(NOT PAGESIFT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_executable(${name}_fuzzer ${sources})
  target_link_libraries(${name}_fuzzer PRIVATE pagesift_fuzz_util ${ARG_LIBS})
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${name}_fuzzer PRIVATE PAGESIFT_TESTDATA_DIR="${PAGESIFT_TESTDATA_DIR}")
  set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
  add_dependencies(fuzz_targets ${name}_fuzzer)
endfunction()
