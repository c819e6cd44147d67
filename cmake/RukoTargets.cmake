# Helpers that keep the per-folder libraries, tests, tools and benchmarks uniform.

set(RUKO_LIBRARIES "" CACHE INTERNAL "")

function(ruko_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # g++ 12 at -O3 reports overlapping copies inside the standard library's own string
  # concatenation that cannot happen; keep that one warning from failing optimised builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()

# ruko_library(name folder...): a static library of every source in the folders (not
# recursive). A folder without sources yet gets no library.
function(ruko_library name)
  set(sources "")
  foreach(folder IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(target ruko_${name})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${RUKO_LIBRARIES} ZLIB::ZLIB Threads::Threads)
  ruko_project_warnings(${target})
  set(RUKO_LIBRARIES ${RUKO_LIBRARIES} ${target} CACHE INTERNAL "")
endfunction()

# Links every engine library; static libraries may refer to each other both ways, so the
# list is given twice to the linker.
function(ruko_link_engine target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE
    -Wl,--start-group ${RUKO_LIBRARIES} -Wl,--end-group ZLIB::ZLIB Threads::Threads)
  add_dependencies(${target} ${RUKO_LIBRARIES})
endfunction()
