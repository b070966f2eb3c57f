#include "palette/colour_lanes.h"

#include "palette/colour_terms.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

// Each unit's functions are the templates below made into one body each (flatten), built for
// that unit's instructions (target). Lanes are wider than the unit's registers where that pays:
// the steps of one lane depend on one another, and more lanes give the processor independent
// steps to overlap.
namespace {

using namespace colour_terms;

template <int Count>
struct LaneTypes {
    typedef double Lanes __attribute__((vector_size(8 * Count)));
};

// lab_of_linear of each of `count` colours, Lanes at a time.
template <typename V>
void lab_of_linear_lanes(const double* rgb, LabColour* out, std::size_t count)
{
    constexpr int N = LaneCountOf<V>;
    // lab_f of each lane: the cube root's guess from the bits, its steps, and the line below.
    auto lane_f = [](V t) {
        V y;
        for (int k = 0; k < N; ++k) y[k] = cube_root_guess(t[k]);
        return t > Delta * Delta * Delta ? cube_root_steps(t, y) : t / (3.0 * Delta * Delta) + 4.0 / 29.0;
    };
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
        V r;
        V g;
        V b;
        for (int k = 0; k < N; ++k) {
            r[k] = rgb[3 * (i + k)];
            g[k] = rgb[3 * (i + k) + 1];
            b[k] = rgb[3 * (i + k) + 2];
        }
        const V fx = lane_f(relative_xyz(0, r, g, b));
        const V fy = lane_f(relative_xyz(1, r, g, b));
        const V fz = lane_f(relative_xyz(2, r, g, b));
        const V l = 116.0 * fy - 16.0;
        const V a = 500.0 * (fx - fy);
        const V bb = 200.0 * (fy - fz);
        for (int k = 0; k < N; ++k) out[i + k] = {l[k], a[k], bb[k]};
    }
    for (; i < count; ++i) out[i] = lab_of_linear(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

// ciede2000 of a lane of pairs; `scalar` marks the lanes whose hue terms the vectors leave
// inaccurate (where the scalar function takes the hue angles), which the caller measures on
// their own.
template <typename V>
V lane_ciede2000(V xl, V xa, V xb, V yl, V ya, V yb, MasksOf<V>& scalar)
{
    V a1;
    V a2;
    V cp1;
    V cp2;
    primed_chromas(xa, xb, ya, yb, a1, a2, cp1, cp2);
    // The hue terms from the hue vectors, as the scalar function takes them.
    const V sx = a1 / cp1 + a2 / cp2;
    const V sy = xb / cp1 + yb / cp2;
    const V sum_squared = sx * sx + sy * sy;
    scalar = (cp1 == 0.0) | (cp2 == 0.0) | (sum_squared < 1e-6);
    const V product = cp1 * cp2;
    const V dot = a1 * a2 + xb * yb;
    const V cross = a1 * yb - xb * a2;
    const V sign = cross < 0.0 ? splat<V>(-1.0) : splat<V>(1.0);
    const V dhh = dot >= 0.0 ? cross * square_root(2.0 / (product + dot)) : sign * square_root(2.0 * (product - dot));
    const V length = square_root(sum_squared);
    const V c1h = sx / length;
    const V s1 = sy / length;
    // Lanes measured on their own have an origin here; any angle stands in for theirs.
    const V hm = lane_angle_degrees(scalar ? splat<V>(1.0) : sy, scalar ? splat<V>(1.0) : sx);
    return difference_of_terms(xl, yl, cp1, cp2, dhh, hm, s1, c1h);
}

template <typename V>
void ciede2000_lanes(const LabColour* x, const LabColour* y, double* out, std::size_t count)
{
    constexpr int N = LaneCountOf<V>;
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
        V v[6];
        for (int k = 0; k < N; ++k) {
            v[0][k] = x[i + k].L;
            v[1][k] = x[i + k].a;
            v[2][k] = x[i + k].b;
            v[3][k] = y[i + k].L;
            v[4][k] = y[i + k].a;
            v[5][k] = y[i + k].b;
        }
        MasksOf<V> scalar;
        const V d = lane_ciede2000(v[0], v[1], v[2], v[3], v[4], v[5], scalar);
        for (int k = 0; k < N; ++k) out[i + k] = scalar[k] != 0 ? ciede2000(x[i + k], y[i + k]) : d[k];
    }
    for (; i < count; ++i) out[i] = ciede2000(x[i], y[i]);
}

// exp(-k * k / 2) for k = 0 to 3, divided by their sum over -3 to 3.
constexpr double Unweighted[BlurRadius + 1] = {1.0, 0.60653065971263342, 0.1353352832366127,
                                               0.011108996538242306};
constexpr double KernelSum = Unweighted[0] + 2 * (Unweighted[1] + Unweighted[2] + Unweighted[3]);
constexpr double Kernel[BlurTaps] = {Unweighted[3] / KernelSum, Unweighted[2] / KernelSum,
                                     Unweighted[1] / KernelSum, Unweighted[0] / KernelSum,
                                     Unweighted[1] / KernelSum, Unweighted[2] / KernelSum,
                                     Unweighted[3] / KernelSum};

// The kernel's sum around `centre`, whose neighbours are `stride` apart: the kernel is
// symmetric, so each pair of neighbours is added before it is weighted.
inline double symmetric_blur(const double* centre, std::ptrdiff_t stride)
{
    return Kernel[BlurRadius] * centre[0] + Kernel[BlurRadius + 1] * (centre[-stride] + centre[stride]) +
           Kernel[BlurRadius + 2] * (centre[-2 * stride] + centre[2 * stride]) +
           Kernel[BlurRadius + 3] * (centre[-3 * stride] + centre[3 * stride]);
}

// Line `line` of the image blurred along itself at every `step`th place, the places one after
// another (red, green, blue each), in scratch slot `slot`, unless that slot holds it already.
const double* blurred_line(const LinedImage& image, int32_t line, int slot, int32_t length, int32_t step,
                           double (&slots)[BlurTaps][3 * BlurLineCapacity], int32_t (&held)[BlurTaps])
{
    double* out = slots[slot];
    if (held[slot] == line) return out;
    held[slot] = line;
    // The line's colours, with BlurRadius more at each end, wrapping round.
    const auto width = static_cast<std::size_t>(image.width);
    const uint8_t* first = image.across ? image.pixels + line : image.pixels + static_cast<std::size_t>(line) * width;
    const std::size_t stride = image.across ? width : 1;
    double rgb[3 * (BlurLineCapacity + 2 * BlurRadius)];
    double* middle = rgb + 3 * BlurRadius;
    if (image.palette != nullptr) {
        for (int32_t at = 0; at < length; ++at) {
            const double* colour = image.palette->rgb[first[static_cast<std::size_t>(at) * stride]];
            middle[3 * at] = colour[0];
            middle[3 * at + 1] = colour[1];
            middle[3 * at + 2] = colour[2];
        }
    } else {
        const uint8_t* rgb = image.across ? image.pixels + 3 * static_cast<std::size_t>(line)
                                          : image.pixels + 3 * static_cast<std::size_t>(line) * width;
        for (int32_t at = 0; at < length; ++at)
            for (int c = 0; c < 3; ++c)
                middle[3 * at + c] = linear_light(rgb[3 * static_cast<std::size_t>(at) * stride + c]);
    }
    for (int32_t k = 1; k <= BlurRadius; ++k) {
        const int32_t before = ((-k % length) + length) % length;
        const int32_t after = (length - 1 + k) % length;
        std::memcpy(middle - 3 * k, middle + 3 * before, 3 * sizeof(double));
        std::memcpy(middle + 3 * (length - 1 + k), middle + 3 * after, 3 * sizeof(double));
    }
    for (int32_t at = 0, place = 0; at < length; at += step, ++place) {
        const double* around = middle + 3 * at;
        for (int c = 0; c < 3; ++c) out[3 * place + c] = symmetric_blur(around + c, 3);
    }
    return out;
}

template <typename V>
double distant_error_lanes(const LinedImage (&images)[2], int32_t width, int32_t height, int32_t step,
                           BlurScratch& scratch)
{
    const int32_t length = std::min(width, height);  // of a line
    const int32_t lines = std::max(width, height);
    assert(length >= 1 && length <= BlurLineCapacity);
    assert(step >= 1);
    for (auto& held : scratch.held) std::fill(std::begin(held), std::end(held), -1);
    double total = 0.0;
    for (int32_t line = 0; line < lines; line += step) {
        // The window of lines blurred along themselves, then blurred across at each place.
        const double* rows[2][BlurTaps];
        for (int i = 0; i < 2; ++i)
            for (int k = -BlurRadius; k <= BlurRadius; ++k) {
                // Slots go by the line's place before wrapping round, so that the window's seven
                // lines never share one, and the next window finds the lines it shares with this.
                const int slot = ((line + k) % BlurTaps + BlurTaps) % BlurTaps;
                const int32_t source = ((line + k) % lines + lines) % lines;
                rows[i][k + BlurRadius] =
                    blurred_line(images[i], source, slot, length, step, scratch.lines[i], scratch.held[i]);
            }
        // The window blurred across, value by value (a loop the compiler makes into vector
        // steps), then the colours of the line's places, then their differences: each loop's
        // steps are independent of one another, so that the processor overlaps them.
        const int32_t count = (length + step - 1) / step;
        LabColour colours[2][BlurLineCapacity];
        for (int i = 0; i < 2; ++i) {
            const double* const* r = rows[i];
            double blurred[3 * BlurLineCapacity];
            for (int32_t v = 0; v < 3 * count; ++v)
                blurred[v] = Kernel[BlurRadius] * r[3][v] + Kernel[BlurRadius + 1] * (r[2][v] + r[4][v]) +
                             Kernel[BlurRadius + 2] * (r[1][v] + r[5][v]) +
                             Kernel[BlurRadius + 3] * (r[0][v] + r[6][v]);
            lab_of_linear_lanes<V>(blurred, colours[i], static_cast<std::size_t>(count));
        }
        double differences[BlurLineCapacity];
        ciede2000_lanes<V>(colours[0], colours[1], differences, static_cast<std::size_t>(count));
        for (int32_t j = 0; j < count; ++j) total += differences[j];
    }
    const int64_t places = int64_t{(lines + step - 1) / step} * ((length + step - 1) / step);
    return total / static_cast<double>(places);
}

// Each unit's functions, with the lane counts measured fastest on it (its registers hold 2, 4
// or 8 doubles; the lanes beyond are the overlap).
using BaselineLanes = LaneTypes<16>::Lanes;
using Avx2Lanes = LaneTypes<8>::Lanes;
using Avx512Lanes = LaneTypes<16>::Lanes;
#define TEXMILL_AVX2 __attribute__((target("avx2"), flatten))
#define TEXMILL_AVX512 __attribute__((target("avx512f,avx512dq"), flatten))

__attribute__((flatten)) void lab_of_linear_baseline(const double* rgb, LabColour* out, std::size_t count)
{
    lab_of_linear_lanes<BaselineLanes>(rgb, out, count);
}

__attribute__((flatten)) void ciede2000_baseline(const LabColour* x, const LabColour* y, double* out,
                                                 std::size_t count)
{
    ciede2000_lanes<BaselineLanes>(x, y, out, count);
}

__attribute__((flatten)) double distant_error_baseline(const LinedImage (&images)[2], int32_t width, int32_t height,
                                  int32_t step, BlurScratch& scratch)
{
    return distant_error_lanes<BaselineLanes>(images, width, height, step, scratch);
}

TEXMILL_AVX2 void lab_of_linear_avx2(const double* rgb, LabColour* out, std::size_t count)
{
    lab_of_linear_lanes<Avx2Lanes>(rgb, out, count);
}

TEXMILL_AVX2 void ciede2000_avx2(const LabColour* x, const LabColour* y, double* out, std::size_t count)
{
    ciede2000_lanes<Avx2Lanes>(x, y, out, count);
}

TEXMILL_AVX2 double distant_error_avx2(const LinedImage (&images)[2], int32_t width, int32_t height,
                                  int32_t step, BlurScratch& scratch)
{
    return distant_error_lanes<Avx2Lanes>(images, width, height, step, scratch);
}

TEXMILL_AVX512 void lab_of_linear_avx512(const double* rgb, LabColour* out, std::size_t count)
{
    lab_of_linear_lanes<Avx512Lanes>(rgb, out, count);
}

TEXMILL_AVX512 void ciede2000_avx512(const LabColour* x, const LabColour* y, double* out, std::size_t count)
{
    ciede2000_lanes<Avx512Lanes>(x, y, out, count);
}

TEXMILL_AVX512 double distant_error_avx512(const LinedImage (&images)[2], int32_t width, int32_t height,
                                  int32_t step, BlurScratch& scratch)
{
    return distant_error_lanes<Avx512Lanes>(images, width, height, step, scratch);
}

#undef TEXMILL_AVX2
#undef TEXMILL_AVX512

}  // namespace

