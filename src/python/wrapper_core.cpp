/*
 * Converts between the engine's containers and the vectors and records that Python sees, and
 * checks texts on their way in. Data going to the engine is validated before anything is written,
 * so a refused argument leaves the target as it was. Data coming back is copied element by element
 * in engine order, with an absent text read as an empty string. Rectangles are translated between
 * corner and centre form by a pair of functions that undo each other exactly.
 */
#include "python/wrapper_core.h"

#include <climits>
#include <cstdint>
#include <stdexcept>

namespace {

// Engine arrays count in int. Without this check a list of 2147483648 elements would become a
// negative count in the cast. pybind11 shows the exception to Python as OverflowError.
int CheckedCount(size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) {
        throw std::overflow_error("list too long for an engine array");
    }
    return static_cast<int>(size);
}

// Two's-complement addition without signed overflow.
int WrappingAdd(int a, int b) {
    // Unsigned arithmetic wraps by definition: 2147483647 + 1 gives -2147483648.
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Exact inverse of WrappingAdd: -2147483648 - 1 gives 2147483647 again.
int WrappingSub(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

void IdentifierValidation(const std::string& text) {
    // A zero byte would end the text early for the engine, which would then see another identifier.
    if (text.find('\0') != std::string::npos || !QUV_isValidId(text.c_str())) {
        RaiseCheck(-4,
                   "Identifier '" + text +
                       "' is invalid - it should start with a letter and contain only letters, digits and "
                       "underscores");
    }
}

void VectorToIntArray(const std::vector<int>& values, QUV_intArray& array) {
    // Counted before SetSize, so a list that is too long throws with the array untouched.
    const int count = CheckedCount(values.size());
    array.SetSize(count);
    for (int i = 0; i < count; ++i) {
        array[i] = values[static_cast<size_t>(i)];
    }
}

std::vector<int> ToVector(const QUV_intArray& array) {
    return std::vector<int>(array.begin(), array.end());
}

std::vector<double> ToVector(const QUV_doubleArray& array) {
    return std::vector<double>(array.begin(), array.end());
}

std::vector<std::string> ToVector(const QUV_stringArray& array) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(array.GetSize()));
    for (int i = 0; i < array.GetSize(); ++i) {
        // An absent entry still takes its place, so positions in the result match those in the
        // engine array.
        texts.push_back(TextOrEmpty(array.At(i)));
    }
    return texts;
}

std::vector<std::string> IdArrayToVector(const QUV_idArray* array) {
    if (array == nullptr) {
        RaiseError(-2, "IdArrayToVector", "ID Array is NULL");
    }
    // Reached only with an array present; an empty one gives an empty list, not an error.
    return ToVector(*array);
}

std::vector<PyUserProperty> UserPropertiesToRecords(const QUV_userProperties& properties) {
    std::vector<PyUserProperty> records(static_cast<size_t>(properties.GetNumberOfItems()));
    for (int i = 0; i < properties.GetNumberOfItems(); ++i) {
        records[static_cast<size_t>(i)].name = TextOrEmpty(properties.GetName(i));
        records[static_cast<size_t>(i)].value = TextOrEmpty(properties.GetValue(i));
    }
    return records;
}

std::vector<PyDocItemInfo> DocumentationToRecords(const QUV_documentation& documentation) {
    std::vector<PyDocItemInfo> records(static_cast<size_t>(documentation.GetCount()));
    for (int i = 0; i < documentation.GetCount(); ++i) {
        records[static_cast<size_t>(i)].title = TextOrEmpty(documentation.GetTitle(i));
        records[static_cast<size_t>(i)].path = TextOrEmpty(documentation.GetPath(i));
    }
    return records;
}

QUV_documentation RecordsToDocumentation(const std::vector<PyDocItemInfo>& records, std::string_view context) {
    // Built apart from any existing list: a bad text in a later record throws and the partial list
    // is simply discarded.
    QUV_documentation documentation;
    for (const PyDocItemInfo& record : records) {
        HeldTextValidation(record.title, -2, context);
        HeldTextValidation(record.path, -2, context);
        documentation.Add(record.title.c_str(), record.path.c_str());
    }
    return documentation;
}

void RectToCenteredRect(int x, int y, int width, int height, QUV_screenInfo& screen) {
    // With x = 10 and width = 5 the half is 2 and the centre 12. The full width is stored, so the
    // same half can be computed again when reading.
    screen.centerX = WrappingAdd(x, width / 2);
    screen.centerY = WrappingAdd(y, height / 2);
    screen.width = width;
    screen.height = height;
}

std::vector<int> CenteredRectToRect(const QUV_screenInfo& screen) {
    // Subtracts the same truncated half that was added: centre 12 and width 5 give 12 - 2 = 10. A
    // width of -5 also returns, through centre 8, to 10.
    return {WrappingSub(screen.centerX, screen.width / 2), WrappingSub(screen.centerY, screen.height / 2),
            screen.width, screen.height};
}
