// `Network`: reading and writing network files and XML text.

#include <string>

#include "python/bind_network.h"

namespace py = pybind11;

namespace {

// Clears the log before the engine call, so that a failure reports exactly this call's messages.
template <class Call>
void RunWithFreshLog(QUV_network& net, const char* context, Call call) {
    net.GetLogger().Clear();
    int status = call();
    if (status != 0) RaiseStatusWithLog(status, context, net.GetLogger());
}

}  // namespace

void AddNetworkFileMethods(NetworkClass& cls) {
    cls.def(
           "read_file",
           [](PyNetwork& self, const std::string& path) {
               QUV_network& net = NetworkValidation(&self.net);
               WholeTextValidation(path, -2, "Network.ReadFile");
               RunWithFreshLog(net, "Network.ReadFile", [&] { return net.ReadFile(path.c_str(), 0, nullptr); });
           },
           "Reads network from a file", py::arg("xquv_file"))
        .def(
            "read_string",
            [](PyNetwork& self, const std::string& text) {
                QUV_network& net = NetworkValidation(&self.net);
                WholeTextValidation(text, -2, "Network.ReadString");
                RunWithFreshLog(net, "Network.ReadString", [&] { return net.ReadString(text.c_str(), nullptr); });
            },
            "Reads network from a string", py::arg("xquv_string"))
        .def(
            "write_file",
            [](PyNetwork& self, const std::string& path) {
                QUV_network& net = NetworkValidation(&self.net);
                // Cut at a zero byte, the path would name another file, which would be overwritten.
                WholeTextValidation(path, -2, "Network.WriteFile");
                RunWithFreshLog(net, "Network.WriteFile", [&] { return net.WriteFile(path.c_str(), 0, nullptr); });
            },
            "Writes network to a file", py::arg("xquv_file"))
        .def(
            "write_string",
            [](PyNetwork& self) {
                QUV_network& net = NetworkValidation(&self.net);
                std::string out;
                RunWithFreshLog(net, "Network.WriteString", [&] { return net.WriteString(out, nullptr); });
                return out;
            },
            "Serializes network to a string");
}