VectorUnit widest_vector_unit()
{
    static const VectorUnit widest = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) return VectorUnit::Avx512;
        if (__builtin_cpu_supports("avx2")) return VectorUnit::Avx2;
        return VectorUnit::Baseline;
    }();
    return widest;
}

void lab_of_linear_many_on(VectorUnit unit, const double* rgb, LabColour* out, std::size_t count)
{
    assert(unit <= widest_vector_unit());
    switch (unit) {
    case VectorUnit::Avx512: lab_of_linear_avx512(rgb, out, count); return;
    case VectorUnit::Avx2: lab_of_linear_avx2(rgb, out, count); return;
    case VectorUnit::Baseline: break;
    }
    lab_of_linear_baseline(rgb, out, count);
}

void ciede2000_many_on(VectorUnit unit, const LabColour* x, const LabColour* y, double* out, std::size_t count)
{
    assert(unit <= widest_vector_unit());
    switch (unit) {
    case VectorUnit::Avx512: ciede2000_avx512(x, y, out, count); return;
    case VectorUnit::Avx2: ciede2000_avx2(x, y, out, count); return;
    case VectorUnit::Baseline: break;
    }
    ciede2000_baseline(x, y, out, count);
}

double distant_error_on(VectorUnit unit, const LinedImage (&images)[2], int32_t width, int32_t height,
                        int32_t step, BlurScratch& scratch)
{
    assert(unit <= widest_vector_unit());
    switch (unit) {
    case VectorUnit::Avx512: return distant_error_avx512(images, width, height, step, scratch);
    case VectorUnit::Avx2: return distant_error_avx2(images, width, height, step, scratch);
    case VectorUnit::Baseline: break;
    }
    return distant_error_baseline(images, width, height, step, scratch);
}
