#pragma once

// A guard for the solvers and sensitivity analysis, which edit a network and update it on their own terms.

class QUV_network;

// Switches the network's automatic-update option off for its lifetime and sets it back as it was,
// without the update that switching it on would run.
class QUV_autoUpdateOff {
public:
    explicit QUV_autoUpdateOff(QUV_network& net);
    ~QUV_autoUpdateOff();
    QUV_autoUpdateOff(const QUV_autoUpdateOff&) = delete;
    QUV_autoUpdateOff& operator=(const QUV_autoUpdateOff&) = delete;

private:
    QUV_network* net_;
    bool wasOn_;
};
