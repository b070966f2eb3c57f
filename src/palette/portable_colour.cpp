#include "palette/colour.h"

#include <algorithm>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Everything here is made of + - * / and square roots, which IEEE 754 rounds exactly, so the
// results are the same wherever the program runs; the series are summed far enough that they
// agree with the C library's functions to about 1e-15.
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double DegreesPerRadian = 180.0 / Pi;
constexpr double RadiansPerDegree = Pi / 180.0;

// The cube root of t > 0: a guess from the bits of t (the exponent divided by 3), within a few
// percent, then Halley's steps, each of which triples the correct digits. The steps are stated
// for a double and for lanes of them alike.
double cube_root_guess(double t)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &t, sizeof bits);
    bits = bits / 3 + 0x2A9F7893782DA1CEull;
    double y = 0.0;
    std::memcpy(&y, &bits, sizeof y);
    return y;
}

template <typename T>
T cube_root_steps(T t, T y)
{
    for (int i = 0; i < 2; ++i) {
        const T y3 = y * y * y;
        y *= (y3 + 2.0 * t) / (2.0 * y3 + t);
    }
    return y;
}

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

// The coefficients of the series, worked out by the compiler, which rounds each exactly.
template <int Terms, typename Coefficient>
constexpr std::array<double, Terms> series(Coefficient coefficient)
{
    std::array<double, Terms> c{};
    for (int k = 0; k < Terms; ++k) c[k] = coefficient(k);
    return c;
}

constexpr double factorial(int n)
{
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

constexpr int ArctangentTerms = 11;
constexpr auto Arctangent = series<ArctangentTerms>([](int k) { return (k % 2 == 0 ? 1.0 : -1.0) / (2 * k + 1); });
constexpr int SineTerms = 8;
constexpr auto Sine = series<SineTerms>([](int k) { return (k % 2 == 0 ? 1.0 : -1.0) / factorial(2 * k + 1); });
constexpr auto Cosine = series<SineTerms>([](int k) { return (k % 2 == 0 ? 1.0 : -1.0) / factorial(2 * k); });
constexpr int ExponentialTerms = 14;
constexpr auto Exponential = series<ExponentialTerms>([](int k) { return 1.0 / factorial(k); });

// The polynomial sum of c[k] v^k.
template <std::size_t Terms>
double polynomial(const std::array<double, Terms>& c, double v)
{
    double sum = 0.0;
    for (std::size_t k = Terms; k > 0; --k) sum = c[k - 1] + v * sum;
    return sum;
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
    // atan(t) = atan(c) + atan((t - c) / (1 + t c)), c = tan(k pi / 8) nearest t.
    constexpr double Tan1 = 0.41421356237309504880;   // tan(pi / 8)
    constexpr double Split1 = 0.19891236737965800691;  // tan(pi / 16)
    constexpr double Split2 = 0.66817863791929891999;  // tan(3 pi / 16)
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
    constexpr double Ln2 = 0.69314718055994530942;
    const double k = floor_of(x / Ln2 + 0.5);
    const double r = x - k * Ln2;
    // 2^k from its bits: -1011 <= k <= 0 here, so 2^k is a normal number and the product is
    // exactly what ldexp gives, without the call.
    const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(k) + 1023) << 52;
    double power = 0.0;
    std::memcpy(&power, &bits, sizeof power);
    return polynomial(Exponential, r) * power;
}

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

// CIE L*a*b*'s f(t): the cube root above Delta cubed, a line below.
constexpr double Delta = 6.0 / 29.0;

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

// Two lanes of doubles, and of 64-bit integers for masks and bits, as one register of the
// processor's baseline holds them: every operation on them is the scalar one on each lane,
// rounded alike, so a lane's result is bit for bit the scalar function's.
using Lanes = double __attribute__((vector_size(16)));
using LaneMasks = int64_t __attribute__((vector_size(16)));
constexpr int LaneCount = 2;

Lanes lane_sqrt(Lanes v)
{
    Lanes r;
    for (int i = 0; i < LaneCount; ++i) r[i] = std::sqrt(v[i]);
    return r;
}

