// Code-length construction for the packer's Huffman tables.
#pragma once

#include <cstdint>

namespace rarpack {

// The decoder's longest code: lengths travel as 4-bit values.
constexpr int kMaxCodeLength = 15;

// Optimal code lengths (0 = symbol unused) for the given frequencies, none longer than
// maxLength (package-merge). With two or more used symbols the code is complete (Kraft
// sum exactly 1). A lone used symbol gets length 1 together with one neighbour, so that
// every bit pattern still decodes to a real symbol.
void buildCodeLengths(const uint32_t* frequencies, int count, int maxLength, uint8_t* lengths);

// Canonical code values as the decoder assigns them: by length, then by symbol index.
// codes[i] holds lengths[i] significant bits, sent most significant first.
void buildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace rarpack
