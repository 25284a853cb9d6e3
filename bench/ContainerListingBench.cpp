// Parse of one 10,000-entry object listing page (about 5 MB of XML) into records, against a
// bare QXmlStreamReader pass over the same bytes; prints the time ratio (target: at most 2.5)
// and the records per second.
#include <cstdio>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QXmlStreamReader>

#include "client/QelOrvane.h"
#include "client/QelOrvaneContainerRequest.h"
#include "BenchSupport.h"

namespace {

constexpr int kEntries = 10000;

QByteArray listingPage()
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><container name=\"orvane\">");
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 20 == 0) xml += "<subdir name=\"folder-" + n + "/\"/>";
        xml +=
            "<object><name>photos/2013/IMG_" + n +
            ".jpg</name><hash>d41d8cd98f00b204e9800998ecf8427e" + n +
            "</hash><x_object_hash>e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
            "</x_object_hash><x_object_uuid>6f1c2a34-8d2e-4b5f-9a1e-" +
            n + "</x_object_uuid><bytes>" + QByteArray::number(1000 + i * 7) +
            "</bytes><content_type>image/jpeg</content_type>"
            "<last_modified>2013-05-02T10:20:30.123456+00:00</last_modified>"
            "<x_object_version>" +
            n +
            "</x_object_version><x_object_version_timestamp>1343302329.5"
            "</x_object_version_timestamp><x_object_sharing>read=a,b:g</x_object_sharing></object>";
    }
    xml += "</container>";
    return xml;
}

const QByteArray& page()
{
    static const QByteArray bytes = listingPage();
    return bytes;
}

void bareStreamReaderPass(benchmark::State& state)
{
    for (auto _ : state) {
        QXmlStreamReader reader(page());
        qint64 tokens = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        if (reader.hasError()) state.SkipWithError("listing did not parse");
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * page().size());
}

void parseIntoRecords(benchmark::State& state)
{
    const auto orvane = QelOrvane::orvane();
    orvane->setStorageURLPrefix(QStringLiteral("http://127.0.0.1/v1"));
    orvane->setAuthUser(QStringLiteral("user"));
    orvane->setAuthToken(QStringLiteral("token"));
    qint64 records = 0;
    for (auto _ : state) {
        auto request = QelOrvaneContainerRequest::listObjectsRequestWithOrvane(*orvane, "orvane");
        request->setResponseForTesting(200, {}, page());
        const auto& objects = request->objects();
        if (!request->replyParsedCompletely()) state.SkipWithError("listing did not parse");
        records += objects.size();
        benchmark::DoNotOptimize(objects.constData());
    }
    state.SetBytesProcessed(state.iterations() * page().size());
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

BENCHMARK(bareStreamReaderPass)->Unit(benchmark::kMillisecond);
BENCHMARK(parseIntoRecords)->Unit(benchmark::kMillisecond);

void printRatio(const RecordingReporter& reporter)
{
    const auto bare = reporter.seconds("bareStreamReaderPass");
    const auto parse = reporter.seconds("parseIntoRecords");
    if (!bare || !parse || *bare <= 0) return;
    std::printf("listing: %.1f MB, %d entries; parse into records / bare pass = %.2fx "
                "(target at most 2.5x)\n",
                page().size() / 1e6, kEntries, *parse / *bare);
}

} // namespace

int main(int argc, char** argv)
{
    return runAndPrintRatio(argc, argv, printRatio);
}
