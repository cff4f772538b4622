#pragma once

// QUV_fileFormat: the interface through which a network's file operations read a network from a
// file or write it to one. Each format is a speaker derived from it, made on one network for one
// Read or Write and then destroyed. The network's file operations reset the network before Read and
// set its loading flags from SkipIdChecks and SkipCycleChecks.

#include <cstdarg>

class QUV_network;

class QUV_fileFormat {
public:
    explicit QUV_fileFormat(QUV_network* network) : network_(network) {}
    QUV_fileFormat(const QUV_fileFormat&) = delete;
    QUV_fileFormat& operator=(const QUV_fileFormat&) = delete;
    virtual ~QUV_fileFormat() = default;

    // Reads the named file into the network; 0 or a negative status.
    virtual int Read(const char* fileName) = 0;
    // Writes the network to the named file; 0 or a negative status.
    virtual int Write(const char* fileName) = 0;
    // True when the format guarantees valid, unique node identifiers: the network then skips its
    // identifier checks while this speaker reads.
    virtual bool SkipIdChecks() { return false; }
    // True when the format guarantees acyclic arcs: the network then skips its cycle test.
    virtual bool SkipCycleChecks() { return false; }
    // Hands over the optional handler of the layout extension element; ignored by default.
    virtual void SetExtension(void* extension) {}

    // Logs (code, text) into the network's logger, a null text standing for the code's standard
    // text. Code 0 logs nothing. Returns the code, so that any engine status can be passed through.
    virtual int ReportError(int code, const char* text);
    // The same with a printf format (a literal of the caller, never data).
    virtual int ReportErrorFormat(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    QUV_network* GetNetwork() const { return network_; }

protected:
    QUV_network* network_;
};
