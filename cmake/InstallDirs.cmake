# Where `cmake --install` and the packages put things. Relative folders are
# under the install prefix (/usr for the packages). Included before the
# targets are made: the reference core is built knowing where an installed
# module lives.
include(GNUInstallDirs)

set(CORVANE_MODULE_DIR "lib/corvane" CACHE PATH
    "Folder for CorvanePI.so (and the board SDK beside it); relative to the install prefix unless absolute")
# Each package keeps its documents in a folder named after it.
set(CORVANE_MODULE_PACKAGE corvane-module)
set(CORVANE_HOST_PACKAGE corvane-host)
set(CORVANE_SIMULATOR_PACKAGE corvane-simulator)
set(CORVANE_MODULE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVANE_MODULE_PACKAGE})
set(CORVANE_HOST_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVANE_HOST_PACKAGE})
set(CORVANE_SIMULATOR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVANE_SIMULATOR_PACKAGE})
# The samples of host/samples/ go two ways: the scenarios (*-scenario.xml)
# describe simulated boards and go with the simulator; the command script,
# commands and deltas work on any boards and go with the reference core.
set(CORVANE_SCENARIO_PATTERN "*-scenario.xml")
set(CORVANE_SAMPLES_DIR ${CORVANE_HOST_DOC_DIR}/examples)
set(CORVANE_SCENARIOS_DIR ${CORVANE_SIMULATOR_DOC_DIR}/examples)
# The SDK interface headers go into a folder of their own, so that they never
# stand in for the vendor's headers in the system's include path.
set(CORVANE_SDK_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/corvane)

# The module folder as the installed corvane-host finds it: relative to its
# own folder when both sit under the prefix (the install stays relocatable,
# e.g. unpacked into a scratch root), else the absolute folder.
if(IS_ABSOLUTE "${CORVANE_MODULE_DIR}")
  set(CORVANE_MODULE_DIR_FROM_BINDIR "${CORVANE_MODULE_DIR}")
elseif(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(CORVANE_MODULE_DIR_FROM_BINDIR "${CMAKE_INSTALL_PREFIX}/${CORVANE_MODULE_DIR}")
else()
  file(RELATIVE_PATH CORVANE_MODULE_DIR_FROM_BINDIR
       "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CORVANE_MODULE_DIR}")
endif()
