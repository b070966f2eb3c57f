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
    typedef uint64_t Bits __attribute__((vector_size(8 * Count)));
};

// cube_root_guess of each lane, without a division: the bits less their remainder by 3 are a
// multiple of 3, which the inverse of 3 modulo 2^64 divides exactly. The remainder is that of
// the sum of the bits' halves (2^32 leaves 1 by 3), and again of that sum's halves, which is
// below 2^32: there a product by 2^33 / 3 rounded up gives the quotient.
template <typename V>
V lane_cube_root_guess(V t)
{
    using Bits = typename LaneTypes<LaneCountOf<V>>::Bits;
    constexpr uint64_t Low = 0xFFFFFFFFu;
    Bits bits;
    std::memcpy(&bits, &t, sizeof bits);
    const Bits sum = (bits >> 32) + (bits & Low);
    const Bits folded = (sum >> 32) + (sum & Low);
    const Bits remainder = folded - 3 * ((folded * 0xAAAAAAABu) >> 33);
    bits = (bits - remainder) * 0xAAAAAAAAAAAAAAABu + 0x2A9F7893782DA1CEu;
    V y;
    std::memcpy(&y, &bits, sizeof y);
    return y;
}

// How a unit takes the cube root's guess: the baseline has no multiply of 64-bit lanes, and
// takes it lane by lane.
enum class Guess { ByLane, InLanes };

// lab_of_linear of `count` colours, given as planes of red, green and blue, into planes of L*,
// a* and b*, Lanes at a time.
template <typename V, Guess G>
void lab_of_linear_planes(const double* const (&rgb)[3], double* const (&lab)[3], std::size_t count)
{
    constexpr int N = LaneCountOf<V>;
    // lab_f of each lane: the cube root's guess from the bits, its steps, and the line below.
    auto lane_f = [](V t) {
        V y;
        if constexpr (G == Guess::InLanes) {
            y = lane_cube_root_guess(t);
        } else {
            for (int k = 0; k < N; ++k) y[k] = cube_root_guess(t[k]);
        }
        return t > Delta * Delta * Delta ? cube_root_steps(t, y) : t / (3.0 * Delta * Delta) + 4.0 / 29.0;
    };
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
        V r;
        V g;
        V b;
        std::memcpy(&r, rgb[0] + i, sizeof r);
        std::memcpy(&g, rgb[1] + i, sizeof g);
        std::memcpy(&b, rgb[2] + i, sizeof b);
        const V fx = lane_f(relative_xyz(0, r, g, b));
        const V fy = lane_f(relative_xyz(1, r, g, b));
        const V fz = lane_f(relative_xyz(2, r, g, b));
        const V l = 116.0 * fy - 16.0;
        const V a = 500.0 * (fx - fy);
        const V bb = 200.0 * (fy - fz);
        std::memcpy(lab[0] + i, &l, sizeof l);
        std::memcpy(lab[1] + i, &a, sizeof a);
        std::memcpy(lab[2] + i, &bb, sizeof bb);
    }
    for (; i < count; ++i) {
        const LabColour c = lab_of_linear(rgb[0][i], rgb[1][i], rgb[2][i]);
        lab[0][i] = c.L;
        lab[1][i] = c.a;
        lab[2][i] = c.b;
    }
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

// ciede2000 of `count` pairs of colours, each given as planes of L*, a* and b*.
template <typename V>
void ciede2000_planes(const double* const (&x)[3], const double* const (&y)[3], double* out, std::size_t count)
{
    constexpr int N = LaneCountOf<V>;
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
        V v[6];
        for (int c = 0; c < 3; ++c) {
            std::memcpy(&v[c], x[c] + i, sizeof v[c]);
            std::memcpy(&v[3 + c], y[c] + i, sizeof v[3 + c]);
        }
        MasksOf<V> scalar;
        const V d = lane_ciede2000(v[0], v[1], v[2], v[3], v[4], v[5], scalar);
        for (int k = 0; k < N; ++k)
            out[i + k] = scalar[k] != 0 ? ciede2000({x[0][i + k], x[1][i + k], x[2][i + k]},
                                                    {y[0][i + k], y[1][i + k], y[2][i + k]})
                                        : d[k];
    }
    for (; i < count; ++i) out[i] = ciede2000({x[0][i], x[1][i], x[2][i]}, {y[0][i], y[1][i], y[2][i]});
}

