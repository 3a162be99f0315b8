// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A test stand-in for the modal message boxes: it records what would have been shown.
#include <QString>
#include <string>
#include <vector>

namespace ktrv2::test {

// Installs itself as the application's message box for its lifetime.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;
    std::vector<std::string> shown; // the error boxes' texts as the box shows them
    std::vector<QString> captioned; // boxes with a caption of their own: "caption|text"
};

} // namespace ktrv2::test