Lanes lane_abs(Lanes v)
{
    return v < 0.0 ? -v : v;
}

template <std::size_t Terms>
Lanes lane_polynomial(const std::array<double, Terms>& c, Lanes v)
{
    Lanes sum = {0.0, 0.0};
    for (std::size_t k = Terms; k > 0; --k) sum = c[k - 1] + v * sum;
    return sum;
}

Lanes lane_floor(Lanes x)
{
    const Lanes whole = __builtin_convertvector(__builtin_convertvector(x, LaneMasks), Lanes);
    return whole > x ? whole - 1.0 : whole;
}

// angle_degrees(y, x) of each lane, where no lane is the origin.
Lanes lane_angle_degrees(Lanes y, Lanes x)
{
    constexpr double Tan1 = 0.41421356237309504880;
    constexpr double Split1 = 0.19891236737965800691;
    constexpr double Split2 = 0.66817863791929891999;
    const Lanes ax = lane_abs(x);
    const Lanes ay = lane_abs(y);
    const LaneMasks swapped = ay > ax;
    const Lanes t = swapped ? ax / ay : ay / ax;
    const LaneMasks first = t < Split1;
    const LaneMasks second = t < Split2;
    const Lanes k = first ? Lanes{0.0, 0.0} : second ? Lanes{1.0, 1.0} : Lanes{2.0, 2.0};
    const Lanes c = first ? Lanes{0.0, 0.0} : second ? Lanes{Tan1, Tan1} : Lanes{1.0, 1.0};
    const Lanes u = (t - c) / (1.0 + t * c);
    Lanes a = k * (Pi / 8.0) + u * lane_polynomial(Arctangent, u * u);
    a = swapped ? Pi / 2.0 - a : a;
    a = x < 0.0 ? Pi - a : a;
    a = y < 0.0 ? 2.0 * Pi - a : a;
    return a * DegreesPerRadian;
}

Lanes lane_sine_degrees(Lanes degrees)
{
    const Lanes turns = lane_floor((degrees + 45.0) * (1.0 / 90.0));
    const Lanes rest = (degrees - 90.0 * turns) * RadiansPerDegree;
    const LaneMasks quadrant = __builtin_convertvector(turns, LaneMasks) & 3;
    const Lanes r2 = rest * rest;
    const Lanes s = rest * lane_polynomial(Sine, r2);
    const Lanes c = lane_polynomial(Cosine, r2);
    return quadrant == 0 ? s : quadrant == 1 ? c : quadrant == 2 ? -s : -c;
}

Lanes lane_exponential(Lanes x)
{
    constexpr double Ln2 = 0.69314718055994530942;
    const Lanes k = lane_floor(x / Ln2 + 0.5);
    const Lanes r = x - k * Ln2;
    const LaneMasks bits = (__builtin_convertvector(k, LaneMasks) + 1023) << 52;
    Lanes power;
    std::memcpy(&power, &bits, sizeof power);
    return lane_polynomial(Exponential, r) * power;
}

// What the scalar code and the lanes share, stated once: on a double, or on each lane alike.
double square_root(double v)
{
    return std::sqrt(v);
}

Lanes square_root(Lanes v)
{
    return lane_sqrt(v);
}

Lanes sine_degrees(Lanes degrees)
{
    return lane_sine_degrees(degrees);
}

Lanes exponential(Lanes x)
{
    return lane_exponential(x);
}

// IEC 61966-2-1's matrix, and its white (the sum of each row).
constexpr double SrgbToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                    {0.2126729, 0.7151522, 0.0721750},
                                    {0.0193339, 0.1191920, 0.9503041}};
constexpr double PerWhite[3] = {1.0 / (SrgbToXyz[0][0] + SrgbToXyz[0][1] + SrgbToXyz[0][2]),
                                1.0 / (SrgbToXyz[1][0] + SrgbToXyz[1][1] + SrgbToXyz[1][2]),
                                1.0 / (SrgbToXyz[2][0] + SrgbToXyz[2][1] + SrgbToXyz[2][2])};

