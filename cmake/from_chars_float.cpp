// SPDX-License-Identifier: MIT
// Built and run at configure time: does std::from_chars read a float exactly, subnormals
// included? GCC 11's library reports a subnormal as out of range; libc++ 14 has no float
// overload at all.
#include <charconv>
#include <system_error>

int main()
{
    const char subnormal[] = "1e-40";
    const char normal[] = "999.99";
    float value = 0;
    auto [end, ec] = std::from_chars(subnormal, subnormal + 5, value);
    if (ec != std::errc{} || end != subnormal + 5 || value != 1e-40F)
        return 1;
    auto [end2, ec2] = std::from_chars(normal, normal + 6, value);
    return ec2 != std::errc{} || end2 != normal + 6 || value != 999.99F ? 2 : 0;
}
