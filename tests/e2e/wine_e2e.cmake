# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Windows: the serial layer on a real COM port. Under wine, COM1 is the link that
# a simulated device (the Linux ktrv2-sim, KTRV2_HOST_SIM) makes while the test
# runs; COM2 to COM8 lead to /dev/null (cmake/wine-run.sh.in).
add_executable(wine_com_tests wine_com_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/qt_main.cpp)
target_link_libraries(wine_com_tests PRIVATE ktrv2_serial ktrv2_testsupport GTest::gtest)
set(KTRV2_HOST_SIM "" CACHE FILEPATH "The Linux ktrv2-sim that serves COM1 to the Windows tests under wine")
if(CMAKE_CROSSCOMPILING_EMULATOR AND KTRV2_WINE_COM1 AND EXISTS "${KTRV2_HOST_SIM}")
  add_test(NAME wine_com_tests
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/with-simulator.sh ${KTRV2_HOST_SIM} ${KTRV2_WINE_COM1}
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:wine_com_tests>)
else()
  message(STATUS "wine_com_tests is built but not run: no wine or no KTRV2_HOST_SIM")
endif()

# A plain Win32 program (no Qt) for looking into how a port serves QSerialPort's
# calls: `wine-run.sh wine_comprobe.exe COM1 iocp|event`.
add_executable(wine_comprobe wine_comprobe.cpp)
