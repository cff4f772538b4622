#include "core/network_files.h"

#include <cctype>
#include <cstring>
#include <new>
#include <strings.h>

#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/table_capacity.h"
#include "formats/ergo_speaker.h"
#include "formats/hugin_speaker.h"
#include "formats/ki_speaker.h"
#include "formats/msbn_speaker.h"
#include "formats/network_texts.h"
#include "formats/netica_speaker.h"
#include "formats/quv_speaker.h"
#include "formats/xmlbif_speaker.h"
#include "formats/xquv_speaker.h"

int QUV_formatFromFileName(const char* fileName) {
    if (!fileName) return -2;
    const char* dot = std::strrchr(fileName, '.');
    if (!dot) return -2;
    const char* extension = dot + 1;
    struct Entry {
        const char* extension;
        int code;
    };
    static const Entry kEntries[] = {{"xquv", QUV_FORMAT_XQUV}, {"qquv", QUV_FORMAT_XQUV}, {"erg", QUV_FORMAT_ERGO},
                                     {"dne", QUV_FORMAT_NETICA}, {"dsc", QUV_FORMAT_MSBN},  {"quv", QUV_FORMAT_QUV},
                                     {"net", QUV_FORMAT_HUGIN},  {"dxp", QUV_FORMAT_KI},    {"bif", QUV_FORMAT_XMLBIF}};
    for (const Entry& entry : kEntries) {
        if (strcasecmp(extension, entry.extension) == 0) return entry.code;
    }
    return -2;
}

std::unique_ptr<QUV_fileFormat> QUV_speakerForFile(QUV_network& network, const char* fileName, int& formatCode,
                                                   bool writing) {
    const bool byName = formatCode == 0;
    if (byName) formatCode = QUV_formatFromFileName(fileName);
    switch (formatCode) {
        case QUV_FORMAT_XQUV:
            return std::make_unique<QUV_xquvSpeaker>(&network);
        case QUV_FORMAT_QUV:
            return std::make_unique<QUV_quvSpeaker>(&network);
        case QUV_FORMAT_KI:
            return std::make_unique<QUV_kiSpeaker>(&network);
        case QUV_FORMAT_ERGO:
            return std::make_unique<QUV_ergoSpeaker>(&network);
        case QUV_FORMAT_MSBN:
            return std::make_unique<QUV_microsoftSpeaker>(&network);
        case QUV_FORMAT_HUGIN:
            return std::make_unique<QUV_huginSpeaker>(&network);
        case QUV_FORMAT_XMLBIF:
            return std::make_unique<QUV_xmlbifSpeaker>(&network);
        case QUV_FORMAT_NETICA:
            return std::make_unique<QUV_neticaSpeaker>(&network);
        default:
            // A format chosen by the name: say which names are taken.
            if (!byName) {
                network.GetLogger().Log(-2, "Unknown File Format");
            } else if (writing) {
                network.GetLogger().Log(-2, "Unknown File Format: the file name must end in .xquv, .qquv, .erg, "
                                            ".dne, .dsc, .quv, .net or .bif (letter case ignored)");
            } else {
                network.GetLogger().Log(-2, "Unknown File Format: the file name must end in .xquv, .qquv, .erg, "
                                            ".dne, .dsc, .quv, .net, .bif or .dxp (letter case ignored)");
            }
            return nullptr;
    }
}

void QUV_network::BeginRead(QUV_fileFormat& speaker) {
    // The log, the post-update callback and the handle provider belong to the caller, not to the
    // model being replaced.
    std::unique_ptr<Logger> logger = std::move(logger_);
    logger_ = std::make_unique<Logger>();  // whatever the teardown logs is not the caller's
    QUV_postUpdateCallback* postUpdate = postUpdate_;
    QUV_handleProvider* handleProvider = handleProvider_;
    Clear();
    logger_ = std::move(logger);
    postUpdate_ = postUpdate;
    handleProvider_ = handleProvider;
    int flags = QUV_LOADING_READING;
    if (speaker.SkipIdChecks()) flags |= QUV_LOADING_IDS_VALID;
    if (speaker.SkipCycleChecks()) flags |= QUV_LOADING_ACYCLIC;
    loadingFlags_ = flags;
}

// A reader builds through the network's own operations and may stop anywhere; building into a fresh
// network keeps a failed read from leaving a half-read model (or an emptied one) behind. The fresh
// network logs into this network's logger, so a redirection the caller made sees the messages.
template <class Read>
int QUV_network::ReadReplacingModel(Read read) {
    try {
        return ReadIntoFresh(read);
    } catch (const std::bad_alloc&) {
        // What was read went with the stack, this network is as it was: the figures are the process's
        // without the half-read network.
        return logger_->Log(-42, ("ERROR: memory ran out while the network was read: " + QUV_describeMemoryUse()).c_str());
    }
}

