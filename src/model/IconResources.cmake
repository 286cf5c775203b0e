# Compiles the line icons named in icons.txt, and the icon set's licence, into quirefold_model
# as the resources ":/icons/<name>.svg" and ":/licenses/lucide.txt". The icon set is installed
# by npm (third_party/icons); no icon file is kept in the repository.
set(QUIREFOLD_ICON_SET_DIR "${PROJECT_SOURCE_DIR}/third_party/icons/node_modules/lucide-static"
    CACHE PATH "Installed lucide-static package")
if(NOT EXISTS "${QUIREFOLD_ICON_SET_DIR}/LICENSE")
  message(FATAL_ERROR "Icon set not found in ${QUIREFOLD_ICON_SET_DIR}. "
    "Run `npm ci` in ${PROJECT_SOURCE_DIR}/third_party/icons (scripts/setup.sh does this).")
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/icons.txt")
file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/icons.txt" icon_lines)
set(icon_resource_files)
foreach(line IN LISTS icon_lines)
  string(STRIP "${line}" name)
  if(name STREQUAL "" OR name MATCHES "^#")
    continue()
  endif()
  set(file "${QUIREFOLD_ICON_SET_DIR}/icons/${name}.svg")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "icons.txt names \"${name}\", which the icon set has no file for: ${file}")
  endif()
  set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "icons/${name}.svg")
  list(APPEND icon_resource_files "${file}")
endforeach()
set_source_files_properties("${QUIREFOLD_ICON_SET_DIR}/LICENSE" PROPERTIES QT_RESOURCE_ALIAS "licenses/lucide.txt")

# The target form links the resource objects into every user of the static library, so no
# Q_INIT_RESOURCE is needed.
qt_add_resources(quirefold_model quirefold_icons
  PREFIX "/"
  FILES ${icon_resource_files} "${QUIREFOLD_ICON_SET_DIR}/LICENSE")
