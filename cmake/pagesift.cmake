# Libraries, tests and programs of the suite.
#
# A library's target is named after its folder: lib/NAME gives NAME, any other FOLDER/NAME
# gives FOLDER_NAME (vidodeza/parse: vidodeza_parse). Its public headers lie in the folder's
# include/ and are all its users see; the headers beside its sources are its own.

# The target name of the library in the calling folder.
function(pagesift_folder_target out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^lib/" "" rel "${rel}")
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# pagesift_library([DEPS lib...])
#   A static library from every *.cc/*.c file in the calling folder (tests excluded).
function(pagesift_library)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  pagesift_folder_target(name)
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE pagesift_headers ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC pagesift_headers ${ARG_DEPS})
endfunction()

# pagesift_use_internals(TARGET FOLDER...)
#   Lets TARGET (a fuzz target or benchmark that exercises a library's inner parts) include
#   the private headers of the libraries in FOLDER..., paths from the source root.
function(pagesift_use_internals target)
  foreach(folder IN LISTS ARGN)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/${folder})
  endforeach()
endfunction()

# pagesift_tests([NAME name] LIBS lib...)
#   One GoogleTest executable NAME_tests (NAME: the folder's target) from every
#   tests/*_test.cc in the calling folder; it sees the library's private headers and its
#   own helpers in tests/. Every test case runs in a process of its own, since the libraries
#   keep process-wide state. Nothing without PAGESIFT_TESTS.
function(pagesift_tests)
  if(NOT PAGESIFT_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "LIBS" ${ARGN})
  if(ARG_NAME)
    set(name ${ARG_NAME})
  else()
    pagesift_folder_target(name)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  if(NOT sources)
    return()
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_util.cc)
  add_executable(${name}_tests ${sources} ${helpers})
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                             ${CMAKE_CURRENT_SOURCE_DIR}/tests)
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

# The programs of the suite: global property PAGESIFT_PROGRAMS names each one's file in
# ${CMAKE_BINARY_DIR}/bin and in the installation's bin/. The man page check and the install
# test take the list.
define_property(GLOBAL PROPERTY PAGESIFT_PROGRAMS
  BRIEF_DOCS "the file names of the installed programs"
  FULL_DOCS "Set by pagesift_program and pagesift_script.")

# pagesift_program(NAME [OUTPUT name] SOURCES file... LIBS lib...)
#   A program of the suite, built into ${CMAKE_BINARY_DIR}/bin under OUTPUT (default NAME)
#   and installed into the installation's bin/.
function(pagesift_program name)
  cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(output ${name})
  if(ARG_OUTPUT)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT})
    set(output ${ARG_OUTPUT})
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY PAGESIFT_PROGRAMS ${output})
endfunction()

# pagesift_script(NAME SOURCE file)
#   A program of the suite written as a shell script: copied to ${CMAKE_BINARY_DIR}/bin/NAME
#   (executable) whenever it changes, and installed into bin/ like the compiled programs, so
#   in the build tree and in an installation it finds the other programs beside itself.
function(pagesift_script name)
  cmake_parse_arguments(ARG "" "SOURCE" "" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/bin/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE} ${out}
    COMMAND chmod 0755 ${out}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
  install(PROGRAMS ${out} DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY PAGESIFT_PROGRAMS ${name})
endfunction()