// X, Y or Z (row `k` of the matrix) of linear light, over its white.
template <typename T>
T relative_xyz(int k, T r, T g, T b)
{
    const double(&m)[3] = SrgbToXyz[k];
    return (m[0] * r + m[1] * g + m[2] * b) * PerWhite[k];
}

// CIEDE2000 (Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula" (2005), kL = kC = kH = 1).
constexpr double Pow25To7 = 6103515625.0;  // 25^7

template <typename T>
T seventh(T v)
{
    const T v2 = v * v;
    return v2 * v2 * v2 * v;
}

// The chromas of a* made larger by G: a'1, a'2 and C'1, C'2.
template <typename T>
void primed_chromas(T xa, T xb, T ya, T yb, T& a1, T& a2, T& cp1, T& cp2)
{
    const T c1 = square_root(xa * xa + xb * xb);
    const T c2 = square_root(ya * ya + yb * yb);
    const T c7 = seventh((c1 + c2) / 2.0);
    const T g = 0.5 * (1.0 - square_root(c7 / (c7 + Pow25To7)));
    a1 = (1.0 + g) * xa;
    a2 = (1.0 + g) * ya;
    cp1 = square_root(a1 * a1 + xb * xb);
    cp2 = square_root(a2 * a2 + yb * yb);
}

// The difference from the lightnesses, C'1 and C'2, and the hue terms (dH', the mean hue h' in
// degrees with its sine and cosine).
template <typename T>
T difference_of_terms(T xl, T yl, T cp1, T cp2, T dhh, T hm, T s1, T c1h)
{
    const T dl = yl - xl;
    const T dc = cp2 - cp1;
    const T lm = (xl + yl) / 2.0;
    const T cm = (cp1 + cp2) / 2.0;
    // T from the sine and cosine of the mean hue alone, by the angle sum formulas.
    constexpr double Cos30 = 0.86602540378443864676;
    constexpr double Sin30 = 0.5;
    constexpr double Cos6 = 0.99452189536827333692;
    constexpr double Sin6 = 0.10452846326765347140;
    constexpr double Cos63 = 0.45399049973954679156;
    constexpr double Sin63 = 0.89100652418836786236;
    const T c2h = c1h * c1h - s1 * s1;
    const T s2 = 2.0 * s1 * c1h;
    const T c3h = c2h * c1h - s2 * s1;
    const T s3 = s2 * c1h + c2h * s1;
    const T c4h = c2h * c2h - s2 * s2;
    const T s4 = 2.0 * s2 * c2h;
    const T t = 1.0 - 0.17 * (c1h * Cos30 + s1 * Sin30) + 0.24 * c2h + 0.32 * (c3h * Cos6 - s3 * Sin6) -
                0.20 * (c4h * Cos63 + s4 * Sin63);
    const T q = (hm - 275.0) / 25.0;
    const T dtheta = 30.0 * exponential(-q * q);
    const T cm7 = seventh(cm);
    const T rc = 2.0 * square_root(cm7 / (cm7 + Pow25To7));
    const T l50 = (lm - 50.0) * (lm - 50.0);
    const T sl = 1.0 + 0.015 * l50 / square_root(20.0 + l50);
    const T sc = 1.0 + 0.045 * cm;
    const T sh = 1.0 + 0.015 * cm * t;
    const T rt = -sine_degrees(2.0 * dtheta) * rc;
    const T vl = dl / sl;
    const T vc = dc / sc;
    const T vh = dhh / sh;
    return square_root(vl * vl + vc * vc + vh * vh + rt * vc * vh);
}

}  // namespace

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

