/*
 * Checks that a document too deep, too large or with too many attributes or start tags is refused
 * before it can reach a target. Helpers build texts on both sides of a limit; verdictOf asks the
 * check alone, while importDocument runs the whole import into a RecordingTarget, whose empty call
 * list shows that nothing was applied. The parameterized suite at the end holds the check's own
 * walk over the text, measureDocument, against the tree TinyXML builds from the same bytes. The
 * limits mean something only while those two agree.
 */
#include "document_reader.h"
#include "document_safety.h"
#include "recording_target.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <algorithm>
#include <string>

namespace {

using namespace vyr::paramfile;
using vyr::paramfile::test::RecordingTarget;

std::string repeat(const std::string& piece, int times)
{
    std::string s;
    s.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// VariCfgSec holding one real section and then `levels` - 1 nested elements.
std::string nestedDocument(int levels)
{
    // The root is level one, so 32 levels take 31 nested elements. The stCMS section comes first
    // and gives an accepted import one visible call, "port 1".
    return R"(<VariCfgSec><stCMS usFD_Port="1"/>)" + repeat("<a>", levels - 1) + repeat("</a>", levels - 1) +
           "</VariCfgSec>";
}

SafetyVerdict verdictOf(const std::string& text)
{
    // The 64 zero bytes keep a read that steps a little past the end of the text inside this
    // string, still on a zero.
    const std::string padded = text + std::string(64, '\0');
    return checkDocumentSafety(padded.c_str());
}

TEST(DocumentSafety, NestingUpToTheLimitLoadsOneLevelMoreIsRefused)
{
    RecordingTarget target;
    EXPECT_EQ(importDocument(nestedDocument(32), target), ReadResult::Applied);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"port 1"}));

    RecordingTarget refused;
    // The verdict is asked for as well because FormatError alone would not tell which limit
    // refused the document.
    EXPECT_EQ(verdictOf(nestedDocument(33)), SafetyVerdict::TooDeep);
    EXPECT_EQ(importDocument(nestedDocument(33), refused), ReadResult::FormatError);
    EXPECT_TRUE(refused.calls.empty());
}

TEST(DocumentSafety, NestingThatWouldOverflowTheParserStackIsRefusedWithoutParsing)
{
    // TinyXML recurses once per level and overflows an 8 MiB stack near 37,000.
    const std::string deep = R"(<VariCfgSec><stCMS usFD_Port="1"/>)" + repeat("<a>", 200000);
    // The text has no end tags, since start tags alone make the depth. At 34 + 200000 * 3 =
    // 600,034 bytes it would take TinyXML far past the level where its stack gives out, so a plain
    // FormatError shows that the refusal came before the parser ran.
    RecordingTarget target;
    EXPECT_EQ(importDocument(deep, target), ReadResult::FormatError);
    EXPECT_TRUE(target.calls.empty());
}

TEST(DocumentSafety, TooManyAttributesInOneElementAreRefused)
{
    auto withAttributes = [](int count) {
        std::string attributes;
        // The names a0, a1 and so on must differ: TinyXML stops at a duplicate attribute, as a
        // case further down shows.
        for (int i = 0; i < count; ++i)
            attributes += " a" + std::to_string(i) + "=\"1\"";
        return R"(<VariCfgSec><stCMS usFD_Port="1"/><stPtt)" + attributes + "/></VariCfgSec>";
    };
    // The limit holds for one element, not for the document: with the one attribute of stCMS this
    // text has 257 and still passes.
    EXPECT_EQ(verdictOf(withAttributes(256)), SafetyVerdict::Acceptable);
    EXPECT_EQ(verdictOf(withAttributes(257)), SafetyVerdict::TooManyAttributes);
    RecordingTarget target;
    EXPECT_EQ(importDocument(withAttributes(100000), target), ReadResult::FormatError);
    EXPECT_TRUE(target.calls.empty());
}

TEST(DocumentSafety, DocumentsAboveOneMebibyteAreRefused)
{
    const std::string head = R"(<VariCfgSec><stCMS usFD_Port="1"/><!--)";
    const std::string tail = "--></VariCfgSec>";
    const std::size_t limit = SafetyLimits{}.maxBytes;
    // The filler sits in a comment, so it adds bytes but no elements or values. Its length is the
    // limit less the 38 bytes of head and the 16 of tail.
    const std::string atLimit = head + std::string(limit - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(atLimit.size(), limit);

    RecordingTarget accepted, refused;
    EXPECT_EQ(importDocument(atLimit, accepted), ReadResult::Applied);
    // A blank after the root changes nothing in the structure, so the size alone makes the
    // difference.
    EXPECT_EQ(importDocument(atLimit + " ", refused), ReadResult::FormatError);
    EXPECT_TRUE(refused.calls.empty());
}

TEST(DocumentSafety, TooManyStartTagsAreRefusedWhateverTheStructure)
{
    // These are siblings only two levels deep, so neither depth nor attributes can cause the
    // refusal.
    const std::string many =
        R"(<VariCfgSec><stCMS usFD_Port="1"/>)" + repeat("<stPtt/>", 12000) + "</VariCfgSec>";
    EXPECT_EQ(verdictOf(many), SafetyVerdict::TooManyElements);
    // Start tags inside a comment count too, though the parser would make no elements of them. The
    // count is thus of the raw text and can be higher than the number of real elements.
    const std::string hidden =
        R"(<VariCfgSec><stCMS usFD_Port="1"/><!--)" + repeat("<a>", 12000) + "--></VariCfgSec>";
    EXPECT_EQ(verdictOf(hidden), SafetyVerdict::TooManyElements);
}

// Levels of the tree TinyXML built; an element without children is one level.
int treeDepth(const TiXmlNode& node)
{
    int deepest = 0;
    for (const TiXmlElement* e = node.FirstChildElement(); e; e = e->NextSiblingElement())
        deepest = std::max(deepest, treeDepth(*e));
    // The document node is no element and adds no level. For <a><b/></a>, b gives 1, a gives 2 and
    // the document stays at 2.
    return node.ToElement() ? deepest + 1 : deepest;
}

// Gives the largest count found on one element, not a sum: where a has 3 attributes and its child
// b has 4, the result is 4.
int mostAttributes(const TiXmlNode& node)
{
    int most = 0;
    if (const TiXmlElement* element = node.ToElement()) {
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            ++most;
    }
    for (const TiXmlElement* e = node.FirstChildElement(); e; e = e->NextSiblingElement())
        most = std::max(most, mostAttributes(*e));
    return most;
}

struct ShapeCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string text;
    int depth;
};

