# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Precompiled headers. Most of a translation unit's compile time goes into the Qt,
# GoogleTest and standard headers, so each kind of target shares one header
# compiled once (REUSE_FROM):
#   core     the libraries and programs without widgets, the fuzz targets
#   widgets  the user-interface libraries and the benchmarks that show them
#   tests    the test programs (ktrv2_add_test) and their support library
# Each kind holds only headers of the Qt modules its targets link, so a core
# library still cannot include a widget header. A file that forgets to include a
# header listed here compiles all the same; clang-tidy (scripts/lint.sh) and a
# build with -DKTRV2_PCH=OFF read each file with only the includes it names.
# Included from the top-level CMakeLists.txt after the compile options are set:
# the sharing targets must be built with the same flags as their users.
# Off until the whole default build and its tests pass with it (tests/app/commandline_test.cpp
# does not compile through it yet).
option(KTRV2_PCH "Precompile the common Qt, GoogleTest and standard headers" OFF)

if(KTRV2_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # ccache caches compiles with a precompiled header only when it can see which
  # one was used; without sloppiness=pch_defines,time_macros it compiles them
  # uncached (correct, only slower).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fpch-preprocess)
  endif()
  execute_process(COMMAND ccache --get-config sloppiness OUTPUT_VARIABLE _ktrv2_sloppiness
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _ktrv2_sloppiness MATCHES "pch_defines" OR NOT _ktrv2_sloppiness MATCHES "time_macros")
    message(STATUS "ccache: without sloppiness=pch_defines,time_macros (CCACHE_SLOPPINESS) "
                   "compiles with a precompiled header are not cached")
  endif()
endif()

set(_ktrv2_pch_core
  <algorithm> <array> <cstdint> <cstring> <functional> <memory> <optional> <string>
  <string_view> <vector>
  <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QObject>
  <QString> <QStringList> <QTimer>
)
set(_ktrv2_pch_widgets ${_ktrv2_pch_core}
  <QApplication> <QKeyEvent> <QLineEdit> <QMessageBox> <QPainter> <QRadioButton> <QWidget>
)
set(_ktrv2_pch_tests ${_ktrv2_pch_widgets}
  <gtest/gtest.h> <QTest> <QTemporaryDir>
)
# Qt's test library puts each program's own folders on the command line, and a
# shared header is only valid where such macros agree. They serve QFINDTESTDATA
# alone, which no test uses.
set(_ktrv2_pch_tests_options -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

# ktrv2_pch(<core|widgets|tests> <target>...): the targets use the shared header of
# that kind. Targets this configuration does not make are passed over.
function(ktrv2_pch kind)
  if(NOT KTRV2_PCH)
    return()
  endif()
  foreach(target ${ARGN})
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE ${_ktrv2_pch_${kind}_options})
      target_precompile_headers(${target} REUSE_FROM ktrv2_pch_${kind})
    endif()
  endforeach()
endfunction()

# CMake needs a source of the target's own beside the header it compiles.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/pch.cpp CONTENT "")
# ktrv2_pch_skip(<folder> <file>...): these files of that source folder are
# compiled without the shared header.
function(ktrv2_pch_skip dir)
  if(KTRV2_TESTS OR NOT dir MATCHES "^tests")
    list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/${dir}/ OUTPUT_VARIABLE files)
    set_source_files_properties(${files} DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

function(_ktrv2_pch_donor kind)
  set(donor ktrv2_pch_${kind})
  add_library(${donor} OBJECT ${CMAKE_BINARY_DIR}/generated/pch.cpp)
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${donor} PRIVATE ${ARGN})
  target_compile_options(${donor} PRIVATE ${_ktrv2_pch_${kind}_options})
  target_precompile_headers(${donor} PRIVATE ${_ktrv2_pch_${kind}})
endfunction()

if(KTRV2_PCH)
  _ktrv2_pch_donor(core Qt6::Core)
  _ktrv2_pch_donor(widgets Qt6::Widgets)
  if(KTRV2_TESTS)
    _ktrv2_pch_donor(tests Qt6::Widgets Qt6::Test GTest::gtest)
  endif()
endif()
