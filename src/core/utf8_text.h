#pragma once

// Text as the binding hands it to Python: UTF-8. Files of other tools may hold names in a single-byte
// encoding instead (Latin-1 is the common one); their bytes are taken as Latin-1 characters where
// they form no UTF-8, so that every name read is text and keeps its meaning through a save.

#include <string>

// The length (2 to 4) of the well-formed UTF-8 sequence that starts at p, whose first byte is 0x80 or
// more, within [p, end); 0 when there is none: a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, or a sequence cut short by end.
int QUV_utf8SequenceLength(const unsigned char* p, const unsigned char* end);

// Rewrites every byte of text that starts no well-formed UTF-8 sequence as the UTF-8 form of the
// Latin-1 character of that byte (0xE9 becomes U+00E9, two bytes); well-formed sequences and ASCII
// stay. True when something was rewritten.
bool QUV_latin1WhereNotUtf8(std::string& text);

// The first character of text that no XML 1.0 document can hold in any way, which no name or text of a
// network may hold so that every network can be saved: a control byte other than tab, newline and
// carriage return, or the non-characters U+FFFE and U+FFFF; with malformedToo, also a byte that starts no
// well-formed UTF-8 (otherwise such bytes are passed over: they are taken as Latin-1 characters). Null
// when there is none (or text is null); *length is the length of its sequence (1 for a single byte).
const char* QUV_findUnheldCharacter(const char* text, int* length, bool malformedToo = false);

// How a message names the character that QUV_findUnheldCharacter found: "the control character
// U+0001", "the non-character U+FFFE", or "the byte 0xE9, which is no UTF-8,".
std::string QUV_unheldCharacterText(const char* at, int length);
