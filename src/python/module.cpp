#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(zuvozod, m) {
    m.doc() = "ZuVOZOD: Python wrapper for TOLVA";
    m.attr("__version__") = "2.4.7";
}
