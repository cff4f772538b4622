// `Network`: reading and writing network files and XML text.

#include <string>

#include "python/bind_network.h"

namespace py = pybind11;

namespace {

// Clears the log before the engine call, so that a failure reports exactly this call's messages.
template <class Call>
void RunWithFreshLog(QUV_network& net, const char* context, Call call) {
    // Clearing also drops warnings left by earlier calls on the same network. After a call that
    // succeeds, whatever it logged stays in the log, since nothing here clears it afterwards.
    net.GetLogger().Clear();
    // The callable runs exactly once and before this function returns, which is why the callers
    // can pass lambdas that capture their locals by reference.
    int status = call();
    // Zero is the only success; a positive status raises just as a negative one does. A read that
    // ends with -103, for example, is raised under the caller's context string together with the
    // messages logged since the clear.
    if (status != 0) RaiseStatusWithLog(status, context, net.GetLogger());
}

}  // namespace

// Registers two readers and two writers that share one order of steps: check the network, check
// the text argument if there is one, then run the engine call through RunWithFreshLog. A new
// method of this kind should keep that order, because the log may be touched only once the network
// has been checked.
void AddNetworkFileMethods(NetworkClass& cls) {
    cls.def(
           "read_file",
           [](PyNetwork& self, const std::string& path) {
               // Everything below works on the checked reference, not on self.net, so the check
               // cannot be skipped by accident.
               QUV_network& net = NetworkValidation(&self.net);
               // A Python str may hold a zero byte, while the engine takes a C string that ends at
               // the first one. Without this check a path such as "a.net", a zero byte and "x"
               // would open "a.net".
               WholeTextValidation(path, -2, "Network.ReadFile");
               // The pointer from c_str() stays good for the whole read, as path outlives the
               // call. The binding does not release the interpreter lock, so other Python threads
               // wait until the engine returns.
               RunWithFreshLog(net, "Network.ReadFile", [&] { return net.ReadFile(path.c_str(), 0, nullptr); });
           },
           R"doc(Reads network from a file

Replaces the whole network (nodes, tables, settings, submodels, cases, layout) by the one in the
file, whatever its format, chosen by the extension (any letter case): .xquv and .qquv (the XML
format), .quv, .dne (Netica), .erg (Ergo), .net (Hugin), .dsc (MSBN), .bif (XMLBIF 0.3) and .dxp
(KI diagnostic files). The network changes only when the whole file reads: after a failure it is
as it was. What the reader warns about (a table given twice, XML content skipped) does not stop
the read; redirect_log shows the warnings.

Args:
    xquv_file (str): the path of the file, of any of the extensions above.

Raises:
    TOLVAException: -2 for an extension that names no format; -103 for a file that cannot be
        opened (the message gives the system's reason) or is not a regular file, and for
        malformed XML; the readers' own codes for a file that breaks its format (-127 a syntax
        error, -128 an early end, -4 a table of the wrong size, and so on). The message names the
        line and what was wrong.

Example:
    net.read_file("asia.net"))doc", py::arg("xquv_file"))
        .def(
            "read_string",
            [](PyNetwork& self, const std::string& text) {
                QUV_network& net = NetworkValidation(&self.net);
                // XML cut at a zero byte would reach the parser as a shorter document. The check
                // comes before RunWithFreshLog, so a refused text neither starts a read nor clears
                // the log of the call before it.
                WholeTextValidation(text, -2, "Network.ReadString");
                RunWithFreshLog(net, "Network.ReadString", [&] { return net.ReadString(text.c_str(), nullptr); });
            },
            R"doc(Reads network from a string

Replaces the whole network by the one the text describes, in the XML format that write_string
gives. The network changes only when the whole text reads.

Args:
    xquv_string (str): the XML text of a network.

Raises:
    TOLVAException: -103 for text that is not well-formed XML (the message names the line and
        column); the reader's own codes for XML that is no network of this format.)doc", py::arg("xquv_string"))
        .def(
            "write_file",
            [](PyNetwork& self, const std::string& path) {
                QUV_network& net = NetworkValidation(&self.net);
                // Cut at a zero byte, the path would name another file, which would be overwritten.
                WholeTextValidation(path, -2, "Network.WriteFile");
                RunWithFreshLog(net, "Network.WriteFile", [&] { return net.WriteFile(path.c_str(), 0, nullptr); });
            },
            R"doc(Writes network to a file

Writes the network in the format the extension names (any letter case), not only XML: .xquv and
.qquv (the XML format, which keeps all the model but evidence and the algorithms chosen, as
write_string says), .quv, .dne (Netica), .erg (Ergo, networks of probability and truth tables
only), .net (Hugin), .dsc (MSBN) and .bif (XMLBIF 0.3). The formats
of other tools drop what they cannot say (layout, documentation, diagnostic data); a writer
refuses a network its format cannot hold (a dynamic network outside the XML format, say) rather
than write one that reads back as another, and leaves any earlier file as it was.

Args:
    xquv_file (str): the path to write; an existing file is replaced.

Raises:
    TOLVAException: -2 for an extension that names no format, for .dxp (read only) and for a
        network the format cannot hold (the message says why), a user property its reader would
        not give back among them (in .net one named label, position or states, in the XML format
        a value holding a control character); -103 (-101 for
        .bif) for a file that cannot be written, such as one in a folder that does not exist.

Example:
    net.write_file("model.net")     # Hugin, for pgmpy or pyAgrum
    net.write_file("model.bif")     # XMLBIF: also the ids .net files carry badly to them
                                    # (net, node, letters beyond ASCII))doc", py::arg("xquv_file"))
        .def(
            "write_string",
            [](PyNetwork& self) {
                // There is no text argument to check here, so the network check is the only step
                // before the engine runs.
                QUV_network& net = NetworkValidation(&self.net);
                std::string out;
                // The engine fills the string through the reference. A nonzero status leaves this
                // lambda by exception, so a partly written text never reaches Python.
                RunWithFreshLog(net, "Network.WriteString", [&] { return net.WriteString(out, nullptr); });
                // pybind11 decodes the bytes as UTF-8 to build the Python str, so the engine's
                // text has to be valid UTF-8 for the conversion to succeed.
                return out;
            },
            R"doc(Serializes network to a string

The network as text in the XML format; read_string reads it back. The text keeps the model: nodes,
outcomes, arcs, definitions, targets, diagnosis data and costs, the dynamic part, cases, layout,
submodels, documentation, user properties, user-defined functions and the settings of sampling and
discretization (sample counts, seed, zero avoidance, outlier rejection, noisy-MAX decomposition,
EPIS parameters). It keeps no evidence (outcomes, values, likelihoods and controlled values entered:
store them in a case to keep them), nor the algorithms chosen (set_bayesian_algorithm,
set_influence_diagram_algorithm) or the relevance switch.

Returns:
    str: the XML text.

Raises:
    TOLVAException: for a network the XML format cannot hold (the message says why), such as a
        truth table with a row that makes no outcome certain, or a user property value with a
        character an XML document cannot hold.)doc");
}
