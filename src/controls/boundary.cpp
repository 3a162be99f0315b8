/*
 * Runs user handlers so that nothing they throw gets out. A caught error's message is given its
 * closing full stop and goes to the first target that is set: the error box, then the modal box,
 * else Qt's log. Both boxes are shared program-wide.
 */
#include "controls/boundary.h"

#include <QtGlobal>
#include <exception>

namespace ktrv2 {
namespace {
ErrorBox& errorBox()
{
    static ErrorBox box;
    return box;
}

ErrorBox& modalBox()
{
    static ErrorBox box;
    return box;
}
} // namespace

std::string errorBoxText(const std::string& message)
{
    // The cast makes bytes above 127 sort after '.', where a signed char would be negative.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void setErrorBox(ErrorBox box)
{
    errorBox() = std::move(box);
}
void setModalErrorBox(ErrorBox box)
{
    modalBox() = std::move(box);
}

void showErrorBox(const std::string& message)
{
    const std::string text = errorBoxText(message);
    if (errorBox())
        errorBox()(text);
    else if (modalBox())
        modalBox()(text);
    else
        qCritical("%s", text.c_str());
}

void runUserAction(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& e) {
        try {
            showErrorBox(e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            showErrorBox("Unknown error");
        } catch (...) {
        }
    }
}

} // namespace ktrv2
