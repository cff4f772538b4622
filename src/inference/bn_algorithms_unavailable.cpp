// Placeholders of the algorithm entries whose implementation is not part of the engine yet. Each
// implementation, when it lands, removes its placeholder from this file.

#include "inference/bn_algorithms.h"

int QUV_updateBeliefsHenrion(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
int QUV_updateBeliefsPearl(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
int QUV_updateBeliefsLSampling(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
int QUV_updateBeliefsSelfImportance(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
int QUV_updateBeliefsBackSampling(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
int QUV_updateBeliefsAisSampling(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
int QUV_updateBeliefsEpisSampling(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
int QUV_updateBeliefsLbp(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
int QUV_updateBeliefsCliquePotentials(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
