#pragma once

// Options of the delimited-text data files that QUV_dataset::ReadFile and QUV_dataset::WriteFile read
// and write, and the number test that decides the kind of a column while reading.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

struct QUV_datasetReadOptions {
    // An unquoted field equal to this text (ASCII letter case ignored, leading blanks removed) is missing.
    std::string missingValueToken = "*";
    // Missing marker of the columns that stay integer columns.
    int32_t missingInt = -1;
    // Missing marker of the columns that become continuous.
    float missingFloat = std::numeric_limits<float>::quiet_NaN();
    // The first line holds the column identifiers.
    bool columnIdsPresent = true;
};

struct QUV_datasetWriteOptions {
    // Written for a missing cell.
    std::string missingValueText = "*";
    // Write a first line with the variable identifiers.
    bool columnIdsPresent = true;
    // Written between fields.
    char separator = '\t';
    // printf format of a continuous cell, given the value widened to double; it must hold exactly one
    // conversion of a double. Nine significant digits give every float back as it was. A whole value
    // that the format prints without a decimal point is written with one ("3.0"), so that a continuous
    // column reads back continuous.
    std::string floatFormat = "%.9g";
};

// Whether the field text[0 .. length) is a number as the C library's strtod reads one (leading white
// space skipped, exponents, hexadecimal forms, infinities and NaNs accepted) followed by nothing but
// blanks (' '). On success value holds what strtod gives. text[length] must be readable and hold a
// byte that strtod cannot take as part of a number (the reader puts a NUL there).
bool QUV_parseDataNumber(const char* text, size_t length, double& value);

// The midpoint between the largest float and 2^128: a double of this magnitude or more becomes an
// infinity in single precision, and an infinite cell reads as missing under a marker that is not finite.
inline constexpr double QUV_FLOAT_CELL_LIMIT = 0x1.ffffffp+127;

// Whether the texts are equal when ASCII letters are compared without case, as the missing-value mark is.
bool QUV_equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
