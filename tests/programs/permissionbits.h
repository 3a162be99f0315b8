// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ktrv2::test {

// The superuser writes into any folder whatever its permission bits say. While this
// lives, the calling thread has that override taken away, so the bits hold for it too;
// for anyone else they hold anyway.
class PermissionBitsHold {
public:
    PermissionBitsHold()
    {
        if (::geteuid() != 0) {
            holding_ = true;
            return;
        }
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        dropped_ = holding_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionBitsHold()
    {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    PermissionBitsHold(const PermissionBitsHold&) = delete;
    PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;
    bool holding() const { return holding_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
    bool holding_ = false;
};

} // namespace ktrv2::test
