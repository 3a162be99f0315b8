# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Read by cpack for each generator of the Windows build (cmake/windows.cmake).
if(CPACK_GENERATOR STREQUAL "NSIS")
  # build/windows/ktrv2-setup-<version>-win64-setup.exe, next to the zip; the files
  # go straight into the installation folder.
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
