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
