# One helper declares every folder library, so all folders look the same.
#
#   brevant_library(<target> <folder under src/> [ROOMS <subfolders>] PUBLIC <libs> PRIVATE <libs>)
#
# Every .cpp directly in the folder belongs to the target, except program entry
# points (main.cpp, *_main.cpp), and so does every .cpp directly in one of its
# ROOMS: subfolders that group the folder's units by capability without being
# libraries of their own (their tests join the folder's test program). A folder
# with no sources yet is an INTERFACE library, so its dependents link it the
# same way before and after it fills.
include_guard(GLOBAL)

# Precompiled headers speed a clean build; a compiler cache shared by several
# build folders (one per work tree) hits only without them: -DBREVANT_PCH=OFF.
option(BREVANT_PCH "Precompile the common Qt and standard headers" ON)
set(BREVANT_PCH_HEADERS
  <QByteArray> <QString> <QStringList> <QList> <QHash> <QMap> <QVector>
  <algorithm> <cmath> <functional> <memory> <optional> <string> <vector>)

function(brevant_library name folder)
  cmake_parse_arguments(A "" "" "ROOMS;PUBLIC;PRIVATE" ${ARGN})
  set(src_globs ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  set(hdr_globs ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  foreach(room ${A_ROOMS})
    list(APPEND src_globs ${CMAKE_SOURCE_DIR}/src/${folder}/${room}/*.cpp)
    list(APPEND hdr_globs ${CMAKE_SOURCE_DIR}/src/${folder}/${room}/*.h)
  endforeach()
  set_property(GLOBAL PROPERTY BREVANT_ROOMS_${name} ${A_ROOMS})
  file(GLOB srcs CONFIGURE_DEPENDS ${src_globs})
  list(FILTER srcs EXCLUDE REGEX "(/main|_main)\\.cpp$")
  file(GLOB hdrs CONFIGURE_DEPENDS ${hdr_globs})
  if(srcs)
    add_library(${name} STATIC ${srcs} ${hdrs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
    if(BREVANT_PCH)
      target_precompile_headers(${name} PRIVATE ${BREVANT_PCH_HEADERS})
    endif()
    # A header that appears after a pull is globbed in at the next configure, but
    # moc would not look at it until its timestamp changes: make the headers
    # inputs of the moc step.
    set_property(TARGET ${name} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${hdrs})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_PUBLIC} ${A_PRIVATE})
  endif()
endfunction()

# Every executable of the tree (programs, tests, benches) is made by this one:
# in a sanitizer build it carries the sanitizers' default options.
function(brevant_executable name)
  add_executable(${name} ${ARGN})
  if(TARGET sanitizer_defaults)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:sanitizer_defaults>)
  endif()
endfunction()

function(brevant_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  brevant_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
