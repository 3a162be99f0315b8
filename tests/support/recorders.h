#pragma once
// Test stand-ins for the modal boxes: they record what would have been shown.
#include <string>
#include <vector>

namespace ktrv2::test {

// Installs itself as the application's error box for its lifetime.
class ErrorBoxRecorder {
public:
    ErrorBoxRecorder();
    ~ErrorBoxRecorder();
    ErrorBoxRecorder(const ErrorBoxRecorder&) = delete;
    ErrorBoxRecorder& operator=(const ErrorBoxRecorder&) = delete;
    std::vector<std::string> shown;  // the texts as the box shows them
};

} // namespace ktrv2::test