class WalkAgreesWithTheParser : public ::testing::TestWithParam<ShapeCase> {};

// The walk must see every level the parser makes: where it saw fewer, a document
// could hide its depth from the check.
TEST_P(WalkAgreesWithTheParser, OnDepthAndAttributes)
{
    const std::string padded = GetParam().text + std::string(64, '\0');
    TiXmlDocument document;
    // The parse result is not checked, because some cases stop the parser on purpose. What counts
    // is the tree built up to that point.
    document.Parse(padded.c_str());
    const DocumentShape shape = measureDocument(padded.c_str());
    // The depth written in the case is checked against both sides, so a failure shows whether the
    // parser or the walk departed from it. Attributes have no written number and are compared
    // between the two only.
    EXPECT_EQ(treeDepth(document), GetParam().depth);
    EXPECT_EQ(shape.depth, GetParam().depth);
    EXPECT_EQ(shape.maxAttributes, mostAttributes(document));
}

// Several cases turn on the encoding. With UTF-8 declared, \xE0 leads three bytes and takes "<b"
// with it, so only a, c and d remain: depth 3. Without the declaration the same bytes are read one
// by one, <b> is a tag and the depth is 4. A new case needs the depth TinyXML really builds, not
// the one the markup suggests.
INSTANTIATE_TEST_SUITE_P(
    Tricky, WalkAgreesWithTheParser,
    ::testing::Values(
        ShapeCase{"MarkupInsideQuotedValues", R"(<a x="/>"><b y='">' z="<c>"><c/></b></a>)", 3},
        ShapeCase{"MarkupInsideAComment", "<a><!-- <b><c><d> --><b></b></a>", 2},
        ShapeCase{"MarkupInsideCData", "<a><![CDATA[<b><c><d>]]><b></b></a>", 2},
        ShapeCase{"ProcessingInstructionEndsAtItsFirstGreaterThan", "<a><?pi <b> ?><c><d/></c></a>", 3},
        ShapeCase{"DeclarationWithQuotedGreaterThan", R"(<?xml version="1.0>" encoding='<x>'?><a><b/></a>)",
                  2},
        ShapeCase{"Utf8LeadByteSwallowsTheNextTag",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE0<b><c><d/></c></b></a>", 3},
        ShapeCase{"WithoutDeclarationTheSameBytesAreATag", "<a>\xE0<b><c><d/></c></b></a>", 4},
        ShapeCase{"ByteOrderMarkMeansUtf8", "\xEF\xBB\xBF<a>\xF0<b><c/></a>", 2},
        ShapeCase{"LegacyEncodingReadsByteByByte",
                  "<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xE0<b><c/></b></a>", 3},
        ShapeCase{"CharacterReferenceJumpsOverATag", "<a>&#x<b>x41;<c><d/></c></a>", 3},
        ShapeCase{"Utf8InsideAQuotedValue", "<?xml version='1.0'?><a x=\"\xE0\"/><b/>\"><c/></a>", 2},
        ShapeCase{"UnquotedValueEndsAtSlash", "<a x=1/><b><c/></b>", 2},
        ShapeCase{"SeveralTopLevelElements", "<a><b/></a><c><d><e><f/></e></d></c>", 4},
        ShapeCase{"MismatchedEndTagStopsTheParser", "<a><b></a></b><c><d><e/></d></c>", 2},
        ShapeCase{"DuplicateAttributeStopsTheParser", R"(<a x="1" x="2"><b><c/></b></a><d/>)", 1},
        ShapeCase{"SpaceAfterLessThanIsNotATag", "<a>< b><c/></a>", 2},
        ShapeCase{"TagNameStartingWithAHighByte", "<a><\xC3\xA9l><c/></\xC3\xA9l></a>", 3},
        ShapeCase{"AttributesCounted", R"(<a p="1" q='2' r=3><b s="1" t="2" u="3" v="4"/></a>)", 2},
        ShapeCase{"EndTagWithBlanks", "<a><b></b   ><c><d/></c ></a >", 3},
        ShapeCase{"UnfinishedAtTheEnd", "<a><b><c x=\"1", 3},
        ShapeCase{"UnfinishedInsideAName", "<a><b><cde", 3}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

} // namespace
