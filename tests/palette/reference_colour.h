// Little CMS's L*a*b* conversion and CIEDE2000 difference, with the program's white: the
// reference that the program's own colour maths is checked against.
#pragma once

#include "palette/colour.h"

LabColour reference_lab_of_linear(double red, double green, double blue);
double reference_ciede2000(const LabColour& x, const LabColour& y);
