#include "formats/network_format.h"

#include <charconv>
#include <cstdio>

#include "core/network.h"
#include "core/numeric.h"

QUV_fileFormat::QUV_fileFormat(QUV_network* network) : network_(network) {}

QUV_fileFormat::~QUV_fileFormat() { outFile_.Close(); }

int QUV_fileFormat::ReportError(int code, const char* text) {
    if (code == 0 || !network_) return code;
    if (!lexer_) return network_->GetLogger().Log(code, text, nullptr);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "(line %d) : ", lexer_->GetLineNumber());
    return network_->GetLogger().Log(code, text, prefix);
}

int QUV_fileFormat::ReportErrorFormat(int code, const char* format, ...) {
    if (code == 0 || !network_) return code;
    int used = 0;
    if (lexer_) used = std::snprintf(message_, sizeof message_, "(line %d) : ", lexer_->GetLineNumber());
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message_ + used, sizeof message_ - static_cast<size_t>(used), format, arguments);
    va_end(arguments);
    return network_->GetLogger().Log(code, message_, nullptr);
}

int QUV_fileFormat::OpenLexer(int mode, const char* path) {
    lexer_ = std::make_unique<QUV_lexer>(mode, network_ ? &network_->GetLogger() : nullptr);
    tokenKind_ = QUV_TOKEN_NONE;
    tokenText_ = nullptr;
    tokenLength_ = 0;
    return lexer_->OpenFile(path);
}

void QUV_fileFormat::SetLexerText(int mode, const char* text) {
    lexer_ = std::make_unique<QUV_lexer>(mode, network_ ? &network_->GetLogger() : nullptr);
    tokenKind_ = QUV_TOKEN_NONE;
    tokenText_ = nullptr;
    tokenLength_ = 0;
    lexer_->SetText(text);
}

int QUV_fileFormat::OpenOutput(const char* fileName) {
    return outFile_.Open(fileName, QUV_TEXTFILE_WRITE, network_ ? &network_->GetLogger() : nullptr);
}

int QUV_fileFormat::CloseOutput() {
    outFile_.Close();
    if (!outFile_.HadWriteFailure()) return 0;
    return ReportError(-103, "ERROR: Writing the file failed");
}

void QUV_textNumber(double x, std::string& out) {
    if (x == QUV_UNDEFINED_VALUE || x == QUV_ILLEGAL_VALUE || x == QUV_NOT_AVAILABLE_VALUE) {
        QUV_doubleToText(out, x);
        return;
    }
    // Infinities come from numbers too large for a double; written so, they read back the same.
    if (x == QUV_infinity() || x == -QUV_infinity()) {
        out = x > 0 ? "1e999" : "-1e999";
        return;
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    out.assign(buffer, result.ptr);
}
