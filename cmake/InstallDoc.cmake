# Run by `cmake --install` (and by CPack) for each document that names the
# sample files: installs the document with the source tree's sample folder
# replaced by the folder the samples are installed in, so that an installed
# document names installed paths. Set before including:
#   _corvane_doc_source   the document in the source tree
#   _corvane_doc_dest     its install folder (relative to the prefix, or absolute)
#   _corvane_doc_samples  the samples' install folder (likewise)
#   _corvane_doc_scenarios  the scenarios' install folder (likewise): samples
#                         named *-scenario.xml are installed there
#   _corvane_doc_work     a scratch folder of the build tree
#
# The prefix the user sees is CMAKE_INSTALL_PREFIX, except under CPack, which
# installs into a staging folder named by CMAKE_INSTALL_PREFIX and packages
# for CPACK_PACKAGING_INSTALL_PREFIX.
set(_prefix "${CMAKE_INSTALL_PREFIX}")
if(DEFINED CPACK_PACKAGING_INSTALL_PREFIX)
  set(_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
set(_samples "${_corvane_doc_samples}")
if(NOT IS_ABSOLUTE "${_samples}")
  set(_samples "${_prefix}/${_samples}")
endif()
set(_scenarios "${_corvane_doc_scenarios}")
if(NOT IS_ABSOLUTE "${_scenarios}")
  set(_scenarios "${_prefix}/${_scenarios}")
endif()
set(_dest "${_corvane_doc_dest}")
if(NOT IS_ABSOLUTE "${_dest}")
  set(_dest "${CMAKE_INSTALL_PREFIX}/${_dest}")
endif()
get_filename_component(_name "${_corvane_doc_source}" NAME)
file(READ "${_corvane_doc_source}" _text)
# A scenario first (with the relative form a run in build/demo uses), then
# every other sample.
string(REGEX REPLACE "(\\.\\./\\.\\./)?host/samples/([A-Za-z0-9_.-]*-scenario\\.xml)"
       "${_scenarios}/\\2" _text "${_text}")
string(REPLACE "../../host/samples/" "${_samples}/" _text "${_text}")
string(REPLACE "host/samples/" "${_samples}/" _text "${_text}")
string(REPLACE "build/default/bin/corvane-host" "corvane-host" _text "${_text}")
file(MAKE_DIRECTORY "${_corvane_doc_work}")
file(WRITE "${_corvane_doc_work}/${_name}" "${_text}")
file(INSTALL DESTINATION "${_dest}" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${_corvane_doc_work}/${_name}")
