// Built with the sanitizer flags (PC_SANITIZE), this must stop with the sanitizer's report:
// GCC's "undefined" leaves float-to-integer overflow out, and the build adds it.
#include <cstdint>

int main() {
    volatile double huge = 1e30;
    volatile auto n = static_cast<std::int64_t>(huge);
    (void)n;
    return 0;
}
