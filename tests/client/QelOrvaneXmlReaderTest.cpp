/*
 * Feeds whole byte arrays to the XML reader and compares the handler calls it makes with an
 * expected log. The helper events() installs a start and an end handler that append to one list,
 * parses once, and returns the list together with the completeness result. A test can therefore
 * check both what was delivered before a fault and that the fault was reported.
 */
#include "client/QelOrvaneXmlReader.h"

#include <QStringList>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

namespace {

// Records "<name attr=value>" at starts and "name=text" at ends.
QStringList events(const QByteArray& body, bool* complete)
{
    QStringList log;
    QelOrvaneXmlReader reader;
    reader.setStartElementHandler([&](QStringView name, const QXmlStreamAttributes& attributes) {
        QString entry = QLatin1Char('<') + name.toString();
        for (const QXmlStreamAttribute& attribute : attributes)
            entry += QLatin1Char(' ') + attribute.qualifiedName().toString() + QLatin1Char('=') +
                     attribute.value().toString();
        log.append(entry + QLatin1Char('>'));
    });
    reader.setEndElementHandler([&](QStringView name, const QString& text) {
        log.append(name.toString() + QLatin1Char('=') + text);
    });
    *complete = reader.parse(body);
    // The return value of parse() and the later answer of parsedCompletely() must agree for every
    // body.
    EXPECT_EQ(reader.parsedCompletely(), *complete);
    return log;
}

} // namespace

TEST(QelOrvaneXmlReader, DeliversElementsWithTheirOwnText)
{
    bool complete = false;
    const QStringList log =
        events("<?xml version=\"1.0\"?><a x=\"1\"><b> t &amp; u </b>tail</a>", &complete);
    EXPECT_TRUE(complete);
    // The text of "a" holds that of its child "b" followed by "tail". White space is kept and
    // "&amp;" arrives decoded.
    EXPECT_EQ(log, QStringList({"<a x=1>", "<b>", "b= t & u ", "a= t & u tail"}));
}

TEST(QelOrvaneXmlReader, KeepsEventsBeforeAFaultAndReportsIt)
{
    // An element cut off before its end tag gives a start event only: the third "i" opens, but its
    // "3" is never delivered. The second "i" gives "2" and not "12", so text does not run on
    // between siblings.
    const std::pair<QByteArray, QStringList> cases[] = {
        {"<list><i>1</i><i>2</i><i>3", {"<list>", "<i>", "i=1", "<i>", "i=2", "<i>"}},
        {"<list><i>1</i></wrong>", {"<list>", "<i>", "i=1"}},
        {"not xml", {}},
    };
    for (const auto& [body, expected] : cases) {
        bool complete = true;
        EXPECT_EQ(events(body, &complete), expected) << body.toStdString();
        EXPECT_FALSE(complete) << body.toStdString();
    }
}

TEST(QelOrvaneXmlReader, EmptyBodyIsComplete)
{
    bool complete = false;
    EXPECT_TRUE(events("", &complete).isEmpty());
    EXPECT_TRUE(complete);
    // White space alone counts as complete, unlike the text "not xml" above.
    EXPECT_TRUE(events(" \n", &complete).isEmpty());
    EXPECT_TRUE(complete);
}

TEST(QelOrvaneXmlReader, RefusesDocumentTypeDeclarations)
{
    // The declaration stands before the root element, so refusing it must leave the log empty:
    // neither the start of "a" nor the entity's text reaches a handler.
    const QByteArray body = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"boom\">]>"
                            "<a>&e;</a>";
    bool complete = true;
    const QStringList log = events(body, &complete);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(log.isEmpty());
}
