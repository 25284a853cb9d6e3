// Adopting a relisting of one 50,000-row column in which one row went and one came, against
// building a set of the column's 50,000 urls; prints the time ratio (target: at most 3, as
// the model publishes the difference without rebuilding its rows). Then the same column
// relisted with 1,000 scattered removals and 1,000 scattered insertions (target: at most 10,
// as the change set is adopted in one pass, not one pass per range).
#include <cstdio>

#include <benchmark/benchmark.h>

#include <QSet>

#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "BenchSupport.h"

namespace {

constexpr int kRows = 50000;
constexpr int kScattered = 1000;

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
        for (int i = 0; i <= kRows + kScattered; ++i) {
            auto object = QelOrvaneObject::object();
            object->setName(QStringLiteral("folder/object-%1.dat").arg(i, 6, 10, QLatin1Char('0')));
            nodes.append(std::make_shared<OrvaneObjectNode>(std::weak_ptr<OrvaneAccount>(), orvane,
                                                            container, object));
        }
        // Two listings of kRows rows: the first lacks the last node, the second the first.
        first = nodes.mid(0, kRows);
        second = nodes.mid(1, kRows);
        // The scattered listing: every 50th row gone, and a new row after every 50th but one.
        const int step = kRows / kScattered;
        for (int i = 0; i < kRows; ++i) {
            if (i % step != 0) scattered.append(nodes[i]);
            if (i % step == step / 2) scattered.append(nodes[kRows + 1 + i / step]);
        }
        for (const OrvaneNodePtr& node : nodes)
            node->url();
    }

    QelOrvanePtr orvane = QelOrvane::orvane();
    QelOrvaneContainerPtr container = std::make_shared<QelOrvaneContainer>();
    OrvaneNodeList nodes;
    OrvaneNodeList first;
    OrvaneNodeList second;
    OrvaneNodeList scattered;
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

// Each round the column flips between its first listing and the other one.
void adoptFlipping(benchmark::State& state, const OrvaneNodeList& other)
{
    const Column& c = column();
    auto root = std::make_shared<FixedChildrenNode>();
    root->list = c.first;
    OrvaneBrowserModel model;
    model.setRootNode(root);
    model.fetchMore({});
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        root->list = flip ? other : c.first;
        model.reask(root.get());
    }
    if (model.rowCount() != kRows) state.SkipWithError("the column lost rows");
}

// One row goes at one end and one comes at the other.
void adoptRelisting(benchmark::State& state)
{
    adoptFlipping(state, column().second);
}

// 1,000 rows go and 1,000 come, spread over the column.
void adoptScatteredRelisting(benchmark::State& state)
{
    adoptFlipping(state, column().scattered);
}

} // namespace

BENCHMARK(buildUrlSet)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(adoptRelisting)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(adoptScatteredRelisting)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto baseline = reporter.seconds("buildUrlSet");
    const auto adopt = reporter.seconds("adoptRelisting");
    const auto scattered = reporter.seconds("adoptScatteredRelisting");
    if (!baseline) return 0;
    if (adopt)
        std::printf(
            "adopting a %d-row relisting / building a set of its urls: %.2f (target <= 3.00)\n",
            kRows, *adopt / *baseline);
    if (scattered)
        std::printf("adopting a %d-row relisting with %d scattered removals and insertions / "
                    "building a set of its urls: %.2f (target <= 10.00)\n",
                    kRows, kScattered, *scattered / *baseline);
    return 0;
}
