/*
 * Registers itself as the handler for one scheme, collects the URLs it receives, and unregisters
 * on destruction.
 */
#include "support/OpenedUrlRecorder.h"

#include <QDesktopServices>

OpenedUrlRecorder::OpenedUrlRecorder(QString scheme) : m_scheme(std::move(scheme))
{
    // Qt calls the slot by this name, so the two must match.
    QDesktopServices::setUrlHandler(m_scheme, this, "openUrl");
}

OpenedUrlRecorder::~OpenedUrlRecorder()
{
    QDesktopServices::unsetUrlHandler(m_scheme);
}

void OpenedUrlRecorder::openUrl(const QUrl& url)
{
    m_urls.append(url);
}
