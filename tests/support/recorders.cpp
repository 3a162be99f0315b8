#include "recorders.h"

#include "controls/boundary.h"

namespace ktrv2::test {

ErrorBoxRecorder::ErrorBoxRecorder()
{
    setErrorBox([this](const std::string& text) { shown.push_back(text); });
}

ErrorBoxRecorder::~ErrorBoxRecorder() { setErrorBox({}); }

} // namespace ktrv2::test