// The planar functions for colours one after another, as the tests give them, a block at a time.
constexpr std::size_t Block = 256;

template <typename V, Guess G>
void lab_of_linear_lanes(const double* rgb, LabColour* out, std::size_t count)
{
    double in[3][Block];
    double lab[3][Block];
    for (std::size_t first = 0; first < count; first += Block) {
        const std::size_t n = std::min(Block, count - first);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) in[c][i] = rgb[3 * (first + i) + c];
        lab_of_linear_planes<V, G>({in[0], in[1], in[2]}, {lab[0], lab[1], lab[2]}, n);
        for (std::size_t i = 0; i < n; ++i) out[first + i] = {lab[0][i], lab[1][i], lab[2][i]};
    }
}

template <typename V>
void ciede2000_lanes(const LabColour* x, const LabColour* y, double* out, std::size_t count)
{
    double planes[2][3][Block];
    for (std::size_t first = 0; first < count; first += Block) {
        const std::size_t n = std::min(Block, count - first);
        for (std::size_t i = 0; i < n; ++i) {
            const LabColour& a = x[first + i];
            const LabColour& b = y[first + i];
            planes[0][0][i] = a.L;
            planes[0][1][i] = a.a;
            planes[0][2][i] = a.b;
            planes[1][0][i] = b.L;
            planes[1][1][i] = b.a;
            planes[1][2][i] = b.b;
        }
        ciede2000_planes<V>({planes[0][0], planes[0][1], planes[0][2]}, {planes[1][0], planes[1][1], planes[1][2]},
                            out + first, n);
    }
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

// Line `line` of the image blurred along itself at every `step`th place, as planes of red, green
// and blue one after another (of the line's places each), in scratch slot `slot`, unless that
// slot holds it already. The planes of short lines then take few pages of the slot.
const double* blurred_line(const LinedImage& image, int32_t line, int slot, int32_t length, int32_t step,
                           double (&slots)[BlurTaps][3 * BlurLineCapacity], int32_t (&held)[BlurTaps])
{
    double* out = slots[slot];
    if (held[slot] == line) return out;
    held[slot] = line;
    // The line's colours as planes, with BlurRadius more at each end, wrapping round.
    const auto width = static_cast<std::size_t>(image.width);
    const uint8_t* first = image.across ? image.pixels + line : image.pixels + static_cast<std::size_t>(line) * width;
    const std::size_t stride = image.across ? width : 1;
    double planes[3][BlurLineCapacity + 2 * BlurRadius];
    double* const middle[3] = {planes[0] + BlurRadius, planes[1] + BlurRadius, planes[2] + BlurRadius};
    if (image.palette != nullptr) {
        for (int32_t at = 0; at < length; ++at) {
            const double* colour = image.palette->rgb[first[static_cast<std::size_t>(at) * stride]];
            middle[0][at] = colour[0];
            middle[1][at] = colour[1];
            middle[2][at] = colour[2];
        }
    } else {
        const uint8_t* rgb = image.across ? image.pixels + 3 * static_cast<std::size_t>(line)
                                          : image.pixels + 3 * static_cast<std::size_t>(line) * width;
        for (int32_t at = 0; at < length; ++at)
            for (int c = 0; c < 3; ++c)
                middle[c][at] = linear_light(rgb[3 * static_cast<std::size_t>(at) * stride + c]);
    }
    for (int c = 0; c < 3; ++c) {
        double* m = middle[c];
        for (int32_t k = 1; k <= BlurRadius; ++k) {
            m[-k] = m[((-k % length) + length) % length];
            m[length - 1 + k] = m[(length - 1 + k) % length];
        }
        // Blurred at every `step`th place: for a step of 1 or 2 a loop the compiler makes into
        // vector steps.
        double* o = out + c * ((length + step - 1) / step);
        if (step == 1) {
            for (int32_t at = 0; at < length; ++at) o[at] = symmetric_blur(m + at, 1);
        } else if (step == 2) {
            for (int32_t place = 0; place < (length + 1) / 2; ++place) o[place] = symmetric_blur(m + 2 * place, 1);
        } else {
            for (int32_t at = 0, place = 0; at < length; at += step, ++place) o[place] = symmetric_blur(m + at, 1);
        }
    }
    return out;
}

template <typename V, Guess G>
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
        // steps), then the colours of the line's places, then their differences, each a plane
        // at a time: each loop's steps are independent of one another, so that the processor
        // overlaps them.
        const int32_t count = (length + step - 1) / step;
        double lab[2][3][BlurLineCapacity];
        for (int i = 0; i < 2; ++i) {
            const double* const* r = rows[i];
            double blurred[3][BlurLineCapacity];
            for (int c = 0; c < 3; ++c) {
                const std::ptrdiff_t plane = std::ptrdiff_t{c} * count;
                for (int32_t v = 0; v < count; ++v)
                    blurred[c][v] = Kernel[BlurRadius] * r[3][plane + v] +
                                    Kernel[BlurRadius + 1] * (r[2][plane + v] + r[4][plane + v]) +
                                    Kernel[BlurRadius + 2] * (r[1][plane + v] + r[5][plane + v]) +
                                    Kernel[BlurRadius + 3] * (r[0][plane + v] + r[6][plane + v]);
            }
            lab_of_linear_planes<V, G>({blurred[0], blurred[1], blurred[2]}, {lab[i][0], lab[i][1], lab[i][2]},
                                    static_cast<std::size_t>(count));
        }
        double differences[BlurLineCapacity];
        ciede2000_planes<V>({lab[0][0], lab[0][1], lab[0][2]}, {lab[1][0], lab[1][1], lab[1][2]}, differences,
                            static_cast<std::size_t>(count));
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
    lab_of_linear_lanes<BaselineLanes, Guess::ByLane>(rgb, out, count);
}

