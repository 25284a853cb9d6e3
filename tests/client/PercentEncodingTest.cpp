/*
 * Checks the percent-encoding of QelOrvaneRequest in both directions, with fixed tables first and
 * random texts after. The two encoders differ in the slash alone: the general one escapes it, the
 * one for object names keeps it as a path separator. One decoder serves both, and it gives either
 * the whole text or none.
 */
#include "client/QelOrvaneRequest.h"

#include <random>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

TEST(PercentEncoding, EncodesEverythingButUnreservedCharacters)
{
    // Text is escaped byte by byte in its UTF-8 form with upper-case digits, so "é" becomes the
    // two escapes %C3%A9. NUL is escaped like other bytes and does not end the text.
    const std::pair<QString, QString> cases[] = {
        {"AZaz09-_.~", "AZaz09-_.~"},
        {QString::fromUtf8("é"), "%C3%A9"},
        {" ", "%20"},
        {"/", "%2F"},
        {",", "%2C"},
        {"%", "%25"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"\"\\`<>^{|}", "%22%5C%60%3C%3E%5E%7B%7C%7D"},
        {QString(QChar(0)) + "\n", "%00%0A"},
        {QString::fromUtf8("😀"), "%F0%9F%98%80"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(QelOrvaneRequest::encodeToPercentEscape(text), encoded) << text.toStdString();
}

TEST(PercentEncoding, ObjectNameEncodingKeepsSlashes)
{
    EXPECT_EQ(QelOrvaneRequest::encodeObjectNameToPercentEscape("dir/sub dir/file"),
              "dir/sub%20dir/file");
    EXPECT_EQ(QelOrvaneRequest::encodeObjectNameToPercentEscape("a?b#c%/"), "a%3Fb%23c%25/");
}

TEST(PercentEncoding, DecodesEveryEscapeOrGivesNone)
{
    // A plus sign stays a plus and a leading byte order mark is kept. One bad escape or invalid
    // UTF-8 sequence voids the whole text.
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {"a%20b", "a b"},
        {"%c3%a9", QString::fromUtf8("é")},
        {"%C3%A9", QString::fromUtf8("é")},
        {"a+b", "a+b"},
        {"%2F%2f", "//"},
        {"%00", QString(QChar(0))},
        {QString::fromUtf8("é%20"), QString::fromUtf8("é ")},
        {"%EF%BB%BFx", QString(QChar(0xFEFF)) + "x"},
        {"plain", "plain"},
        {"", ""},
        {"100%", std::nullopt},
        {"%2", std::nullopt},
        {"%zz", std::nullopt},
        {"%E9", std::nullopt},       // a lone Latin-1 byte is not UTF-8
        {"%C0%AF", std::nullopt},    // overlong form
        {"%ED%A0%80", std::nullopt}, // encoded surrogate
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(QelOrvaneRequest::decodeFromPercentEscape(text), decoded)
            << text.value_or("(none)").toStdString();
}

TEST(PercentEncoding, DecodingAnEncodedTextGivesItBack)
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(12345);
    // Code points from every UTF-8 length, NUL and the escape characters themselves.
    const char32_t pool[] = {0x00,  0x25,  0x2B,   0x2F,   0x20,    0x41,    0x7F,    0xE9,
                             0x7FF, 0x800, 0xFFFD, 0xFEFF, 0x10000, 0x1F600, 0x10FFFF};
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<size_t> pick(0, std::size(pool) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int round = 0; round < 500; ++round) {
        std::u32string codePoints;
        // Counting down draws the length once per text; a length of 0 tests the empty text.
        for (int i = length(random); i > 0; --i)
            codePoints.push_back(pool[pick(random)]);
        const QString text =
            QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size()));
        ASSERT_EQ(QelOrvaneRequest::decodeFromPercentEscape(
                      QelOrvaneRequest::encodeToPercentEscape(text)),
                  text);
        // An unescaped slash decodes to itself, so this form comes back too.
        ASSERT_EQ(QelOrvaneRequest::decodeFromPercentEscape(
                      QelOrvaneRequest::encodeObjectNameToPercentEscape(text)),
                  text);
    }
}
