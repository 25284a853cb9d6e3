#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// Takes over opening URLs of one scheme (in place of the desktop's browser) for its
// lifetime and keeps the URLs it was given.
class OpenedUrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit OpenedUrlRecorder(QString scheme);
    ~OpenedUrlRecorder() override;

    QList<QUrl> urls() const { return m_urls; }

public slots:
    void openUrl(const QUrl& url);

private:
    QString m_scheme;
    QList<QUrl> m_urls;
};
