// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The number reader and the fixed-point writer: any text either reads as a finite
// number or not at all (or overflows), and a number written with any width and
// number of decimals reads back within half a unit of its last place (and of the
// writer's own precision).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "channel/errors.h"
#include "channel/number.h"
#include "check.h"

using namespace ktrv2;

namespace {

void writeAndReadBack(double value, int width, int decimals)
{
    const std::string text = fixedtext(value, width, decimals);
    FUZZ_CHECK(static_cast<int>(text.size()) >= width);
    if (!std::isfinite(value)) return;
    ParsedNumber back;
    try {
        back = parsenum(text);
    } catch (const FloatOverflow&) {
        // Rounding the largest doubles up to whole units can leave the double range.
        FUZZ_CHECK(std::fabs(value) > 1e308);
        return;
    }
    FUZZ_CHECK(back.valid);
    // The writer keeps 17 decimals below 16 and 18 significant digits above, then
    // rounds to the decimals asked for; reading back rounds once more.
    const double unit = std::pow(10.0, -decimals);
    const double written = std::fabs(value) < 16 ? 0.5e-17 : std::fabs(value) * 5e-18;
    // Reading back lands on the nearest double: up to half a unit in that double's last place.
    const double readBack = std::ldexp(0x1p-53, std::ilogb(back.value));
    const double allowed = 0.5 * unit + written + readBack + 1e-300;
    FUZZ_CHECK(std::fabs(back.value - value) <= allowed * (1 + 1e-9));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const int width = data[0] % 40;
    const int decimals = data[1] % 20;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    try {
        const ParsedNumber p = parsenum(text);
        if (p.valid) {
            FUZZ_CHECK(std::isfinite(p.value));
            writeAndReadBack(p.value, width, decimals);
        }
    } catch (const FloatOverflow&) {
    }

    // The same bytes as a double: NaN, infinities and subnormals included.
    if (text.size() >= sizeof(double)) {
        double value;
        std::memcpy(&value, text.data(), sizeof value);
        writeAndReadBack(value, width, decimals);
    }
    return 0;
}
