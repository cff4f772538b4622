/*
 * Builds the message for the first text refused: the callback's true stops the walk, so a later
 * one never overwrites it.
 */
#include "formats/network_texts.h"

#include "core/utf8_text.h"

std::string QUV_findUnheldNetworkText(QUV_network& net) {
    std::string found;
    QUV_anyNetworkText(net, [&](const char* text, auto&& field) {
        int length = 0;
        const char* at = QUV_findUnheldCharacter(text, &length);
        if (at == nullptr) return false;
        found = field() + " holds " + QUV_unheldCharacterText(at, length);
        return true;
    });
    return found;
}
