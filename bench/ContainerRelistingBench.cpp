// Relisting a container of 10,000 objects whose nodes all exist: every row patches its node,
// none is new. The GUI-thread commit (the merge) is measured against the worker's parse of
// the same page; prints the ratio (target: at most 0.5).
#include <cstdio>

#include <benchmark/benchmark.h>

#include <QByteArray>

#include "client/QelOrvane.h"
#include "client/QelOrvaneContainerRequest.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "BenchSupport.h"

namespace {

constexpr int kEntries = 10000;

QByteArray listingPage()
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><container name=\"orvane\">");
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 20 == 0) xml += "<subdir name=\"folder-" + n + "/\"/>";
        xml += "<object><name>IMG_" + n + ".jpg</name><hash>d41d8cd98f00b204e9800998ecf8427e" + n +
               "</hash><x_object_uuid>6f1c2a34-8d2e-4b5f-9a1e-" + n + "</x_object_uuid><bytes>" +
               QByteArray::number(1000 + i * 7) +
               "</bytes><content_type>image/jpeg</content_type>"
               "<last_modified>2013-05-02T10:20:30.123456+00:00</last_modified>"
               "<x_object_version>" +
               n +
               "</x_object_version><x_object_version_timestamp>1343302329.5"
               "</x_object_version_timestamp><x_object_modified_by>u-" +
               n +
               "</x_object_modified_by><x_object_sharing>read=a,b:g</x_object_sharing></object>";
    }
    xml += "</container>";
    return xml;
}

const QByteArray& page()
{
    static const QByteArray bytes = listingPage();
    return bytes;
}

QelOrvanePtr settings()
{
    static const QelOrvanePtr orvane = [] {
        QelOrvanePtr made = QelOrvane::orvane();
        made->setStorageURLPrefix(QStringLiteral("http://127.0.0.1/v1"));
        made->setAuthUser(QStringLiteral("user"));
        made->setAuthToken(QStringLiteral("token"));
        return made;
    }();
    return orvane;
}

// The container node with its listing steps opened up for measuring.
class MeasuredContainerNode : public OrvaneContainerNode
{
public:
    using OrvaneContainerNode::OrvaneContainerNode;

    // What the worker does with a page: parse, then classify the rows.
    std::pair<QList<std::any>, std::any> parseAndPrepare(const QByteArray& body)
    {
        const auto request = QelOrvaneContainerRequest::listObjectsRequestWithOrvane(
            *settings(), QStringLiteral("orvane"));
        request->setResponseForTesting(200, {}, body);
        const ListingPage parsed = listingPageParser()(*request);
        return {parsed.rows, listingPreparer()(parsed.rows)};
    }

    // What the GUI thread does with it.
    OrvaneNodeList commit(const QList<std::any>& rows, const std::any& prepared)
    {
        return mergeListing(rows, prepared);
    }

    void adopt(OrvaneNodeList children)
    {
        setNewChildren(std::move(children));
        listingTail();
        this->children();
    }
};

std::shared_ptr<MeasuredContainerNode> listedNode()
{
    auto node = std::make_shared<MeasuredContainerNode>(std::weak_ptr<OrvaneAccount>(), settings(),
                                                        QStringLiteral("orvane"));
    node->setChildrenUpdatedNotificationName(std::nullopt);
    auto [rows, prepared] = node->parseAndPrepare(page());
    node->adopt(node->commit(rows, prepared));
    return node;
}

void workerParse(benchmark::State& state)
{
    const auto node = listedNode();
    for (auto _ : state) {
        auto parsed = node->parseAndPrepare(page());
        benchmark::DoNotOptimize(parsed.first.constData());
    }
}

void guiCommitAllPatched(benchmark::State& state)
{
    const auto node = listedNode();
    const auto [rows, prepared] = node->parseAndPrepare(page());
    qsizetype kept = 0;
    for (auto _ : state) {
        const OrvaneNodeList merged = node->commit(rows, prepared);
        kept += merged.size();
        benchmark::DoNotOptimize(merged.constData());
    }
    if (kept != state.iterations() * node->childrenSnapshot()->size())
        state.SkipWithError("the merge made new nodes");
}

BENCHMARK(workerParse)->Unit(benchmark::kMillisecond);
BENCHMARK(guiCommitAllPatched)->Unit(benchmark::kMillisecond);

void printRatio(const RecordingReporter& reporter)
{
    const auto parse = reporter.seconds("workerParse");
    const auto commit = reporter.seconds("guiCommitAllPatched");
    if (!parse || !commit || *parse <= 0) return;
    std::printf("relisting %d objects: GUI commit / worker parse = %.2fx (target at most 0.5x)\n",
                kEntries, *commit / *parse);
}

} // namespace

int main(int argc, char** argv)
{
    return runAndPrintRatio(argc, argv, printRatio);
}
