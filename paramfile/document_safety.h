// Checks made on a document text before TinyXML parses it. TinyXML recurses once
// per nesting level (about 37,000 levels overflow an 8 MiB stack), and its time
// grows with the square of the depth and of the number of attributes of one
// element; a parameter file needs none of that.
#pragma once

#include <tinyxml.h>

#include <cstddef>

namespace vyr::paramfile {

struct SafetyLimits {
    std::size_t maxBytes = 1024 * 1024; // a real file is well under 1 KiB
    int maxDepth = 32;                  // levels of elements; VariCfgSec and its sections make 2
    int maxAttributes = 256;            // per element; the largest section has 6
    // Counted over the raw text whatever its structure, as a second line behind
    // the exact walk: caps the depth even if the walk and the parser disagreed.
    std::size_t maxElementOpenings = 10000;
};

enum class SafetyVerdict { Acceptable, TooLarge, TooDeep, TooManyAttributes, TooManyElements };

// Walks `text` (up to its first zero byte) the way TinyXML's parser does when
// given `encoding`, without recursion and without building a tree, and says
// whether parsing it stays within the limits. `text` must be followed by at least
// 8 readable zero bytes, as in the padded parse buffer.
SafetyVerdict checkDocumentSafety(const char* text, const SafetyLimits& limits = {},
                                  TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN);

// What the walk found: levels of nested elements (an element without children
// is one level), the most attributes of one element, and the start tags read.
struct DocumentShape {
    int depth = 0;
    int maxAttributes = 0;
    std::size_t elementOpenings = 0;
};
DocumentShape measureDocument(const char* text, TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN);

} // namespace vyr::paramfile
