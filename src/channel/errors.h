// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Run-time errors of the program. Each error's what() is exactly the text that
// the error box shows (before the box's own full-stop rule).
#include <stdexcept>
#include <string>

namespace ktrv2 {

// Base of every error that a user action can raise and the error box shows.
class AppError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RangeCheckError : public AppError {
public:
    RangeCheckError() : AppError("Range check error") {}
};

class InvalidFloatOperation : public AppError {
public:
    InvalidFloatOperation() : AppError("Invalid floating point operation") {}
};

class FloatOverflow : public AppError {
public:
    FloatOverflow() : AppError("Floating point overflow") {}
};

// Inside a catch block: the message of the exception being handled, what() for a
// standard exception and "Unknown error" for anything else. The text lives as long
// as the exception does, that is, until the catch block ends.
inline const char* currentExceptionMessage() noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace ktrv2
