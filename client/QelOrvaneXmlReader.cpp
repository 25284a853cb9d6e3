/*
 * Feeds a reply body through a streaming parser and turns its tokens into calls to two optional
 * handlers. Both run inside parse(), on the caller's thread. The name they get is a view of the
 * current token, so a handler copies what it keeps.
 */
#include "client/QelOrvaneXmlReader.h"

#include <QXmlStreamReader>

void QelOrvaneXmlReader::setStartElementHandler(StartElementHandler handler)
{
    m_startElement = std::move(handler);
}

void QelOrvaneXmlReader::setEndElementHandler(EndElementHandler handler)
{
    m_endElement = std::move(handler);
}

bool QelOrvaneXmlReader::parse(const QByteArray& body)
{
    m_errorString.clear();
    // The stream reader reports an empty document as an error, so this case returns before one is
    // created.
    if (body.trimmed().isEmpty()) {
        m_parsedCompletely = true;
        return true;
    }

    QXmlStreamReader xml(body);
    xml.setNamespaceProcessing(false);
    QString text;
    bool stoppedAtDtd = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (m_startElement) m_startElement(xml.qualifiedName(), xml.attributes());
            text.clear();
            break;
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            // The text is not cleared here: a parent holding x, a child with y, then z ends with
            // "yz", the child with "y".
            if (m_endElement) m_endElement(xml.qualifiedName(), text);
            break;
        case QXmlStreamReader::DTD:
            // Replies never carry a DTD; refusing it keeps entity declarations out.
            stoppedAtDtd = true;
            break;
        default:
            break;
        }
        // The break in the DTD case leaves only the switch; this one ends the loop.
        if (stoppedAtDtd) break;
    }
    if (stoppedAtDtd)
        m_errorString = QStringLiteral("document type declaration refused");
    else if (xml.hasError())
        m_errorString = xml.errorString();
    m_parsedCompletely = !stoppedAtDtd && !xml.hasError();
    return m_parsedCompletely;
}

std::optional<QString> QelOrvaneXmlReader::attribute(const QXmlStreamAttributes& attributes,
                                                     const QString& key)
{
    if (!attributes.hasAttribute(key)) return std::nullopt;
    return attributes.value(key).toString();
}
