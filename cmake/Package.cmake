# Debian packages, made by CPack from the install components
# (cmake/Install.cmake); `make package` at the top of the tree builds them
# into build/default/:
#   corvane-module     the module component: what a DVR appliance installs.
#                      Never the simulated SDK: on a real system the board
#                      vendor's libsdvr_sdk.so serves the module.
#   corvane-simulator  the sdk_headers, simulator and host components: the
#                      simulated boards and the reference core, for
#                      developers and integrators.
# Run-time dependencies come from dpkg-shlibdeps (the TinyXML runtime, the C++
# runtime, and whatever else the binaries link), never from a hand-kept list.
set(CORVANE_PACKAGE_CONTACT "Corvane developers <packages@corvane.example>" CACHE STRING
    "Maintainer of the Debian packages: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL module sdk_headers simulator host)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_MODULE_PACKAGE_NAME ${CORVANE_MODULE_PACKAGE})
# Each description's first line is the package's synopsis.
set(CPACK_DEBIAN_MODULE_DESCRIPTION
"device module for Corvane capture and compression boards
CorvanePI.so is the device module a DVR core loads to drive Corvane
capture and compression boards through the boards' SDK. It describes every
camera, microphone, encoder channel, alarm input and output and spot
monitor to the core, applies the core's configuration, delivers every
encoded frame and reports alarms and faults.
.
The board vendor's SDK (libsdvr_sdk.so) is not included. A commented sample
configuration is installed under /usr/share/doc/${CORVANE_MODULE_PACKAGE}/examples.")

set(CPACK_DEBIAN_DEVKIT_PACKAGE_NAME ${CORVANE_SIMULATOR_PACKAGE})
set(CPACK_DEBIAN_DEVKIT_PACKAGE_RECOMMENDS "${CORVANE_MODULE_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVKIT_DESCRIPTION
"simulated Corvane boards SDK and reference DVR core
A stand-in for the board vendor's SDK with virtual boards, fault injection
and a call journal (libsdvr_sdk.so, installed beside the device module),
its interface headers, and corvane-host, a reference core that loads the
device module, drives it as a DVR core does and checks every record it
sends back.")

# A native package's change log, in each package's document folder.
set(CORVANE_SOURCE_PACKAGE corvane)
string(TIMESTAMP CORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
corvane_install_gzipped(${CMAKE_BINARY_DIR}/packaging/changelog
    ${CORVANE_MODULE_DOC_DIR} changelog.gz module)
corvane_install_gzipped(${CMAKE_BINARY_DIR}/packaging/changelog
    ${CORVANE_SIMULATOR_DOC_DIR} changelog.gz simulator)

# `package_source`: the tree without builds and version control.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/scratch/" "/corvane-out/")

include(CPack)

cpack_add_component(module
    DISPLAY_NAME "Device module"
    DESCRIPTION "CorvanePI.so, its documents and a sample configuration")
cpack_add_component_group(devkit
    DISPLAY_NAME "Simulator and reference core"
    DESCRIPTION "The simulated SDK, its headers and corvane-host")
cpack_add_component(sdk_headers GROUP devkit DISPLAY_NAME "SDK interface headers")
cpack_add_component(simulator GROUP devkit DISPLAY_NAME "Simulated SDK")
cpack_add_component(host GROUP devkit DISPLAY_NAME "Reference core")
