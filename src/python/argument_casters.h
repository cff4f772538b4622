#pragma once

// How the binding takes an integer argument: as Python takes an index. pybind11's own conversion
// also takes, on its second pass over the overloads, any object int() accepts, so a numpy float32 or
// float16 scalar (which, unlike numpy's float64, is no Python float) was truncated into a handle, an
// outcome or a count: set_evidence(np.float32(1.9), 0) observed node 1. Here an int, a bool or an
// object with __index__ (numpy's integers among them) is taken, and anything else refused as a Python
// float is, so that the overload resolution raises TypeError.
//
// These are explicit specializations of pybind11's caster: every translation unit of the module must
// see them before it converts an integer, so the build includes this header first in each of them
// (CMakeLists.txt).

#include <pybind11/pybind11.h>

#include <limits>
#include <type_traits>

namespace pybind11::detail {

template <typename T>
class index_caster {
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(long long));

public:
    bool load(handle src, bool /*convert*/) {
        if (!src) return false;
        PyObject* number = src.ptr();
        object index;
        if (!PyLong_Check(number)) {
            // A float has no __index__; neither has any numpy floating scalar.
            if (PyFloat_Check(number) || !PyIndex_Check(number)) return false;
            index = reinterpret_steal<object>(PyNumber_Index(number));
            if (!index) {
                PyErr_Clear();
                return false;
            }
            number = index.ptr();
        }
        if constexpr (std::is_signed_v<T>) {
            const long long v = PyLong_AsLongLong(number);
            if (v == -1 && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
            value = static_cast<T>(v);
        } else {
            const unsigned long long v = PyLong_AsUnsignedLongLong(number);
            if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            if (v > std::numeric_limits<T>::max()) return false;
            value = static_cast<T>(v);
        }
        return true;
    }

    static handle cast(T src, return_value_policy /*policy*/, handle /*parent*/) {
        if constexpr (std::is_signed_v<T>) {
            return PyLong_FromLongLong(static_cast<long long>(src));
        } else {
            return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(src));
        }
    }

    PYBIND11_TYPE_CASTER(T, io_name("typing.SupportsIndex", "int"));
};

template <>
class type_caster<int> : public index_caster<int> {};
template <>
class type_caster<unsigned int> : public index_caster<unsigned int> {};
template <>
class type_caster<long> : public index_caster<long> {};
template <>
class type_caster<unsigned long> : public index_caster<unsigned long> {};
template <>
class type_caster<long long> : public index_caster<long long> {};

}  // namespace pybind11::detail
