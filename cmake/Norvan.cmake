# norvan_add_test(NAME name SOURCES ... LIBS ... [LABELS label] [STRESS case ...])
# One GoogleTest binary; every case becomes a CTest test with the label. The
# cases named under STRESS (GoogleTest filter patterns such as Suite.Case or
# Suite.*) are labelled "stress" instead: the thread-sanitizer stage runs
# those.
function(norvan_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;STRESS" ${ARGN})
  if(NOT NORVAN_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Discovery passes the properties on as separate words, so each case can
  # carry one label only.
  list(LENGTH T_LABELS n)
  if(n GREATER 1)
    message(FATAL_ERROR "${T_NAME}: one label per test binary, got ${T_LABELS}")
  endif()
  # The thread-sanitizer stage builds only the binaries that carry stress cases.
  if(T_STRESS OR T_LABELS STREQUAL "stress")
    set_property(GLOBAL APPEND PROPERTY NORVAN_STRESS_TARGETS ${T_NAME})
  endif()
  if(T_STRESS)
    list(JOIN T_STRESS ":" stress_filter)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${stress_filter}"
      PROPERTIES LABELS "${T_LABELS}")
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_FILTER "${stress_filter}"
      PROPERTIES LABELS stress)
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# norvan_add_bench(NAME name SOURCES ... LIBS ...)
function(norvan_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT NORVAN_BUILD_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# Nettle's MD5 derives the class IDs. It comes from the static archive so the
# shipped module needs no libnettle.so where it is installed.
pkg_check_modules(NETTLE REQUIRED nettle)
find_library(NETTLE_STATIC_LIBRARY NAMES libnettle.a HINTS ${NETTLE_LIBRARY_DIRS} REQUIRED)
add_library(norvan_nettle STATIC IMPORTED GLOBAL)
set_target_properties(norvan_nettle PROPERTIES
  IMPORTED_LOCATION ${NETTLE_STATIC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES "${NETTLE_INCLUDE_DIRS}")

# {fmt} header-only: the plug-in must not depend on a shared library that
# itself pulls in libstdc++.
find_package(fmt REQUIRED)
add_library(norvan_fmt INTERFACE)
target_link_libraries(norvan_fmt INTERFACE fmt::fmt-header-only)

# Adds every direct subdirectory that has its own CMakeLists.txt, so each
# subsystem owns its build file and aggregating directories need no edits.
function(norvan_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Fails the configure when a target links a bare library name: every
# dependency comes through an imported target (pkg-config or find_package),
# so a missing package shows at configure time with its name, not as a
# linker error, and static or shared is chosen in one place. A name with
# "::" is always a target (CMake refuses it otherwise), even when it was
# imported in a directory out of sight from here.
function(norvan_check_link_items)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(bad "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      set(items "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(items ${t} LINK_LIBRARIES)
      endif()
      get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
      foreach(item IN LISTS items iface)
        if(item MATCHES "NOTFOUND$" OR item MATCHES "^\\$<" OR item MATCHES "::" OR item MATCHES "^-"
           OR IS_ABSOLUTE "${item}" OR TARGET "${item}" OR item STREQUAL "${CMAKE_DL_LIBS}" OR item STREQUAL "")
          continue()
        endif()
        list(APPEND bad "${t}: ${item}")
      endforeach()
    endforeach()
  endwhile()
  if(bad)
    list(JOIN bad "\n  " text)
    message(FATAL_ERROR "bare library names; link an imported target (pkg-config or find_package) instead:\n  ${text}")
  endif()
endfunction()

# norvan_embed(TARGET t SYMBOL s FILE f): links the bytes of f into t, read
# through the hidden symbols s_begin and s_end (extern "C" const char[]), so
# nothing is read from disk at run time. Editing f rebuilds the object.
function(norvan_embed)
  cmake_parse_arguments(E "" "TARGET;SYMBOL;FILE" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${E_SYMBOL}.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT [=[
// Generated by norvan_embed from @E_FILE@.
__asm__(".section .rodata.@E_SYMBOL@,\"a\"\n"
        ".balign 16\n"
        ".globl @E_SYMBOL@_begin\n.hidden @E_SYMBOL@_begin\n@E_SYMBOL@_begin:\n"
        ".incbin \"@E_FILE@\"\n"
        ".globl @E_SYMBOL@_end\n.hidden @E_SYMBOL@_end\n@E_SYMBOL@_end:\n"
        ".byte 0\n"
        ".previous\n");
]=] @ONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${E_FILE})
  target_sources(${E_TARGET} PRIVATE ${out})
endfunction()
