/*
 * Sets only the numeric category of the process-wide locale, with one setlocale call.
 */
#include "interpreter/numeric_locale.h"

#include <clocale>

void UseCNumericConventions()
{
    std::setlocale(LC_NUMERIC, "C");
}
