# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows build: cross-built with mingw-w64 on Linux and tested under wine, or
# built on Windows itself. Included once from the top-level CMakeLists.txt; does
# nothing elsewhere.
if(NOT WIN32)
  return()
endif()

# Each program carries its icon and version block as resources (windres).
enable_language(RC)

# Where the DLLs that the programs load come from.
get_target_property(_ktrv2_qtcore Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(KTRV2_QT_BIN "${_ktrv2_qtcore}" DIRECTORY)
get_target_property(KTRV2_QT_WINDOWS_PLUGIN Qt6::QWindowsIntegrationPlugin IMPORTED_LOCATION_RELEASE)
set(KTRV2_RUNTIME_DLLS "")
if(MINGW)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE _ktrv2_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_ktrv2_dll}" OR NOT EXISTS "${_ktrv2_dll}")
      message(FATAL_ERROR "The compiler's runtime library ${dll} was not found")
    endif()
    list(APPEND KTRV2_RUNTIME_DLLS "${_ktrv2_dll}")
  endforeach()
  # One static runtime would spare the DLLs, but Qt's own DLLs share these.
endif()

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # Tests and test discovery run through wine in a prefix of the build's own,
  # with every COM port mapped before anything runs (see wine-run.sh.in).
  find_program(KTRV2_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_program(KTRV2_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine
               NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(KTRV2_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  # COM1 is the link that a test's simulated device makes; the others lead
  # nowhere harmful.
  set(KTRV2_WINE_COM1 "${CMAKE_BINARY_DIR}/com1")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()

# Targets are made after this file is read; their Windows properties, install
# rules and the ZIP package are set up once the top-level file is done.
function(ktrv2_windows_finish)
  set_target_properties(ktrv2-setup PROPERTIES WIN32_EXECUTABLE ON)
  set(programs ktrv2-setup)
  if(TARGET ktrv2)
    list(APPEND programs ktrv2)
  endif()
  if(TARGET ktrv2-station)
    set_target_properties(ktrv2-station PROPERTIES WIN32_EXECUTABLE ON)
    list(APPEND programs ktrv2-station)
    ktrv2_windows_resources(ktrv2-station "KT-RV2 production line")
  endif()
  ktrv2_windows_resources(ktrv2-setup "KT-RV2 Setup")
  if(TARGET ktrv2)
    ktrv2_windows_resources(ktrv2 "KT-RV2 command-line program")
  endif()
  install(TARGETS ${programs} RUNTIME DESTINATION .)
  foreach(module Core Gui Widgets SerialPort)
    install(FILES "${KTRV2_QT_BIN}/Qt6${module}.dll" DESTINATION .)
  endforeach()
  if(CMAKE_STRIP)
    # The compiler's DLLs come with their debugging symbols (libstdc++: 23 MB).
    # Stripped once, in the build: strip stamps a PE file with the time it ran, so
    # stripping at install time would give the zip and the installer different bytes.
    set(stripped "")
    foreach(dll ${KTRV2_RUNTIME_DLLS})
      get_filename_component(name "${dll}" NAME)
      set(out "${CMAKE_BINARY_DIR}/runtime/${name}")
      add_custom_command(OUTPUT "${out}"
        COMMAND "${CMAKE_STRIP}" --strip-unneeded -o "${out}" "${dll}"
        DEPENDS "${dll}" VERBATIM)
      list(APPEND stripped "${out}")
    endforeach()
    add_custom_target(ktrv2_runtime_dlls ALL DEPENDS ${stripped})
    install(FILES ${stripped} DESTINATION .)
  else()
    install(FILES ${KTRV2_RUNTIME_DLLS} DESTINATION .)
  endif()
  install(FILES "${KTRV2_QT_WINDOWS_PLUGIN}" DESTINATION platforms)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/windows-README.txt DESTINATION . RENAME README.txt
         )
  # The program's licence, and what the DLLs beside it are and under which terms
  # (their licences ask that their texts travel with them).
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/THIRD-PARTY-NOTICES.txt DESTINATION .)

  # The zip (cpack -G ZIP) and the installer (cpack -G NSIS, with makensis) carry
  # the same files; packaging/windows/cpack-options.cmake names the installer and
  # leaves out the zip's top folder.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME ktrv2-setup)
  set(CPACK_PACKAGE_VENDOR "KT-RV2 setup program team")
  set(CPACK_PACKAGE_FILE_NAME "ktrv2-setup-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_SOURCE_DIR}/packaging/windows/cpack-options.cmake")
  # The installer script is packaging/windows/NSIS.template.in, found before CMake's own.
  set(CMAKE_MODULE_PATH "${CMAKE_SOURCE_DIR}/packaging/windows" ${CMAKE_MODULE_PATH})
  set(CPACK_KTRV2_ICON "${KTRV2_ICON}")
  # The installer's licence page shows the program's licence.
  set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
  set(CPACK_KTRV2_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  include(CPack)
endfunction()

# The icon and the version block of a program (packaging/windows/program.rc.in).
set(KTRV2_ICON "${CMAKE_SOURCE_DIR}/packaging/icons/org.ktrv2.setup.ico")
function(ktrv2_windows_resources target description)
  set(KTRV2_RC_ICON "${KTRV2_ICON}")
  set(KTRV2_RC_NAME "${target}")
  set(KTRV2_RC_DESCRIPTION "${description}")
  set(KTRV2_RC_PRODUCT "KT-RV2 Setup")
  set(KTRV2_RC_COMPANY "KT-RV2 setup program team")
  set(rc "${CMAKE_BINARY_DIR}/resources/${target}.rc")
  configure_file("${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  # windres does not see the icon as a dependency of the resource script.
  set_source_files_properties("${rc}" TARGET_DIRECTORY ${target} PROPERTIES
                              OBJECT_DEPENDS "${KTRV2_ICON}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ktrv2_windows_finish)
