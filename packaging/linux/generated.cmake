# The Debian package's files that state the settings' ranges and defaults: filled at build
# time by fill_template from the settings table (settings/settings.h), so they cannot drift
# from what the program does. Included from cmake/packaging.cmake; writes into staging_dir.
add_executable(fill_template ${CMAKE_CURRENT_LIST_DIR}/fill_template.cpp)
target_link_libraries(fill_template PRIVATE tunnix_core)

set(TUNNIX_MODULE_XML ${staging_dir}/tunnix.xml)
add_custom_command(OUTPUT ${TUNNIX_MODULE_XML}
  COMMAND fill_template ${CMAKE_CURRENT_LIST_DIR}/tunnix.xml.in ${TUNNIX_MODULE_XML}
  DEPENDS fill_template ${CMAKE_CURRENT_LIST_DIR}/tunnix.xml.in
  COMMENT "The module's settings file for XScreenSaver")
add_custom_command(OUTPUT ${staging_dir}/tunnix.1
  COMMAND fill_template ${CMAKE_CURRENT_LIST_DIR}/tunnix.1.in ${staging_dir}/tunnix.1
          TUNNIX_RELEASE_DATE=${TUNNIX_RELEASE_DATE} TUNNIX_VERSION_TEXT=${TUNNIX_VERSION_TEXT}
  DEPENDS fill_template ${CMAKE_CURRENT_LIST_DIR}/tunnix.1.in
  COMMENT "The manual page")
add_custom_target(module_settings_file DEPENDS ${TUNNIX_MODULE_XML})
