/*
 * Computes reference colours with Little CMS. Linear sRGB goes through the matrix to XYZ and from
 * there to L*a*b* against the white D65White; two such results can then be passed to the CIEDE2000
 * difference.
 */
#include "palette/reference_colour.h"

#include <lcms2.h>

namespace {

// IEC 61966-2-1: the matrix from linear sRGB to CIE XYZ (D65), and its white.
constexpr double ToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                {0.2126729, 0.7151522, 0.0721750},
                                {0.0193339, 0.1191920, 0.9503041}};
// The sum of each row is what the matrix makes of red, green and blue at 1, so linear white gives
// L 100 with a and b at 0, up to rounding.
constexpr cmsCIEXYZ D65White = {ToXyz[0][0] + ToXyz[0][1] + ToXyz[0][2],
                                ToXyz[1][0] + ToXyz[1][1] + ToXyz[1][2],
                                ToXyz[2][0] + ToXyz[2][1] + ToXyz[2][2]};

}  // namespace

LabColour reference_lab_of_linear(double r, double g, double b)
{
    const cmsCIEXYZ xyz = {ToXyz[0][0] * r + ToXyz[0][1] * g + ToXyz[0][2] * b,
                           ToXyz[1][0] * r + ToXyz[1][1] * g + ToXyz[1][2] * b,
                           ToXyz[2][0] * r + ToXyz[2][1] * g + ToXyz[2][2] * b};
    cmsCIELab lab;
    cmsXYZ2Lab(&D65White, &lab, &xyz);
    return {lab.L, lab.a, lab.b};
}

double reference_ciede2000(const LabColour& x, const LabColour& y)
{
    const cmsCIELab a = {x.L, x.a, x.b};
    const cmsCIELab b = {y.L, y.a, y.b};
    return cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0);
}
