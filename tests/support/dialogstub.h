// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// File dialogs for tests: each call returns the prepared choice (nothing = the user
// cancelled) and counts how often the dialog would have been shown.
#include <QString>
#include <optional>

#include "programs/filedialogs.h"

namespace ktrv2::test {

class FileDialogStub : public FileDialogs {
public:
    std::optional<QString> chooseSaveFile() override
    {
        ++saveShown;
        return saveChoice;
    }
    std::optional<QString> chooseOpenFile() override
    {
        ++openShown;
        return openChoice;
    }

    std::optional<QString> saveChoice;
    std::optional<QString> openChoice;
    int saveShown = 0;
    int openShown = 0;
};

} // namespace ktrv2::test
