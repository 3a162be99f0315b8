#include "recorders.h"

#include "boundary/boundary.h"

namespace ktrv2::test {

MessageBoxRecorder::MessageBoxRecorder()
{
    setMessageBox([this](const std::string& caption, const std::string& text) {
        if (caption.empty())
            shown.push_back(text);
        else
            captioned.push_back(QString::fromStdString(caption + "|" + text));
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    setMessageBox({});
}

} // namespace ktrv2::test
