# `cmake --install` rules, in four components:
#   module       CorvanePI.so in the module folder, the documents and a
#                commented sample corvane.conf (never /etc: the module's own
#                /etc/corvane.conf is the site's to write);
#   host         the site tools: corvane-host, the reference core, and
#                corvane-check, the acceptance check built on it, with their
#                manual pages, the live view's page, their documents and the
#                samples that work on any boards. Never an SDK: a site runs
#                them on the vendor's;
#   sdk_headers  the SDK interface headers, for developers;
#   simulator    the simulated libsdvr_sdk.so, beside the module, where the
#                module finds the SDK (its run path is its own folder), its
#                document and the scenarios of simulated boards.
# Folders come from cmake/InstallDirs.cmake. `cmake --install <build>
# --component module` installs the module alone.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Installs a gzip -9n copy of source (the best compression, no name or time
# stamp, as Debian wants manual pages and change logs) as destination/name.
function(corvane_install_gzipped source destination name component)
  set(_out ${CMAKE_BINARY_DIR}/packaging/${component}/${name})
  get_filename_component(_dir ${_out} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${_out} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${_out} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# Installs a document that names the sample files (host/samples/ in the
# source tree) with the installed samples and scenarios folders in their place
# (cmake/InstallDoc.cmake, run at install time, when the prefix is known).
function(corvane_install_doc source destination component)
  get_filename_component(_name ${source} NAME)
  install(CODE "
    set(_corvane_doc_source \"${source}\")
    set(_corvane_doc_dest \"${destination}\")
    set(_corvane_doc_samples \"${CORVANE_SAMPLES_DIR}\")
    set(_corvane_doc_scenarios \"${CORVANE_SCENARIOS_DIR}\")
    set(_corvane_doc_work \"${CMAKE_BINARY_DIR}/packaging/${component}/doc\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDoc.cmake\")
    " COMPONENT ${component})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# Shared objects are loaded, not run: no execute bits.
set(_corvane_shared_object_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS CorvanePI
    LIBRARY DESTINATION ${CORVANE_MODULE_DIR}
    PERMISSIONS ${_corvane_shared_object_permissions}
    COMPONENT module)
corvane_install_doc(${PROJECT_SOURCE_DIR}/docs/module-interface.md ${CORVANE_MODULE_DOC_DIR} module)
install(FILES
        ${PROJECT_SOURCE_DIR}/README.md
        ${PROJECT_SOURCE_DIR}/docs/xml-store.md
        ${PROJECT_SOURCE_DIR}/docs/packages.md
        ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CORVANE_MODULE_DOC_DIR}
    COMPONENT module)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvane.conf
    DESTINATION ${CORVANE_MODULE_DOC_DIR}/examples
    COMPONENT module)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/include/
    DESTINATION ${CORVANE_SDK_INCLUDE_DIR}
    COMPONENT sdk_headers
    FILES_MATCHING PATTERN "*.h")

install(TARGETS sdvr_sdk
    LIBRARY DESTINATION ${CORVANE_MODULE_DIR}
    PERMISSIONS ${_corvane_shared_object_permissions}
    COMPONENT simulator)
install(FILES
        ${PROJECT_SOURCE_DIR}/docs/sdk-simulator.md
        ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CORVANE_SIMULATOR_DOC_DIR}
    COMPONENT simulator)
# The scenarios of simulated boards (SDVR_SIM_CONFIG), the demo's among them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/samples/
    DESTINATION ${CORVANE_SCENARIOS_DIR}
    COMPONENT simulator
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    FILES_MATCHING PATTERN "${CORVANE_SCENARIO_PATTERN}")

install(TARGETS corvane-host corvane-check
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT host)
corvane_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/corvane-host.1
    ${CMAKE_INSTALL_MANDIR}/man1 corvane-host.1.gz host)
corvane_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/corvane-check.1
    ${CMAKE_INSTALL_MANDIR}/man1 corvane-check.1.gz host)
corvane_install_doc(${PROJECT_SOURCE_DIR}/docs/reference-core.md ${CORVANE_HOST_DOC_DIR} host)
corvane_install_doc(${PROJECT_SOURCE_DIR}/docs/acceptance.md ${CORVANE_HOST_DOC_DIR} host)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CORVANE_HOST_DOC_DIR}
    COMPONENT host)
# The live view's page (corvane-host --http finds it beside the program, in
# ../share/corvane/www).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/web/www/
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/corvane/www
    COMPONENT host
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The reference core's samples that work on any boards: the demo's command
# script, commands and deltas (the script names its files relative to its
# folder).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/samples/
    DESTINATION ${CORVANE_SAMPLES_DIR}
    COMPONENT host
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    PATTERN "${CORVANE_SCENARIO_PATTERN}" EXCLUDE)
