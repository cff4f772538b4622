#pragma once

// Choosing the speaker of a network file format.
//
// Format codes: 1 "erg", 2 "dne", 3 "dsc", 4 "quv", 5 "net", 6 "bif", 7 "dxp" (reading only),
// 8 "xquv" or "qquv".

#include <memory>

class QUV_fileFormat;
class QUV_network;

inline constexpr int QUV_FORMAT_ERGO = 1;
inline constexpr int QUV_FORMAT_NETICA = 2;
inline constexpr int QUV_FORMAT_MSBN = 3;
inline constexpr int QUV_FORMAT_QUV = 4;
inline constexpr int QUV_FORMAT_HUGIN = 5;
inline constexpr int QUV_FORMAT_XMLBIF = 6;
inline constexpr int QUV_FORMAT_KI = 7;
inline constexpr int QUV_FORMAT_XQUV = 8;

// The format code of a file name, from the text after its last '.', ignoring case; -2 for no name,
// no '.', or an extension of no format.
int QUV_formatFromFileName(const char* fileName);

// A new speaker for the network. A formatCode of 0 is first derived from the file name and written
// back (-2 when none matches). Null, with (-2, "Unknown File Format") logged, for a code that has no
// speaker in this build; when the code came from the name, the message goes on to list the extensions
// that are read (or, writing, written).
std::unique_ptr<QUV_fileFormat> QUV_speakerForFile(QUV_network& network, const char* fileName, int& formatCode,
                                                   bool writing = false);
