# Debian packages, made by CPack from the install components
# (cmake/Install.cmake); `make package` at the top of the tree builds them
# into build/default/:
#   corvane-module     the module component: what a DVR appliance installs.
#   corvane-host       the host component: corvane-host and corvane-check,
#                      what a site engineer installs beside the module to
#                      check it on the site's boards. Depends on the module.
#   corvane-simulator  the sdk_headers and simulator components: the
#                      simulated boards, for developers and integrators, and
#                      nothing else. Recommends corvane-host.
# Only corvane-simulator holds an SDK: on a real system the board vendor's
# libsdvr_sdk.so serves the module, and installing the module or the site
# tools must never put another library in its place.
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
set(CPACK_COMPONENTS_ALL module host sdk_headers simulator)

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

set(CPACK_DEBIAN_HOST_PACKAGE_NAME ${CORVANE_HOST_PACKAGE})
# dpkg-shlibdeps adds the libraries the programs link; the module they load
# is named here.
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "${CORVANE_MODULE_PACKAGE} (= ${PROJECT_VERSION})")
# Up to this version corvane-simulator held the site tools and their files.
set(CPACK_DEBIAN_HOST_PACKAGE_REPLACES "${CORVANE_SIMULATOR_PACKAGE} (<= 26.0.6.0)")
set(CPACK_DEBIAN_HOST_DESCRIPTION
"reference DVR core and acceptance check for the Corvane device module
corvane-host is a reference core that loads the device module, drives it as
a DVR core does, checks every record it sends back, records every channel
and serves a live view of the cameras in a browser. corvane-check is the
acceptance check a site engineer runs on a site: it runs the installed
module on the boards at hand and reports, board by board and channel by
channel, what works.
.
No board SDK is included: the programs run the module on the SDK the site
has (the board vendor's libsdvr_sdk.so). For simulated boards, install
${CORVANE_SIMULATOR_PACKAGE}.")

set(CPACK_DEBIAN_SIMULATOR_KIT_PACKAGE_NAME ${CORVANE_SIMULATOR_PACKAGE})
set(CPACK_DEBIAN_SIMULATOR_KIT_PACKAGE_RECOMMENDS "${CORVANE_HOST_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SIMULATOR_KIT_DESCRIPTION
"simulated Corvane boards SDK, for development without boards
A stand-in for the board vendor's SDK with virtual boards, fault injection
and a call journal (libsdvr_sdk.so, installed beside the device module, in
/usr/lib/corvane), its interface headers and scenarios of simulated boards.
.
Not for a site with boards: its library takes the place of the vendor's
SDK in the module folder.")

# A native package's change log, in each package's document folder.
set(CORVANE_SOURCE_PACKAGE corvane)
string(TIMESTAMP CORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
corvane_install_gzipped(${CMAKE_BINARY_DIR}/packaging/changelog
    ${CORVANE_MODULE_DOC_DIR} changelog.gz module)
corvane_install_gzipped(${CMAKE_BINARY_DIR}/packaging/changelog
    ${CORVANE_HOST_DOC_DIR} changelog.gz host)
corvane_install_gzipped(${CMAKE_BINARY_DIR}/packaging/changelog
    ${CORVANE_SIMULATOR_DOC_DIR} changelog.gz simulator)

# `package_source`: the tree without builds and version control.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/scratch/" "/corvane-out/")

include(CPack)

cpack_add_component(module
    DISPLAY_NAME "Device module"
    DESCRIPTION "CorvanePI.so, its documents and a sample configuration")
cpack_add_component(host
    DISPLAY_NAME "Reference core and acceptance check"
    DESCRIPTION "corvane-host and corvane-check, their documents and samples")
cpack_add_component_group(simulator_kit
    DISPLAY_NAME "Simulated SDK"
    DESCRIPTION "The simulated SDK, its headers and scenarios")
cpack_add_component(sdk_headers GROUP simulator_kit DISPLAY_NAME "SDK interface headers")
cpack_add_component(simulator GROUP simulator_kit DISPLAY_NAME "Simulated SDK")