template <class Read>
int QUV_network::ReadIntoFresh(Read read) {
    QUV_network fresh;
    // The logger goes back to this network however the read ends, an exception included.
    struct LentLogger {
        QUV_network& owner;
        QUV_network& borrower;
        LentLogger(QUV_network& o, QUV_network& b) : owner(o), borrower(b) {
            std::swap(owner.logger_, borrower.logger_);
        }
        ~LentLogger() { std::swap(owner.logger_, borrower.logger_); }
    } lent(*this, fresh);
    fresh.postUpdate_ = postUpdate_;
    fresh.handleProvider_ = handleProvider_;
    fresh.epis_ = epis_;
    fresh.annealedMap_ = annealedMap_;
    // Serials stay unique over the life of this network object, or an analysis that kept a handle
    // and its serial would take a read node for the one it knew.
    fresh.lastNodeSerial_ = lastNodeSerial_;
    const int status = read(fresh);
    fresh.loadingFlags_ = 0;
    if (status == 0) {
        SwapModel(fresh);
        lastNodeSerial_ = fresh.lastNodeSerial_;
    }
    return status;
}

namespace {

// The text readers take any character between quotes, the XML format none that XML cannot hold: a
// network read with such a text in a name or a description could not be saved in its own format, so
// the read fails, naming the text and the character.
int RefuseUnheldTexts(QUV_network& read) {
    const std::string found = QUV_findUnheldNetworkText(read);
    if (found.empty()) return 0;
    std::string text = found;
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return read.GetLogger().LogFormat(
        -126, "ERROR: %s, which no name or text of a network may hold, as XML files cannot hold it", text.c_str());
}

}  // namespace

int QUV_network::ReadFile(const char* fileName, int formatCode, void* extension) {
    return ReadReplacingModel([&](QUV_network& fresh) {
        std::unique_ptr<QUV_fileFormat> speaker = QUV_speakerForFile(fresh, fileName, formatCode);
        if (!speaker) return -2;
        if (extension) speaker->SetExtension(extension);
        fresh.BeginRead(*speaker);
        const int status = speaker->Read(fileName);
        return status != 0 ? status : RefuseUnheldTexts(fresh);
    });
}

int QUV_network::WriteFile(const char* fileName, int formatCode, void* extension) {
    std::unique_ptr<QUV_fileFormat> speaker = QUV_speakerForFile(*this, fileName, formatCode, true);
    if (!speaker) return -2;
    if (extension) speaker->SetExtension(extension);
    return speaker->Write(fileName);
}

int QUV_network::ReadString(const char* text, void* extension) {
    return ReadReplacingModel([&](QUV_network& fresh) {
        QUV_xquvSpeaker speaker(&fresh);
        speaker.SetExtension(extension);
        fresh.BeginRead(speaker);
        return speaker.ReadString(text);
    });
}

int QUV_network::WriteString(std::string& out, void* extension) {
    out.clear();
    // Every entry of every table takes two bytes of the text at the least (a digit and a blank): a
    // text that cannot fit even so is refused before seconds of writing end in memory exhaustion.
    std::string why;
    if (QUV_checkNetworkTables(*this, "The text of the network", 2.0, why) != 0) {
        return logger_->Log(-42, why.c_str());
    }
    QUV_xquvSpeaker speaker(this);
    speaker.SetExtension(extension);
    return speaker.WriteString(out);
}

int QUV_network::SetEPISParams(const QUV_episParams& params) {
    // Written so that an epsilon that is not a number fails the comparisons; an epsilon is a probability
    // and is never negative.
    // The reasons name the fields as the Python record does.
    const char* why = nullptr;
    if (params.proplen <= 0) {
        why = "propagation_length must be 1 or more";
    } else if (params.numstates1 >= params.numstates2) {
        why = "num_state_small must be below num_state_medium";
    } else if (params.numstates2 >= params.numstates3) {
        why = "num_state_medium must be below num_state_big";
    } else if (!(params.eps1 >= params.eps2)) {
        why = "state_small_epsil must be a number no smaller than state_medium_epsil";
    } else if (!(params.eps2 >= params.eps3)) {
        why = "state_medium_epsil must be a number no smaller than state_big_epsil";
    } else if (!(params.eps3 >= 0.0)) {
        why = "state_big_epsil must be a number no smaller than 0";
    } else if (!(params.eps4 >= 0.0)) {
        why = "state_otherwise must be a number no smaller than 0";
    }
    if (why) {
        return logger_->LogFormat(
            -2,
            "EPIS parameters (propagation_length %d, num_state_small %d, num_state_medium %d, "
            "num_state_big %d, state_small_epsil %g, state_medium_epsil %g, state_big_epsil %g, "
            "state_otherwise %g): %s",
            params.proplen, params.numstates1, params.numstates2, params.numstates3, params.eps1, params.eps2,
            params.eps3, params.eps4, why);
    }
    if (!(epis_ == params)) InvalidateAllValues();
    epis_ = params;
    return 0;
}
