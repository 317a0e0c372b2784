# Version information of a program: the twelve fields of the version record are
# compiled into an ELF note section (".note.brevant.version") of the executable,
# so the program reads its own and another program (the updater, the update
# check) reads them from the file. platform/VersionInfo reads the note.
include_guard(GLOBAL)

set(BREVANT_COMPANY_NAME    "" CACHE STRING "CompanyName of the version record")
set(BREVANT_PACKAGE_URL     "" CACHE STRING "Location of the update package (InternalName of the version record)")
set(BREVANT_COPYRIGHT       "" CACHE STRING "LegalCopyright of the version record")

function(brevant_embed_version target)
  set(out ${CMAKE_BINARY_DIR}/generated/${target}_version_note.cpp)
  set(BV_COMMENTS          "")
  set(BV_COMPANY           "${BREVANT_COMPANY_NAME}")
  set(BV_DESCRIPTION       "${target}")
  set(BV_FILEVERSION       "${PROJECT_VERSION}.0")
  set(BV_INTERNAL          "${BREVANT_PACKAGE_URL}")
  set(BV_COPYRIGHT         "${BREVANT_COPYRIGHT}")
  set(BV_ORIGINAL          "${target}")
  set(BV_PRODUCT           "brevant")
  set(BV_PRODUCTVERSION    "${PROJECT_VERSION}.0")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version_note.cpp.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
