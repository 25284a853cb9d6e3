#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QXmlStreamAttributes>

// The event reader every reply parser uses. Element starts get the attributes, element ends
// get the text collected since the most recent element start (reset at every start, not
// trimmed). Namespaces are not processed; a document type declaration stops the parse (no
// DTD or entity processing). Events before an error are delivered, so records completed
// before a fault are kept, and parse() says whether the document was read to its end.
//
// Usage:
//   QelOrvaneXmlReader reader;
//   reader.setStartElementHandler([&](QStringView name, const QXmlStreamAttributes& a) {...});
//   reader.setEndElementHandler([&](QStringView name, const QString& text) {...});
//   request.parseReplyXml(reader); // or reader.parse(bytes)
class QelOrvaneXmlReader
{
public:
    using StartElementHandler =
        std::function<void(QStringView name, const QXmlStreamAttributes& attributes)>;
    using EndElementHandler = std::function<void(QStringView name, const QString& text)>;

    void setStartElementHandler(StartElementHandler handler);
    void setEndElementHandler(EndElementHandler handler);

    // True when the whole body parsed as a well-formed document. A body that is empty or only
    // white space counts as complete: there was nothing to cut short.
    bool parse(const QByteArray& body);
    bool parsedCompletely() const { return m_parsedCompletely; }
    // The parser's message after an incomplete parse, for diagnostics.
    QString errorString() const { return m_errorString; }

    // The attribute's value, an empty one included; none when the element lacks it.
    static std::optional<QString> attribute(const QXmlStreamAttributes& attributes,
                                            const QString& key);

private:
    StartElementHandler m_startElement;
    EndElementHandler m_endElement;
    bool m_parsedCompletely = false;
    QString m_errorString;
};
