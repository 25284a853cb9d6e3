// Adopting a relisting of one 50,000-row column in which one row went and one came, against
// building a set of the column's 50,000 urls; prints the time ratio (target: at most 3, as
// the model publishes the difference without rebuilding its rows).
#include <cstdio>

#include <benchmark/benchmark.h>

#include <QSet>

#include "tree/OrvaneContainerNode.h"
#include "tree/OrvaneObjectNode.h"
#include "browser/OrvaneBrowserModel.h"
#include "BenchSupport.h"

namespace {

constexpr int kRows = 50000;

// A root whose children are whatever list the benchmark gives it.
class FixedChildrenNode : public OrvaneNode
{
public:
    std::optional<QString> url() override { return QStringLiteral("bench:root"); }
    std::optional<OrvaneNodeList> children() override { return list; }
    OrvaneNodeList list;
};

struct Column
{
    Column()
    {
        orvane->setStorageURLPrefix(QStringLiteral("http://127.0.0.1:9/v1"));
        orvane->setAuthUser(QStringLiteral("u-bench"));
        container->setName(QStringLiteral("orvane"));
        for (int i = 0; i <= kRows; ++i) {
            auto object = QelOrvaneObject::object();
            object->setName(QStringLiteral("folder/object-%1.dat").arg(i, 6, 10, QLatin1Char('0')));
            nodes.append(std::make_shared<OrvaneObjectNode>(std::weak_ptr<OrvaneAccount>(), orvane,
                                                            container, object));
        }
        // Two listings of kRows rows: the first lacks the last node, the second the first.
        first = nodes.mid(0, kRows);
        second = nodes.mid(1, kRows);
        for (const OrvaneNodePtr& node : nodes)
            node->url();
    }

    QelOrvanePtr orvane = QelOrvane::orvane();
    QelOrvaneContainerPtr container = std::make_shared<QelOrvaneContainer>();
    OrvaneNodeList nodes;
    OrvaneNodeList first;
    OrvaneNodeList second;
};

Column& column()
{
    static Column shared;
    return shared;
}

void buildUrlSet(benchmark::State& state)
{
    const Column& c = column();
    for (auto _ : state) {
        QSet<QString> urls;
        urls.reserve(c.first.size());
        for (const OrvaneNodePtr& node : c.first)
            urls.insert(*node->url());
        benchmark::DoNotOptimize(urls);
    }
}

void adoptRelisting(benchmark::State& state)
{
    const Column& c = column();
    auto root = std::make_shared<FixedChildrenNode>();
    root->list = c.first;
    OrvaneBrowserModel model;
    model.setRootNode(root);
    model.fetchMore({});
    bool flip = false;
    for (auto _ : state) {
        // Each round one row goes at one end and one comes at the other.
        flip = !flip;
        root->list = flip ? c.second : c.first;
        model.reask(root.get());
    }
    if (model.rowCount() != kRows) state.SkipWithError("the column lost rows");
}

} // namespace

BENCHMARK(buildUrlSet)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(adoptRelisting)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto baseline = reporter.seconds("buildUrlSet");
    const auto adopt = reporter.seconds("adoptRelisting");
    if (!baseline || !adopt) return 0;
    std::printf("adopting a %d-row relisting / building a set of its urls: %.2f (target <= 3.00)\n",
                kRows, *adopt / *baseline);
    return 0;
}
