#include "classifiers/classifier_numbers.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace classifier_numbers {

namespace {

// Made once and never freed: every thread may use it at any time.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

double SettingDouble(const std::string& text)
{
    if (const locale_t c = CLocale())
        return strtod_l(text.c_str(), nullptr, c);
    return std::strtod(text.c_str(), nullptr);
}

int SettingInt(const std::string& text)
{
    const locale_t c = CLocale();
    const long value = c ? strtol_l(text.c_str(), nullptr, 10, c) : std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

float NarrowToFloat(double value)
{
    // Half a unit in the last place above FLT_MAX rounds (to even) to
    // infinity; below it the conversion is in range.
    constexpr double kOverflow = 0x1.ffffffp+127;
    if (std::fabs(value) >= kOverflow)
        return std::signbit(value) ? -HUGE_VALF : HUGE_VALF;
    return static_cast<float>(value);
}

TCLocaleScope::TCLocaleScope()
{
    if (const locale_t c = CLocale())
        previous = uselocale(c);
}

TCLocaleScope::~TCLocaleScope()
{
    if (previous)
        uselocale(previous);
}

} // namespace classifier_numbers