__attribute__((flatten)) void ciede2000_baseline(const LabColour* x, const LabColour* y, double* out,
                                                 std::size_t count)
{
    ciede2000_lanes<BaselineLanes>(x, y, out, count);
}

__attribute__((flatten)) double distant_error_baseline(const LinedImage (&images)[2], int32_t width, int32_t height,
                                  int32_t step, BlurScratch& scratch)
{
    return distant_error_lanes<BaselineLanes, Guess::ByLane>(images, width, height, step, scratch);
}

TEXMILL_AVX2 void lab_of_linear_avx2(const double* rgb, LabColour* out, std::size_t count)
{
    lab_of_linear_lanes<Avx2Lanes, Guess::InLanes>(rgb, out, count);
}

TEXMILL_AVX2 void ciede2000_avx2(const LabColour* x, const LabColour* y, double* out, std::size_t count)
{
    ciede2000_lanes<Avx2Lanes>(x, y, out, count);
}

TEXMILL_AVX2 double distant_error_avx2(const LinedImage (&images)[2], int32_t width, int32_t height,
                                  int32_t step, BlurScratch& scratch)
{
    return distant_error_lanes<Avx2Lanes, Guess::InLanes>(images, width, height, step, scratch);
}

TEXMILL_AVX512 void lab_of_linear_avx512(const double* rgb, LabColour* out, std::size_t count)
{
    lab_of_linear_lanes<Avx512Lanes, Guess::InLanes>(rgb, out, count);
}

TEXMILL_AVX512 void ciede2000_avx512(const LabColour* x, const LabColour* y, double* out, std::size_t count)
{
    ciede2000_lanes<Avx512Lanes>(x, y, out, count);
}

TEXMILL_AVX512 double distant_error_avx512(const LinedImage (&images)[2], int32_t width, int32_t height,
                                  int32_t step, BlurScratch& scratch)
{
    return distant_error_lanes<Avx512Lanes, Guess::InLanes>(images, width, height, step, scratch);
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
