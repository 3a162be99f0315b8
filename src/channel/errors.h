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

} // namespace ktrv2
