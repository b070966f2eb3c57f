#include "palette/colour.h"
#include "palette/colour_terms.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The scalar colour maths, of the steps in colour_terms.h and the few of its own (the hue
// angles, with their special cases); the same results wherever the program runs.
namespace colour_terms {

namespace {

// The cube root of t > 0 (colour_terms.h).
double cube_root(double t)
{
    return cube_root_steps(t, cube_root_guess(t));
}

// The largest whole number not above x, for |x| < 2^52: what std::floor gives, without its
// call where the processor has no rounding instruction.
double floor_of(double x)
{
    const auto whole = static_cast<double>(static_cast<int64_t>(x));
    return whole > x ? whole - 1.0 : whole;
}

// atan(u) for |u| <= tan(pi / 16): its series, which converges fast there.
double small_arctangent(double u)
{
    return u * polynomial(Arctangent, u * u);
}

// The angle of (x, y) in degrees, 0 to 360 (0 for the origin).
double angle_degrees(double y, double x)
{
    if (x == 0.0 && y == 0.0) return 0.0;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool swapped = ay > ax;
    const double t = swapped ? ax / ay : ay / ax;  // 0 to 1
    const int k = t < Split1 ? 0 : t < Split2 ? 1 : 2;
    const double c = k == 0 ? 0.0 : k == 1 ? Tan1 : 1.0;
    double a = k * (Pi / 8.0) + small_arctangent((t - c) / (1.0 + t * c));
    if (swapped) a = Pi / 2.0 - a;
    if (x < 0.0) a = Pi - a;
    if (y < 0.0) a = 2.0 * Pi - a;
    return a * DegreesPerRadian;
}

// sin and cos of r radians, |r| <= pi / 4, by their series.
void small_sine_cosine(double r, double& s, double& c)
{
    const double r2 = r * r;
    s = r * polynomial(Sine, r2);
    c = polynomial(Cosine, r2);
}

// sin and cos of an angle in degrees, within a few turns of 0.
void sine_cosine_degrees(double degrees, double& s, double& c)
{
    // The nearest multiple of 90 degrees, and what is left of the angle, within 45.
    const double turns = floor_of((degrees + 45.0) * (1.0 / 90.0));
    const double rest = (degrees - 90.0 * turns) * RadiansPerDegree;
    const int quadrant = static_cast<int>(turns) & 3;
    double rs = 0.0;
    double rc = 0.0;
    small_sine_cosine(rest, rs, rc);
    switch (quadrant) {
    case 0: s = rs; c = rc; return;
    case 1: s = rc; c = -rs; return;
    case 2: s = -rs; c = -rc; return;
    default: s = -rc; c = rs; return;
    }
}

}  // namespace

double sine_degrees(double degrees)
{
    double s = 0.0;
    double c = 0.0;
    sine_cosine_degrees(degrees, s, c);
    return s;
}

// e^x for x <= 0 (and x > -700): 2^k e^r with |r| <= ln 2 / 2, e^r by its series.
double exponential(double x)
{
    const double k = floor_of(x / Ln2 + 0.5);
    const double r = x - k * Ln2;
    // 2^k from its bits: -1011 <= k <= 0 here, so 2^k is a normal number and the product is
    // exactly what ldexp gives, without the call.
    const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(k) + 1023) << 52;
    double power = 0.0;
    std::memcpy(&power, &bits, sizeof power);
    return polynomial(Exponential, r) * power;
}

namespace {

// The fifth root of t > 0: a guess from the bits of t (the exponent divided by 5), then
// Newton's steps, each of which doubles the correct digits.
double fifth_root(double t)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &t, sizeof bits);
    bits = bits / 5 + 0x3FF0000000000000ull / 5 * 4;
    double y = 0.0;
    std::memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 6; ++i) {
        const double y2 = y * y;
        y = (4.0 * y + t / (y2 * y2)) / 5.0;
    }
    return y;
}

// CIE L*a*b*'s f(t).
double lab_f(double t)
{
    return t > Delta * Delta * Delta ? cube_root(t) : t / (3.0 * Delta * Delta) + 4.0 / 29.0;
}

// What CIEDE2000 takes from the hues of two colours (a', b) of chromas C'1 and C'2: the hue
// difference term dH' = 2 sqrt(C'1 C'2) sin(dh' / 2), and the mean hue h' in degrees with its
// sine and cosine.
struct HueTerms {
    double dhh;
    double degrees;
    double sine;
    double cosine;
};

