#pragma once
// The two fonts of the window. The layout was drawn for "MS Sans Serif" 11 px and,
// in the channel panels' edits, "Courier New" 13 px; where those faces are missing
// the metric-compatible Liberation faces stand in.
#include <QFont>

namespace ktrv2 {

// Both need the application object.
QFont windowFont();    // "MS Sans Serif", 11 px
QFont panelEditFont(); // "Courier New", 13 px

// Finds out once which faces are installed. Where fontconfig answers (Linux), it
// needs no application object and may run on any thread; elsewhere it needs the
// application object.
void resolveFaces();

} // namespace ktrv2
