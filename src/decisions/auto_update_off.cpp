/*
 * Clears the automatic-update bit on construction and restores it on destruction.
 */
#include "decisions/auto_update_off.h"

#include "core/network.h"

QUV_autoUpdateOff::QUV_autoUpdateOff(QUV_network& net) : net_(&net), wasOn_(net.IsAutoUpdate()) {
    net.SetOptionBits(QUV_OPTION_AUTO_UPDATE, false);
}

QUV_autoUpdateOff::~QUV_autoUpdateOff() {
    // A nested guard found it off and leaves it so.
    if (wasOn_) net_->SetOptionBits(QUV_OPTION_AUTO_UPDATE, true);
}
