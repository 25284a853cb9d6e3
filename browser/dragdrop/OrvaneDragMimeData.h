#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

// The data of a drag of browser items: the own type (the drag's token and the items' name
// extensions) and "text/uri-list", whose local copies are made only when a drop target
// first asks for them, once per drag. GUI thread.
class OrvaneDragMimeData : public QMimeData
{
    Q_OBJECT

public:
    using Stage = std::function<QList<QUrl>()>;
    using Ended = std::function<void(const QString& token)>;

    OrvaneDragMimeData(QString token, QStringList extensions, Stage stage, Ended ended);
    ~OrvaneDragMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The own type's payload and what it is read back from.
    static QByteArray encode(const QString& token, const QStringList& extensions);
    struct Payload
    {
        QString token;
        QStringList extensions;
    };
    static std::optional<Payload> decode(const QByteArray& bytes);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QString m_token;
    QStringList m_extensions;
    Stage m_stage;
    Ended m_ended;
    mutable std::optional<QList<QUrl>> m_staged; // GUI thread; the first request's answer
    mutable bool m_staging = false;              // GUI thread; the first request still runs
};
