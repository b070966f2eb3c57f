// The colour maths many at a time: L*a*b* conversions, CIEDE2000 differences and the measure
// from a distance, each built for the processor's baseline and for its wider vector units. Each
// unit gives the same bits as the scalar functions (colour_terms.h); the run uses the widest the
// processor has.
#pragma once

#include "palette/colour.h"

#include <cstddef>
#include <cstdint>

enum class VectorUnit : uint8_t {
    Baseline,  // SSE2, which every x86-64 processor has
    Avx2,
    Avx512,  // AVX-512 F and DQ
};

// The widest unit this processor and its system run, found once.
VectorUnit widest_vector_unit();

// On `unit`, which the processor must run: lab_of_linear of `count` colours (red, green, blue
// each, back to back) into `out`, and ciede2000(x[i], y[i]) into out[i] for `count` pairs, a lane
// at a time; bit for bit the scalar results.
void lab_of_linear_many_on(VectorUnit unit, const double* rgb, LabColour* out, std::size_t count);
void ciede2000_many_on(VectorUnit unit, const LabColour* x, const LabColour* y, double* out, std::size_t count);

// One image of the measure from a distance, read along lines of the shorter side: palette
// indices, or with no palette red, green, blue of each pixel.
struct LinedImage {
    const uint8_t* pixels;
    const LinearPalette* palette;
    int32_t width;
    bool across;  // lines are columns (the image is wider than tall)
};

// The mean difference of two width x height images seen from a distance (mean_distant_error),
// on `unit`.
double distant_error_on(VectorUnit unit, const LinedImage (&images)[2], int32_t width, int32_t height,
                        int32_t step, BlurScratch& scratch);