// The terms as the formula states them, from the two hue angles.
HueTerms hue_terms_of_angles(double a1, double b1, double a2, double b2, double cp1, double cp2)
{
    const double h1 = angle_degrees(b1, a1);
    const double h2 = angle_degrees(b2, a2);
    const bool achromatic = cp1 * cp2 == 0.0;
    double dh = 0.0;
    if (!achromatic) {
        dh = h2 - h1;
        if (dh > 180.0) dh -= 360.0;
        else if (dh < -180.0) dh += 360.0;
    }
    HueTerms terms{};
    terms.dhh = 2.0 * std::sqrt(cp1 * cp2) * sine_degrees(dh / 2.0);
    terms.degrees = h1 + h2;
    if (!achromatic) {
        if (std::fabs(h1 - h2) <= 180.0) terms.degrees = (h1 + h2) / 2.0;
        else if (h1 + h2 < 360.0) terms.degrees = (h1 + h2 + 360.0) / 2.0;
        else terms.degrees = (h1 + h2 - 360.0) / 2.0;
    }
    sine_cosine_degrees(terms.degrees, terms.sine, terms.cosine);
    return terms;
}

// The same terms from the hue vectors, with one angle instead of two and no sine or cosine:
// the mean hue (the middle of the shorter arc between the hues) points along the sum of the
// unit hue vectors, and dh' has the sine cross / (C'1 C'2) and the cosine dot / (C'1 C'2).
// False where the vectors leave that inaccurate (a chroma of zero, or hues nearly opposite).
bool hue_terms_of_vectors(double a1, double b1, double cp1, double a2, double b2, double cp2, HueTerms& terms)
{
    if (cp1 == 0.0 || cp2 == 0.0) return false;
    const double sx = a1 / cp1 + a2 / cp2;
    const double sy = b1 / cp1 + b2 / cp2;
    const double sum_squared = sx * sx + sy * sy;
    if (sum_squared < 1e-6) return false;
    const double product = cp1 * cp2;
    const double dot = a1 * a2 + b1 * b2;
    const double cross = a1 * b2 - b1 * a2;
    // 2 sqrt(P) sin(dh / 2), P = C'1 C'2: by the half angle of the cosine's side that keeps
    // its digits (no difference of near numbers).
    if (dot >= 0.0) terms.dhh = cross * std::sqrt(2.0 / (product + dot));
    else terms.dhh = (cross < 0.0 ? -1.0 : 1.0) * std::sqrt(2.0 * (product - dot));
    const double length = std::sqrt(sum_squared);
    terms.cosine = sx / length;
    terms.sine = sy / length;
    terms.degrees = angle_degrees(sy, sx);
    return true;
}

}  // namespace

}  // namespace colour_terms

using namespace colour_terms;

double power_2_4(double x)
{
    if (x <= 0.0) return 0.0;
    const double square = x * x;
    return square * fifth_root(square);  // x^2 * x^0.4
}

LabColour lab_of_linear(double r, double g, double b)
{
    const double fx = lab_f(relative_xyz(0, r, g, b));
    const double fy = lab_f(relative_xyz(1, r, g, b));
    const double fz = lab_f(relative_xyz(2, r, g, b));
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

namespace {

// lab_f at t = i / FTableScale for i = 0 to FTableSize - 1: X, Y and Z over their white lie in
// 0 to 1 for light of 0 to 1 (each row of the matrix sums to its white).
constexpr int FTableSize = 4097;
constexpr float FTableScale = FTableSize - 1;

struct FTable {
    float values[FTableSize + 1];  // one beyond, for the step after the last
};

const FTable& f_table()
{
    static const FTable table = [] {
        FTable t{};
        for (int i = 0; i <= FTableSize; ++i) t.values[i] = static_cast<float>(lab_f(i / static_cast<double>(FTableScale)));
        return t;
    }();
    return table;
}

float table_f(const FTable& table, float t)
{
    const float within = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    const float at = within * FTableScale;
    const auto i = static_cast<int>(at);
    const float part = at - static_cast<float>(i);
    return table.values[i] + (table.values[i + 1] - table.values[i]) * part;
}

}  // namespace

void approximate_lab_of_linear(const float (&light)[3], float (&lab)[3])
{
    // The matrix's rows over their whites, in floats.
    static const auto rows = [] {
        std::array<std::array<float, 3>, 3> m{};
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) m[k][c] = static_cast<float>(SrgbToXyz[k][c] * PerWhite[k]);
        return m;
    }();
    const FTable& table = f_table();
    float f[3];
    for (int k = 0; k < 3; ++k) {
        const float t = rows[k][0] * light[0] + rows[k][1] * light[1] + rows[k][2] * light[2];
        f[k] = table_f(table, t);
    }
    lab[0] = 116.0f * f[1] - 16.0f;
    lab[1] = 500.0f * (f[0] - f[1]);
    lab[2] = 200.0f * (f[1] - f[2]);
}

double ciede2000(const LabColour& x, const LabColour& y)
{
    double a1 = 0.0;
    double a2 = 0.0;
    double cp1 = 0.0;
    double cp2 = 0.0;
    primed_chromas(x.a, x.b, y.a, y.b, a1, a2, cp1, cp2);
    HueTerms hue;
    if (!hue_terms_of_vectors(a1, x.b, cp1, a2, y.b, cp2, hue))
        hue = hue_terms_of_angles(a1, x.b, a2, y.b, cp1, cp2);
    return difference_of_terms(x.L, y.L, cp1, cp2, hue.dhh, hue.degrees, hue.sine, hue.cosine);
}
