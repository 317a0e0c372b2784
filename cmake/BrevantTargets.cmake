# One helper declares every folder library, so all folders look the same.
#
#   brevant_library(<target> <folder under src/> [ROOMS <subfolders>] [UNITS <names>]
#                   [WITHOUT_WIDGETS] PUBLIC <libs> PRIVATE <libs>)
#
# Every .cpp directly in the folder belongs to the target, except program entry
# points (main.cpp, *_main.cpp), and so does every .cpp directly in one of its
# ROOMS: subfolders that group the folder's units by capability without being
# libraries of their own (their tests join the folder's test program). A folder
# with no sources yet is an INTERFACE library, so its dependents link it the
# same way before and after it fills.
#
# UNITS carves a library out of a folder: it takes only the units named (base
# names, wildcards allowed: "*Logic"), looked for in the folder and its ROOMS,
# and the folder's own library, declared after it, leaves them out. So a unit
# keeps its place beside the form that uses it while living in a lower library.
#
# WITHOUT_WIDGETS: the library may not use Qt Widgets nor any library of ours
# that does, and the build keeps it so (brevant_without_widgets below).
include_guard(GLOBAL)

# Precompiled headers speed a clean build; a compiler cache shared by several
# build folders (one per work tree) hits only without them: -DBREVANT_PCH=OFF.
option(BREVANT_PCH "Precompile the common Qt and standard headers" ON)
set(BREVANT_PCH_HEADERS
  <QByteArray> <QString> <QStringList> <QList> <QHash> <QMap> <QVector>
  <algorithm> <cmath> <functional> <memory> <optional> <string> <vector>)

function(brevant_library name folder)
  cmake_parse_arguments(A "WITHOUT_WIDGETS" "" "ROOMS;UNITS;PUBLIC;PRIVATE" ${ARGN})
  set(places ${CMAKE_SOURCE_DIR}/src/${folder})
  foreach(room ${A_ROOMS})
    list(APPEND places ${CMAKE_SOURCE_DIR}/src/${folder}/${room})
  endforeach()
  set(patterns "*")
  if(A_UNITS)
    set(patterns ${A_UNITS})
  endif()
  set(src_globs)
  set(hdr_globs)
  foreach(place ${places})
    foreach(pattern ${patterns})
      list(APPEND src_globs ${place}/${pattern}.cpp)
      list(APPEND hdr_globs ${place}/${pattern}.h)
    endforeach()
  endforeach()
  set_property(GLOBAL PROPERTY BREVANT_ROOMS_${name} ${A_ROOMS})
  file(GLOB srcs CONFIGURE_DEPENDS ${src_globs})
  list(FILTER srcs EXCLUDE REGEX "(/main|_main)\\.cpp$")
  file(GLOB hdrs CONFIGURE_DEPENDS ${hdr_globs})
  string(MAKE_C_IDENTIFIER "${folder}" folder_id)
  if(A_UNITS)
    set_property(GLOBAL APPEND PROPERTY BREVANT_CARVED_${folder_id} ${srcs} ${hdrs})
  else()
    get_property(carved GLOBAL PROPERTY BREVANT_CARVED_${folder_id})
    if(carved)
      list(REMOVE_ITEM srcs ${carved})
      list(REMOVE_ITEM hdrs ${carved})
    endif()
  endif()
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
  if(A_WITHOUT_WIDGETS)
    brevant_without_widgets(${name})
  endif()
endfunction()

# Keeps a library free of widgets by the build, three ways:
# - at configure time, no library it links (directly or through others) may be
#   Qt Widgets or a library of ours that links it;
# - a widget header fails to compile in it: cmake/without-widgets/ stands
#   before Qt's own folders, and its QtWidgets/qtwidgetsglobal.h, which every
#   Qt Widgets header includes, stops the build with a message;
# - a program links the whole library with its own dependencies alone
#   (check_<name>_links), so a call into a widget library of ours, even
#   through a header that compiles here, leaves an undefined symbol.
set(BREVANT_WIDGET_LIBRARIES Qt6::Widgets Qt6::WebEngineWidgets Qt6::OpenGLWidgets Qt6::PrintSupport
    kernel_widgets platform_dialogs platform_widgets)

function(brevant_widget_free_check name target seen_var)
  if(NOT TARGET ${target})
    return()
  endif()
  set(seen ${${seen_var}})
  if(target IN_LIST seen)
    return()
  endif()
  list(APPEND seen ${target})
  set(${seen_var} ${seen} PARENT_SCOPE)
  if(target IN_LIST BREVANT_WIDGET_LIBRARIES)
    message(FATAL_ERROR "${name} is a library without widgets, but it links ${target}")
  endif()
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND links ${own})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  foreach(l ${links})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
    brevant_widget_free_check(${name} ${l} seen)
  endforeach()
  set(${seen_var} ${seen} PARENT_SCOPE)
endfunction()

function(brevant_without_widgets name)
  set(seen)
  brevant_widget_free_check(${name} ${name} seen)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_include_directories(${name} BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/cmake/without-widgets)
  brevant_executable(check_${name}_links ${CMAKE_SOURCE_DIR}/cmake/without-widgets/LinkCheck.cpp)
  target_link_libraries(check_${name}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  set_target_properties(check_${name}_links PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/checks)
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
