// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The two fonts of the window. The layout was drawn for "MS Sans Serif" 11 px and,
// in the channel panels' edits, "Courier New" 13 px; where those faces are missing
// the metric-compatible Liberation faces stand in.
#include <QFont>
#include <thread>

namespace ktrv2 {

// Both need the application object.
QFont windowFont();    // "MS Sans Serif", 11 px
QFont panelEditFont(); // "Courier New", 13 px

// Finds out once which faces are installed. Where fontconfig answers (Linux), it
// needs no application object and may run on any thread; elsewhere it needs the
// application object.
void resolveFaces();

// Loads the system's font configuration, and finds the window's faces in it, on a
// second thread. Reading it is the largest single cost of a start, and none of it
// needs the display connection that the application object makes meanwhile; with a
// second core the two overlap.
class FontConfigWarmup {
protected:
    FontConfigWarmup();
    ~FontConfigWarmup();
    FontConfigWarmup(const FontConfigWarmup&) = delete;
    FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;
    // Returns once the configuration is loaded (at once where nothing was started).
    void awaitFontConfig();

private:
    std::thread thread_;
};

} // namespace ktrv2
