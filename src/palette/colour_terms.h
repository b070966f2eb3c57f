// The steps of the colour maths stated once, for a double and for lanes of them alike: the
// scalar functions (portable_colour.cpp) and their many-at-a-time forms (colour_lanes.cpp) are
// made of these. Everything is + - * / and square roots, which IEEE 754 rounds exactly, in
// the order written here; each lane of a vector is the scalar operation on its own, so a
// lane's result is bit for bit the scalar function's, whatever the vector's width.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace colour_terms {

inline constexpr double Pi = 3.14159265358979323846;
inline constexpr double DegreesPerRadian = 180.0 / Pi;
inline constexpr double RadiansPerDegree = Pi / 180.0;

// Lanes: vectors of doubles (GCC's and Clang's vector extension), of any width.
template <typename T>
inline constexpr bool IsLanes = !std::is_arithmetic_v<T>;

// The lanes' 64-bit integers, which comparisons give as masks.
template <typename V>
using MasksOf = decltype(V{} < V{});

template <typename V>
inline constexpr int LaneCountOf = static_cast<int>(sizeof(V) / sizeof(double));

template <typename V>
V splat(double v)
{
    V r;
    for (int i = 0; i < LaneCountOf<V>; ++i) r[i] = v;
    return r;
}

// The cube root of t > 0: a guess from the bits of t (the exponent divided by 3), within a few
// percent, then Halley's steps, each of which triples the correct digits.
inline double cube_root_guess(double t)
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

// CIE L*a*b*'s f(t) is the cube root above Delta cubed, a line below.
inline constexpr double Delta = 6.0 / 29.0;

// The coefficients of the series, worked out by the compiler, which rounds each exactly; the
// series are summed far enough that they agree with the C library's functions to about 1e-15.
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

inline constexpr int ArctangentTerms = 11;
inline constexpr auto Arctangent =
    series<ArctangentTerms>([](int k) { return (k % 2 == 0 ? 1.0 : -1.0) / (2 * k + 1); });
inline constexpr int SineTerms = 8;
inline constexpr auto Sine =
    series<SineTerms>([](int k) { return (k % 2 == 0 ? 1.0 : -1.0) / factorial(2 * k + 1); });
inline constexpr auto Cosine =
    series<SineTerms>([](int k) { return (k % 2 == 0 ? 1.0 : -1.0) / factorial(2 * k); });
inline constexpr int ExponentialTerms = 14;
inline constexpr auto Exponential = series<ExponentialTerms>([](int k) { return 1.0 / factorial(k); });

// atan's reduction: atan(t) = atan(c) + atan((t - c) / (1 + t c)), c = tan(k pi / 8) nearest t.
inline constexpr double Tan1 = 0.41421356237309504880;    // tan(pi / 8)
inline constexpr double Split1 = 0.19891236737965800691;  // tan(pi / 16)
inline constexpr double Split2 = 0.66817863791929891999;  // tan(3 pi / 16)
inline constexpr double Ln2 = 0.69314718055994530942;

// The polynomial sum of c[k] v^k.
template <std::size_t Terms, typename T>
T polynomial(const std::array<double, Terms>& c, T v)
{
    T sum{};
    for (std::size_t k = Terms; k > 0; --k) sum = c[k - 1] + v * sum;
    return sum;
}

// The scalar functions (portable_colour.cpp), and the same for lanes below.
inline double square_root(double v)
{
    return std::sqrt(v);
}
double sine_degrees(double degrees);
double exponential(double x);

template <typename V>
    requires IsLanes<V>
V square_root(V v)
{
    V r;
    for (int i = 0; i < LaneCountOf<V>; ++i) r[i] = std::sqrt(v[i]);
    return r;
}

template <typename V>
V lane_abs(V v)
{
    return v < 0.0 ? -v : v;
}

// The largest whole number not above x, for |x| < 2^52.
template <typename V>
V lane_floor(V x)
{
    const V whole = __builtin_convertvector(__builtin_convertvector(x, MasksOf<V>), V);
    return whole > x ? whole - 1.0 : whole;
}

// angle_degrees(y, x) of each lane, where no lane is the origin.
template <typename V>
V lane_angle_degrees(V y, V x)
{
    const V ax = lane_abs(x);
    const V ay = lane_abs(y);
    const MasksOf<V> swapped = ay > ax;
    const V t = swapped ? ax / ay : ay / ax;
    const MasksOf<V> first = t < Split1;
    const MasksOf<V> second = t < Split2;
    const V k = first ? splat<V>(0.0) : second ? splat<V>(1.0) : splat<V>(2.0);
    const V c = first ? splat<V>(0.0) : second ? splat<V>(Tan1) : splat<V>(1.0);
    const V u = (t - c) / (1.0 + t * c);
    V a = k * (Pi / 8.0) + u * polynomial(Arctangent, u * u);
    a = swapped ? Pi / 2.0 - a : a;
    a = x < 0.0 ? Pi - a : a;
    a = y < 0.0 ? 2.0 * Pi - a : a;
    return a * DegreesPerRadian;
}

template <typename V>
    requires IsLanes<V>
V sine_degrees(V degrees)
{
    const V turns = lane_floor((degrees + 45.0) * (1.0 / 90.0));
    const V rest = (degrees - 90.0 * turns) * RadiansPerDegree;
    const MasksOf<V> quadrant = __builtin_convertvector(turns, MasksOf<V>) & 3;
    const V r2 = rest * rest;
    const V s = rest * polynomial(Sine, r2);
    const V c = polynomial(Cosine, r2);
    return quadrant == 0 ? s : quadrant == 1 ? c : quadrant == 2 ? -s : -c;
}

template <typename V>
    requires IsLanes<V>
V exponential(V x)
{
    const V k = lane_floor(x / Ln2 + 0.5);
    const V r = x - k * Ln2;
    const MasksOf<V> bits = (__builtin_convertvector(k, MasksOf<V>) + 1023) << 52;
    V power;
    std::memcpy(&power, &bits, sizeof power);
    return polynomial(Exponential, r) * power;
}

// IEC 61966-2-1's matrix, and its white (the sum of each row).
inline constexpr double SrgbToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                           {0.2126729, 0.7151522, 0.0721750},
                                           {0.0193339, 0.1191920, 0.9503041}};
inline constexpr double PerWhite[3] = {1.0 / (SrgbToXyz[0][0] + SrgbToXyz[0][1] + SrgbToXyz[0][2]),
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
inline constexpr double Pow25To7 = 6103515625.0;  // 25^7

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

}  // namespace colour_terms