namespace {

// ciede2000 of two pairs at once; `scalar` marks the lanes whose hue terms the vectors leave
// inaccurate (hue_terms_of_vectors fails), which the caller measures on its own.
Lanes lane_ciede2000(Lanes xl, Lanes xa, Lanes xb, Lanes yl, Lanes ya, Lanes yb, LaneMasks& scalar)
{
    Lanes a1;
    Lanes a2;
    Lanes cp1;
    Lanes cp2;
    primed_chromas(xa, xb, ya, yb, a1, a2, cp1, cp2);
    // The hue terms from the hue vectors (hue_terms_of_vectors).
    const Lanes sx = a1 / cp1 + a2 / cp2;
    const Lanes sy = xb / cp1 + yb / cp2;
    const Lanes sum_squared = sx * sx + sy * sy;
    scalar = (cp1 == 0.0) | (cp2 == 0.0) | (sum_squared < 1e-6);
    const Lanes product = cp1 * cp2;
    const Lanes dot = a1 * a2 + xb * yb;
    const Lanes cross = a1 * yb - xb * a2;
    const Lanes sign = cross < 0.0 ? Lanes{-1.0, -1.0} : Lanes{1.0, 1.0};
    const Lanes dhh = dot >= 0.0 ? cross * lane_sqrt(2.0 / (product + dot)) : sign * lane_sqrt(2.0 * (product - dot));
    const Lanes length = lane_sqrt(sum_squared);
    const Lanes c1h = sx / length;
    const Lanes s1 = sy / length;
    // Lanes measured on their own have an origin here; any angle stands in for theirs.
    const Lanes hm = lane_angle_degrees(scalar ? Lanes{1.0, 1.0} : sy, scalar ? Lanes{1.0, 1.0} : sx);
    return difference_of_terms(xl, yl, cp1, cp2, dhh, hm, s1, c1h);
}

}  // namespace

void ciede2000_many(const LabColour* x, const LabColour* y, double* out, std::size_t count)
{
    std::size_t i = 0;
    for (; i + LaneCount <= count; i += LaneCount) {
        Lanes v[6];
        for (int k = 0; k < LaneCount; ++k) {
            v[0][k] = x[i + k].L;
            v[1][k] = x[i + k].a;
            v[2][k] = x[i + k].b;
            v[3][k] = y[i + k].L;
            v[4][k] = y[i + k].a;
            v[5][k] = y[i + k].b;
        }
        LaneMasks scalar;
        const Lanes d = lane_ciede2000(v[0], v[1], v[2], v[3], v[4], v[5], scalar);
        for (int k = 0; k < LaneCount; ++k) out[i + k] = scalar[k] != 0 ? ciede2000(x[i + k], y[i + k]) : d[k];
    }
    for (; i < count; ++i) out[i] = ciede2000(x[i], y[i]);
}

void lab_of_linear_many(const double* rgb, LabColour* out, std::size_t count)
{
    // lab_f of each lane: the cube root's guess from the bits, its steps, and the line below.
    auto lane_f = [](Lanes t) {
        Lanes y;
        for (int k = 0; k < LaneCount; ++k) y[k] = cube_root_guess(t[k]);
        return t > Delta * Delta * Delta ? cube_root_steps(t, y) : t / (3.0 * Delta * Delta) + 4.0 / 29.0;
    };
    std::size_t i = 0;
    for (; i + LaneCount <= count; i += LaneCount) {
        Lanes r;
        Lanes g;
        Lanes b;
        for (int k = 0; k < LaneCount; ++k) {
            r[k] = rgb[3 * (i + k)];
            g[k] = rgb[3 * (i + k) + 1];
            b[k] = rgb[3 * (i + k) + 2];
        }
        const Lanes fx = lane_f(relative_xyz(0, r, g, b));
        const Lanes fy = lane_f(relative_xyz(1, r, g, b));
        const Lanes fz = lane_f(relative_xyz(2, r, g, b));
        const Lanes l = 116.0 * fy - 16.0;
        const Lanes a = 500.0 * (fx - fy);
        const Lanes bb = 200.0 * (fy - fz);
        for (int k = 0; k < LaneCount; ++k) out[i + k] = {l[k], a[k], bb[k]};
    }
    for (; i < count; ++i) out[i] = lab_of_linear(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}
