#pragma once
// Numbers in every text the program prints, writes or reads follow the C
// conventions (a point before the decimals, no digit grouping), whatever the
// user's locale says.

// Qt's application object takes the whole process locale from the
// environment, and printf, strtod and FANN's network files all follow its
// numeric part: under a comma-decimal locale "MAP: 0,41666667" would be
// printed and a saved network would not read back elsewhere. This puts the
// numeric part back to "C" and leaves the rest alone, so file names and
// window text keep the user's character set. Call it after the application
// object is made and before any other thread runs.
void UseCNumericConventions();
