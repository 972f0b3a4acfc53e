// rot3d: sine and cosine tables and the fixed-point rotation of the object's points.
#pragma once

#include <array>
#include <cstdint>

namespace texintro {

inline constexpr int SINCOS_SCALE = 256;
inline constexpr int SINCOS_ENTRIES = 361;  // whole degrees 0..360

struct Vertex {
    std::int16_t x = 0, y = 0, z = 0;
    bool operator==(const Vertex&) const = default;
};

// Rows: source x, source y, source z, translation; columns: x', y', z'.
struct RotationMatrix {
    std::int32_t cell[4][3] = {};
};
enum MatrixRow { ROW_X, ROW_Y, ROW_Z, ROW_TRANSLATION };
enum MatrixColumn { TO_X, TO_Y, TO_Z };

extern std::array<std::int16_t, SINCOS_ENTRIES> sin_table;
extern std::array<std::int16_t, SINCOS_ENTRIES> cos_table;
extern RotationMatrix rotation_matrix;

void build_sin_cos();
// Spin and tilt in whole degrees, 0..359.
void set_rotation(std::uint16_t distance, std::uint16_t spin, std::uint16_t tilt);
void rotate_point(const Vertex& source, Vertex& destination);

void reset_rot3d();

}  // namespace texintro
