#pragma once

// The library build text that files and the module report.
inline constexpr const char* QUV_BUILD_TEXT = "TOLVA 2.4.7@17f689c65b24 ";
