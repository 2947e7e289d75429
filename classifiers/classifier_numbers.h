#pragma once
// Numbers in the classifiers' settings and in the libraries' model texts
// always follow the C conventions (a point before the decimals), whatever
// locale the process runs under.

#include <clocale>
#include <locale.h>
#include <string>

namespace classifier_numbers {

// atof in the C locale: leading white space, a sign, decimals, an exponent,
// hexadecimal, "inf" and "nan" as strtod reads them; the conversion stops
// at the first byte that does not fit, and a text without a number is 0.
double SettingDouble(const std::string& text);

// atoi in the C locale; a value beyond the int range saturates at its end.
int SettingInt(const std::string& text);

// The nearest float; a double beyond the float range becomes infinite, as
// the hardware conversion gives it.
float NarrowToFloat(double value);

// Switches the calling thread to the C locale for its lifetime, so that a
// library's fprintf / fscanf write and read points as decimal separators.
class TCLocaleScope {
public:
    TCLocaleScope();
    ~TCLocaleScope();
    TCLocaleScope(const TCLocaleScope&) = delete;
    TCLocaleScope& operator=(const TCLocaleScope&) = delete;

private:
    locale_t previous = nullptr;
};

} // namespace classifier_numbers
