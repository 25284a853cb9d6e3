/*
 * Checks what each text formatter accepts, refuses and rewrites while a user types. Most tests
 * hand expectCases() a table of typed and shown texts, which calls validate() directly. The last
 * test puts a formatter into a real QLineEdit to see the effect of those answers on the field, and
 * so needs a running QApplication. Conversion between texts and values is checked apart from
 * validation.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "services/transformers/GroupAndGroupMemberFormatter.h"
#include "services/transformers/MetadataKeyFormatter.h"
#include "services/transformers/NonEmptyStringFormatter.h"
#include "support/QtPrinters.h"

namespace {

// One text to validate, with the text expected in the field afterwards; the two differ where the
// formatter lower-cases.
struct Case
{
    const char* typed; // UTF-8
    const char* shown; // nullptr: refused
};

void expectCases(const TextFormatter& formatter, std::initializer_list<Case> cases)
{
    for (const Case& testCase : cases) {
        // validate() takes the text and cursor by reference and may change both, so each case
        // works on its own copies, with the cursor at the end as after typing.
        QString input = QString::fromUtf8(testCase.typed);
        int position = static_cast<int>(input.size());
        const QValidator::State state = formatter.validate(input, position);
        if (!testCase.shown) {
            EXPECT_EQ(state, QValidator::Invalid) << testCase.typed;
            // For a refused text only the state counts; what validate() leaves in the input is not
            // checked.
            continue;
        }
        EXPECT_EQ(state, QValidator::Acceptable) << testCase.typed;
        EXPECT_EQ(input, QString::fromUtf8(testCase.shown)) << testCase.typed;
        // A rewrite must not leave the cursor beyond the end of the text.
        EXPECT_LE(position, input.size()) << testCase.typed;
    }
}

} // namespace

TEST(TextFormatterTest, MetadataKeyAcceptsUnicodeLettersMarksDigitsAndUnderscore)
{
    // The letter outside the basic plane must come back in lower case, its last byte going from 80
    // to A8. That works only on whole code points, since half of a UTF-16 pair has no case of its
    // own.
    expectCases(MetadataKeyFormatter(), {
                                            {"Color", "color"},
                                            {"color_2", "color_2"},
                                            {"Ünïcode", "ünïcode"},
                                            // A combining mark after a letter.
                                            {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},
                                            // A letter outside the basic plane, one code
                                            // point in two UTF-16 units.
                                            {"\xF0\x90\x90\x80x", "\xF0\x90\x90\xA8x"},
                                            {"\xE0\xA5\xA9", "\xE0\xA5\xA9"},
                                            {"", nullptr},
                                            {"a-b", nullptr},
                                            {"a b", nullptr},
                                            {"a.b", nullptr},
                                            {"smile\xF0\x9F\x98\x80", nullptr},
                                        });
}

// The rules differ from those for metadata keys: here "." and "@" are accepted and "_" is refused,
// while a metadata key has it the other way round.
TEST(TextFormatterTest, GroupNameRefusesTheSeparators)
{
    expectCases(GroupAndGroupMemberFormatter(), {
                                                    {"Team1", "team1"},
                                                    {"a.b@c", "a.b@c"},
                                                    {"", nullptr},
                                                    {"a b", nullptr},
                                                    {"a,b", nullptr},
                                                    {"a-b", nullptr},
                                                    {"a;b", nullptr},
                                                    {"a_b", nullptr},
                                                    {"a~b", nullptr},
                                                });
}

// A single space counts as text, and capitals are kept.
TEST(TextFormatterTest, NonEmptyRefusesOnlyTheEmptyText)
{
    expectCases(NonEmptyStringFormatter(),
                {{"Any Thing-_~", "Any Thing-_~"}, {" ", " "}, {"", nullptr}});
}

// Conversion applies none of the validation rules: "Key" keeps its capital, and "Any Text" passes
// although validate() would refuse its space. A missing value gives no text at all.
TEST(TextFormatterTest, ValuesAreTheTextsThemselves)
{
    const MetadataKeyFormatter formatter;
    EXPECT_EQ(formatter.stringForObjectValue(QString("Key")), QString("Key"));
    EXPECT_EQ(formatter.stringForObjectValue(QVariant()), std::nullopt);
    EXPECT_EQ(formatter.getObjectValue("Any Text"), "Any Text");
}

TEST(TextFormatterTest, FieldKeepsItsTextOnARefusedKeystrokeAndShowsTheLowerCase)
{
    QLineEdit field;
    GroupAndGroupMemberFormatter formatter;
    field.setValidator(&formatter);
    field.setFocus();
    field.insert("Team");
    EXPECT_EQ(field.text(), "team");
    // The validator answers Invalid for "team_", so the field drops the insertion.
    field.insert("_");
    EXPECT_EQ(field.text(), "team");
    // Moves the cursor to the end without selecting, so that each backspace removes one letter.
    field.end(false);
    field.backspace();
    field.backspace();
    field.backspace();
    // The fourth backspace would empty the field, which the formatter refuses, so "t" stays.
    field.backspace();
    EXPECT_EQ(field.text(), "t");
}
