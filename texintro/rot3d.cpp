#include "texintro/rot3d.h"

#include <cmath>
#include <numbers>

namespace texintro {

std::array<std::int16_t, SINCOS_ENTRIES> sin_table{};
std::array<std::int16_t, SINCOS_ENTRIES> cos_table{};
RotationMatrix rotation_matrix{};

namespace {

// Round halves away from zero, as std::round does.
std::int16_t scaled(double value) {
    return static_cast<std::int16_t>(std::round(value * SINCOS_SCALE));
}

// The cosine, read from the sine table 90 degrees on.
std::int32_t cosine(std::uint16_t angle) {
    return angle <= 270 ? sin_table[angle + 90] : sin_table[angle - 270];
}

}  // namespace

void build_sin_cos() {
    for (int i = 0; i < SINCOS_ENTRIES; ++i) {
        double radians = i * std::numbers::pi / 180;
        sin_table[i] = scaled(std::sin(radians));
        cos_table[i] = scaled(std::cos(radians));
    }
}

void set_rotation(std::uint16_t distance, std::uint16_t spin, std::uint16_t tilt) {
    std::int32_t sb = sin_table[tilt], cb = cosine(tilt);
    std::int32_t sa = sin_table[spin], ca = cosine(spin);
    auto& m = rotation_matrix.cell;
    m[ROW_X][TO_X] = -sa;
    m[ROW_X][TO_Y] = -cb * ca;
    m[ROW_X][TO_Z] = -sb * ca;
    m[ROW_Y][TO_X] = ca;
    m[ROW_Y][TO_Y] = -cb * sa;
    m[ROW_Y][TO_Z] = -sb * sa;
    m[ROW_Z][TO_Y] = sb;
    m[ROW_Z][TO_Z] = -cb;
    m[ROW_TRANSLATION][TO_Z] = distance;
}

// Divisions truncate toward zero, exactly where they stand: one for x, two for y and z.
void rotate_point(const Vertex& source, Vertex& destination) {
    const auto& m = rotation_matrix.cell;
    std::int32_t x = source.x, y = source.y, z = source.z;
    destination.x = static_cast<std::int16_t>((y * m[ROW_Y][TO_X] + x * m[ROW_X][TO_X]) / 256);
    destination.y = static_cast<std::int16_t>(
        ((y * m[ROW_Y][TO_Y] + x * m[ROW_X][TO_Y]) / 256 + z * m[ROW_Z][TO_Y]) / 256);
    destination.z = static_cast<std::int16_t>(
        ((y * m[ROW_Y][TO_Z] + x * m[ROW_X][TO_Z]) / 256 + z * m[ROW_Z][TO_Z]) / 256 +
        m[ROW_TRANSLATION][TO_Z]);
}

void reset_rot3d() {
    sin_table.fill(0);
    cos_table.fill(0);
    rotation_matrix = {};
}

}  // namespace texintro
