#include "formats/network_format.h"

#include "core/network.h"

int QUV_fileFormat::ReportError(int code, const char* text) {
    if (code == 0 || !network_) return code;
    return network_->GetLogger().Log(code, text, nullptr);
}

int QUV_fileFormat::ReportErrorFormat(int code, const char* format, ...) {
    if (code == 0 || !network_) return code;
    va_list arguments;
    va_start(arguments, format);
    network_->GetLogger().LogV(code, format, arguments);
    va_end(arguments);
    return code;
}
