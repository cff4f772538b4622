// Placeholders of the algorithm entries whose implementation is not part of the engine yet. Each
// implementation, when it lands, removes its placeholder from this file.

#include "inference/bn_algorithms.h"

int QUV_updateBeliefsCliquePotentials(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
