// The arithmetic of composition, exposed for the layer code and for tests: transparency
// from transmittance, the raster-wave line offsets, the rotated-picture build with its
// snapped angle, and checked conversions of script-derived numbers.
#pragma once
#include <cstdint>

#include "core/numeric.h"
#include "display/image/blitter.h"
#include "display/image/graphic.h"

namespace quox {

struct Layer;

// A rectangle from 64-bit edges, each saturated to the 32-bit range.
Rect RectFrom64(int64_t left, int64_t top, int64_t right, int64_t bottom);

// 0 for t < 0, 255 for t >= 1000, else trunc(t * 0.255).
int32_t TransparencyFromTransmittance(double t);

// The horizontal shift of picture line y of a raster-waved layer of height h.
int32_t RasterLineOffset(double amplitude, int32_t waves, int32_t height, double phase, int32_t y);

// The angle a rotated picture is built at: the current angle, or a snapped multiple of
// 250 during a fast rotation scroll.
double RotationBuildAngle(double angle, double keyAngle, int32_t rotationMode, double speed);

// Builds `out` as the N x N rotated canvas of src (drawing type 2) at the build angle
// (thousandths of pi). False, with `out` released, when the canvas would be too large.
bool BuildRotatedPicture(Graphic& out, const Graphic& src, double buildAngle);

// The screen colour (COLORREF) of a sprite or text colour: values above 0x00FFFFFF name
// GlobalFlag[value & 0xFFFFFF]; an index outside the table gives white.
uint32_t ResolveColour(uint32_t colour, const int32_t* globalFlags, int32_t flagCount);

// For tests: off, composition draws every layer even below one that covers the clip.
void SetComposeSkipsCoveredLayers(bool on);

}  // namespace quox
