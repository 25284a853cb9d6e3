// Downloads a list of URLs into files through one request queue of width 4, as the client
// does, and exits 0 only when every download got a 200. The download benchmark times it as a
// whole process beside the curl tool. Usage: HttpFetchDriver <list> <token>, where the list
// holds one URL and one destination path per line, separated by a tab.
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpRequestQueue.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: HttpFetchDriver <list> <token>\n");
        return 2;
    }
    QFile list(arguments[1]);
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments[1]));
        return 2;
    }
    const QString token = arguments[2];

    auto queue = HttpRequestQueue::create();
    std::vector<HttpRequestPtr> requests;
    while (!list.atEnd()) {
        const QList<QByteArray> fields = list.readLine().trimmed().split('\t');
        if (fields.size() != 2) continue;
        auto request = HttpRequest::create(QString::fromUtf8(fields[0]));
        request->addRequestHeader(QStringLiteral("X-Auth-Token"), token);
        request->setDownloadDestinationPath(QString::fromUtf8(fields[1]));
        request->setTimeOutSeconds(60);
        queue->addOperation(request);
        requests.push_back(std::move(request));
    }
    queue->go();
    queue->waitUntilAllOperationsAreFinished();
    for (const auto& request : requests)
        if (request->error() || request->responseStatusCode() != 200) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(request->url()),
                         request->error() ? qPrintable(request->error()->description)
                                          : qPrintable(request->responseStatusMessage()));
            return 1;
        }
    return 0;
}
