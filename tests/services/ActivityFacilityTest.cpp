/*
 * Drives an activity facility through its public calls and checks what each tick reports to its
 * delegate. Most tests give the facility a timer interval of 3600, tick it by hand and read the
 * summary that the recording delegate stored; the ordering cases are tables of steps replayed by
 * one function. An ended activity keeps its bytes in the totals until a tick shows it or passes
 * over it, so counts are checked on both sides of a tick. Where an application delegate is used,
 * it is installed before the facility is made and outlives it, because the facility takes its
 * interval from there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "services/OrvaneAccount.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneActivityFacilityDelegate.h"
#include "services/OrvaneAppDelegateServices.h"
#include "support/QtPrinters.h"

namespace {

// Answers the interval question with a fixed number and reports no current account, so a
// facility's timer depends on the test alone.
class FixedIntervalServices : public OrvaneAppDelegateServices
{
public:
    explicit FixedIntervalServices(double interval) : m_interval(interval) {}
    double activityFacilityTimeInterval() const override { return m_interval; }
    std::shared_ptr<OrvaneAccount> currentOrvaneAccount() const override { return nullptr; }

private:
    double m_interval;
};

// Installs an application delegate for the life of the object.
class InstalledServices
{
public:
    explicit InstalledServices(double interval) : m_services(interval)
    {
        // The instance is a raw pointer into this object, so whatever asks for the application
        // delegate must do so before this object is destroyed.
        OrvaneAppDelegateServices::setInstance(&m_services);
    }
    // Puts back null and not an earlier instance, so the lifetimes of two of these must not
    // overlap.
    ~InstalledServices() { OrvaneAppDelegateServices::setInstance(nullptr); }

private:
    FixedIntervalServices m_services;
};

// Keeps a copy of every summary in order of arrival, and notes whether all of them came on the GUI
// thread.
class RecordingDelegate : public OrvaneActivityFacilityDelegate
{
public:
    void activityUpdate(const QVariantMap& summary) override
    {
        summaries.push_back(summary);
        // Once false this stays false, so a single call from another thread is still visible after
        // later calls on the right one.
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    }

    // Has no lock of its own: read it on the thread that ticks, or after that thread has signalled
    // that its tick is over.
    std::vector<QVariantMap> summaries;
    bool onGuiThread = true;
};

// A facility whose timer stays quiet, so that only the test ticks it.
struct QuietFacility
{
    QuietFacility() : services(3600), facility(std::make_unique<OrvaneActivityFacility>())
    {
        facility->setDelegate(&delegate);
    }

    // Relies on update() calling the delegate before it returns, which makes the last stored
    // summary the one of this tick. The recording delegate must be the one set, or back() returns
    // an older summary or reads an empty vector.
    QVariantMap tick()
    {
        facility->update();
        return delegate.summaries.back();
    }

    // The order of these members matters. The services must be installed when the facility is
    // constructed, and members are destroyed in reverse, so the facility goes first, while its
    // delegate and the services still exist.
    InstalledServices services;
    RecordingDelegate delegate;
    std::unique_ptr<OrvaneActivityFacility> facility;
};

// Keeps "no message" apart from "empty message": null gives nullopt, while "" gives a present but
// empty string.
std::optional<QString> text(const char* message)
{
    return message ? std::optional<QString>(QString::fromUtf8(message)) : std::nullopt;
}

// One step of a trace: an operation on a named activity, or a tick with what it shows.
struct Step
{
    enum Kind
    {
        Start,  // a running activity
        Notice, // started and ended at once
        Update,
        End,
        Tick,
    };
    Kind kind;
    // Key under which runTrace keeps the activity, so that a later Update or End step finds the
    // one an earlier step made.
    const char* name = nullptr;    // the activity; unused for a tick
    // Null means no message was given or, for a tick, that the summary must have no message entry
    // at all.
    const char* message = nullptr; // the message given, or for a tick the one shown
    int running = 0;               // for a tick: the counts after it
    int ending = 0;
};

// A table row: the steps run in order on one facility, and the title labels any failure.
struct Trace
{
    const char* title;
    std::vector<Step> steps;
};

// Replays the steps on a facility of its own, so nothing carries over between traces. The map
// holds a reference to each activity, which keeps it usable by later steps even after a tick has
// dropped it from the facility.
void runTrace(const Trace& trace)
{
    QuietFacility fixture;
    std::map<std::string, std::shared_ptr<OrvaneActivity>> activities;
    int tickNumber = 0;
    for (const Step& step : trace.steps) {
        switch (step.kind) {
        case Step::Start:
            // Starting again under a used name replaces the stored handle, and later steps then
            // act on the new activity.
            activities[step.name] =
                fixture.facility->startActivityWithType(OrvaneActivityOther, text(step.message));
            break;
        case Step::Notice:
            activities[step.name] = fixture.facility->startAndEndActivityWithType(
                OrvaneActivityOther, text(step.message));
            break;
        case Step::Update:
            // Throws for a name that no earlier step started, so a mistyped trace fails instead of
            // passing a null activity, which the facility would ignore.
            fixture.facility->updateActivity(activities.at(step.name), text(step.message));
            break;
        case Step::End:
            fixture.facility->endActivity(activities.at(step.name), text(step.message));
            break;
        case Step::Tick: {
            // Counts ticks from 1 and ignores other steps, so "tick 3" in a failure is the third
            // tick entry of the row.
            ++tickNumber;
            const QVariantMap summary = fixture.tick();
            const std::string where =
                std::string(trace.title) + ", tick " + std::to_string(tickNumber);
            // Checks for a missing key and not for an empty text: a summary holding an empty
            // message would fail a row that expects null.
            if (step.message) {
                EXPECT_EQ(summary.value("message"), QVariant(QString::fromUtf8(step.message)))
                    << where;
            } else {
                EXPECT_FALSE(summary.contains("message")) << where;
            }
            EXPECT_EQ(summary.value("runningActivitiesCount").toULongLong(),
                      static_cast<quint64>(step.running))
                << where;
            EXPECT_EQ(summary.value("endingActivitiesCount").toULongLong(),
                      static_cast<quint64>(step.ending))
                << where;
            break;
        }
        }
    }
}

// Builds a tick step with its unused activity name left null; running and ending are the counts
// expected after the tick has removed what it showed.
Step tick(const char* shown, int running, int ending)
{
    return {Step::Tick, nullptr, shown, running, ending};
}

// Reads a count from the summary; a key that is absent also reads as 0.
quint64 number(const QVariantMap& summary, const char* key)
{
    return summary.value(QString::fromLatin1(key)).toULongLong();
}

// Runs the event loop until the condition holds or five seconds have passed, since timer events
// are delivered only while events are processed. It does not report a timeout, so the caller must
// check the condition again.
void waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// The rows fix the turn-taking rule: a tick shows a running activity if the last pick was an ended
// one, and an ended one if it was running, falling back to the other list when one is empty. A
// fresh facility begins with the running ones.
TEST(ActivityFacilityTest, TicksPickTheMessageToShowInTurn)
{
    // Take the second row: A runs while B and C have ended. The ticks show A, then B, which leaves
    // one ended, then A, then C, which leaves none, and from then on only A. In the rotation rows
    // each activity looked at moves to the back: with A and B silent and C speaking, the first
    // tick passes A and B, shows C and restores the order A, B, C, so A comes next once it has a
    // message.
    const Trace traces[] = {
        {"both lists empty", {tick(nullptr, 0, 0), tick(nullptr, 0, 0)}},
        {"ended and running alternate while activities end",
         {{Step::Start, "A", "A"},
          {Step::Notice, "B", "B"},
          {Step::Notice, "C", "C"},
          tick("A", 1, 2),
          tick("B", 1, 1),
          tick("A", 1, 1),
          tick("C", 1, 0),
          tick("A", 1, 0),
          tick("A", 1, 0)}},
        {"ended without a message are dropped on the way",
         {{Step::Notice, "D", nullptr}, {Step::Notice, "E", "E"}, tick("E", 0, 0)}},
        {"nothing to show drops every ended one and turns to the running next",
         {{Step::Start, "R", "R"},
          tick("R", 1, 0),
          {Step::Notice, "D", nullptr},
          {Step::Notice, "F", nullptr},
          tick(nullptr, 1, 0),
          {Step::Notice, "G", "G"},
          tick("R", 1, 1),
          tick("G", 1, 0)}},
        {"a rotation without a message still counts as a running pick",
         {{Step::Start, "S", nullptr},
          tick(nullptr, 1, 0),
          {Step::Notice, "N", "N"},
          tick("N", 1, 0)}},
        {"an empty tick keeps the last pick",
         {{Step::Start, "A", "A"},
          tick("A", 1, 0),
          {Step::End, "A", "A done"},
          tick("A done", 0, 0),
          tick(nullptr, 0, 0),
          {Step::Start, "B", "B"},
          {Step::Notice, "C", "C"},
          tick("B", 1, 1)}},
        {"rotation stops at the last one with a message",
         {{Step::Start, "A", nullptr},
          {Step::Start, "B", nullptr},
          {Step::Start, "C", "C"},
          tick("C", 3, 0),
          {Step::Update, "A", "A"},
          tick("A", 3, 0)}},
        {"rotation stops at the first one with a message",
         {{Step::Start, "A", "A"},
          {Step::Start, "B", nullptr},
          {Step::Start, "C", nullptr},
          tick("A", 3, 0),
          {Step::Update, "B", "B"},
          {Step::Update, "A", "A again"},
          tick("B", 3, 0),
          tick("A again", 3, 0)}},
        {"a full rotation without a message leaves the order",
         {{Step::Start, "A", nullptr},
          {Step::Start, "B", nullptr},
          {Step::Start, "C", nullptr},
          tick(nullptr, 3, 0),
          {Step::Update, "C", "C"},
          {Step::Update, "A", "A"},
          tick("A", 3, 0)}},
        {"an ended activity leaves the rotation wherever it stands",
         {{Step::Start, "A", "A"},
          {Step::Start, "B", "B"},
          {Step::Start, "C", "C"},
          {Step::End, "B", "B done"},
          tick("A", 2, 1),
          tick("B done", 2, 0),
          tick("C", 2, 0),
          tick("A", 2, 0)}},
        {"an ended activity shows its final message once",
         {{Step::Start, "A", "A"},
          {Step::End, "A", "A done"},
          tick("A done", 0, 0),
          tick(nullptr, 0, 0)}},
        // An empty message is still a message.
        {"empty message", {{Step::Notice, "A", ""}, tick("", 0, 0)}},
    };
    for (const Trace& trace : traces)
        runTrace(trace);
}

// Follows one download from start to removal. Ending it does not take its bytes away: they stay at
// 1000 of 1000 until the tick that shows "Downloaded".
TEST(ActivityFacilityTest, DownloadBytesCountUntilTheTickThatShowsTheEnd)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    // Order of the values: total and current download, then total and current upload.
    const auto totals = [&facility] {
        return std::vector<quint64>{facility.totalDownloadBytes(), facility.currentDownloadBytes(),
                                    facility.totalUploadBytes(), facility.currentUploadBytes()};
    };
    using Totals = std::vector<quint64>;

    const auto download =
        facility.startActivityWithType(OrvaneActivityDownload, QString("Downloading"), 1000, 0);
    EXPECT_EQ(totals(), (Totals{1000, 0, 0, 0}));
    facility.updateActivity(download, QString("Downloading (40%)"), 1000, 400);
    EXPECT_EQ(totals(), (Totals{1000, 400, 0, 0}));
    EXPECT_EQ(download->currentBytes(), 400u);
    facility.endActivity(download, QString("Downloaded"), 1000, 1000);
    EXPECT_EQ(totals(), (Totals{1000, 1000, 0, 0}));

    const QVariantMap summary = fixture.tick();
    EXPECT_EQ(summary.value("message"), QVariant(QString("Downloaded")));
    // The activity is taken out before the summary is filled in, so the summary that carries its
    // final message already has zero byte counts.
    EXPECT_EQ(totals(), (Totals{0, 0, 0, 0}));
    EXPECT_EQ(number(summary, "totalDownloadBytes"), 0u);
    EXPECT_EQ(number(summary, "currentDownloadBytes"), 0u);
}

// Runs an upload and a download together with different numbers, so a count filed under the wrong
// key or added to the wrong kind shows up.
TEST(ActivityFacilityTest, SummaryCarriesTheTotalsOfBothKinds)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    facility.startActivityWithType(OrvaneActivityUpload, QString("Up"), 300, 100);
    const auto download =
        facility.startActivityWithType(OrvaneActivityDownload, QString("Down"), 70, 7);
    // The shorter form keeps the activity's own counts.
    facility.updateActivity(download, QString("Down again"));
    const QVariantMap summary = fixture.tick();
    EXPECT_EQ(number(summary, "totalUploadBytes"), 300u);
    EXPECT_EQ(number(summary, "currentUploadBytes"), 100u);
    EXPECT_EQ(number(summary, "totalDownloadBytes"), 70u);
    EXPECT_EQ(number(summary, "currentDownloadBytes"), 7u);
    // number() converts whatever it finds, so the stored type needs a check of its own.
    EXPECT_EQ(summary.value("totalUploadBytes").metaType(), QMetaType::fromType<quint64>());
}

// Byte counts given to a copy are dropped while its message is still taken, both on update and on
// end.
TEST(ActivityFacilityTest, OnlyUploadsAndDownloadsTakeByteCounts)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    const auto copy = facility.startActivityWithType(OrvaneActivityCopy, QString("Copying"));
    facility.updateActivity(copy, QString("Still copying"), 500, 200);
    EXPECT_EQ(copy->message(), QString("Still copying"));
    EXPECT_EQ(copy->totalBytes(), 0u);
    EXPECT_EQ(copy->currentBytes(), 0u);
    facility.endActivity(copy, QString("Copied"), 500, 500);
    EXPECT_EQ(copy->totalBytes(), 0u);
    // A kind outside the totals given bytes at its start keeps them out of the totals too.
    facility.startActivityWithType(OrvaneActivityMove, QString("Moving"), 900, 9);
    // The ended copy has not been ticked away and the move still runs, which gives one activity in
    // each list and zero in every total.
    EXPECT_EQ(facility.description(),
              "running activities: 1, ending activities: 1, totalUploadBytes: 0, "
              "currentUploadBytes: 0, totalDownloadBytes: 0, currentDownloadBytes: 0");
}

// Guards against subtracting the same bytes twice. The totals are unsigned, so a second removal of
// 100 from 0 would wrap to a huge number instead of stopping at zero.
TEST(ActivityFacilityTest, EndingTwiceDoesNotCorruptTheTotals)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;

    // Ended twice before a tick: counted once, shown twice.
    const auto upload =
        facility.startActivityWithType(OrvaneActivityUpload, QString("Up"), 100, 10);
    facility.endActivity(upload, QString("Up done"), 100, 100);
    // The second end replaces the message but must not add another 100 to the totals.
    facility.endActivity(upload, QString("Up done again"), 100, 100);
    EXPECT_EQ(facility.totalUploadBytes(), 100u);
    EXPECT_EQ(facility.currentUploadBytes(), 100u);
    EXPECT_EQ(fixture.tick().value("message"), QVariant(QString("Up done again")));
    EXPECT_EQ(facility.totalUploadBytes(), 0u);
    // This extra tick would be the one to subtract the bytes again if the second end had counted
    // them.
    EXPECT_EQ(number(fixture.tick(), "endingActivitiesCount"), 0u);
    EXPECT_EQ(facility.totalUploadBytes(), 0u);

    // Ended, shown, then ended or updated again: the message comes back, the bytes do not.
    const auto download =
        facility.startActivityWithType(OrvaneActivityDownload, QString("Down"), 50, 0);
    facility.endActivity(download, QString("Down done"), 50, 50);
    fixture.tick();
    // The download has already left the totals, so neither the 80 and 40 given here nor the 50 and
    // 50 of the next call may enter them.
    facility.updateActivity(download, QString("Late update"), 80, 40);
    facility.endActivity(download, QString("Down done twice"), 50, 50);
    EXPECT_EQ(facility.totalDownloadBytes(), 0u);
    EXPECT_EQ(facility.currentDownloadBytes(), 0u);
    EXPECT_EQ(fixture.tick().value("message"), QVariant(QString("Down done twice")));
    EXPECT_EQ(facility.totalDownloadBytes(), 0u);
    EXPECT_EQ(facility.currentDownloadBytes(), 0u);
}

// What leaves the totals has to be what the facility itself added, kept apart from the fields a
// caller can change.
TEST(ActivityFacilityTest, TotalsFollowWhatWasCountedNotTheActivitysSetters)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    const auto download =
        facility.startActivityWithType(OrvaneActivityDownload, QString("Down"), 1000, 100);
    // A caller changing the activity behind the facility's back.
    download->setCurrentBytes(900);
    // If removal went by the activity's present type, the 1000 bytes would stay in the download
    // total and be taken from an upload total of 0, which would wrap.
    download->setType(OrvaneActivityUpload);
    facility.endActivity(download, QString("Done"), 1000, 1000);
    fixture.tick();
    EXPECT_EQ(facility.totalDownloadBytes(), 0u);
    EXPECT_EQ(facility.currentDownloadBytes(), 0u);
    EXPECT_EQ(facility.totalUploadBytes(), 0u);
    EXPECT_EQ(facility.currentUploadBytes(), 0u);
}

// Overflow is defined behaviour for these totals: adding 2 to 2^64 - 1 gives 1, and taking 2^64 -
// 1 away from that gives 2 again, so the remaining activity's count comes out exact.
TEST(ActivityFacilityTest, TotalsWrapModuloTwoToTheSixtyFourth)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    const quint64 largest = std::numeric_limits<quint64>::max();
    const auto first =
        facility.startActivityWithType(OrvaneActivityUpload, QString("A"), largest, 0);
    facility.startActivityWithType(OrvaneActivityUpload, QString("B"), 2, 0);
    EXPECT_EQ(facility.totalUploadBytes(), 1u);
    facility.endActivity(first, QString("A done"));
    // Two ticks are needed: the first shows the running B, and only the second turns to the ended
    // A and removes its bytes.
    fixture.tick();
    fixture.tick();
    EXPECT_EQ(facility.totalUploadBytes(), 2u);
}

// The account's name is put in front when the summary is made. The activity's own message stays
// "Listing", as its description shows.
TEST(ActivityFacilityTest, MessageNamesTheAccountInBrackets)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    const auto account = OrvaneAccount::orvaneAccount();
    account->setName("Work");
    const auto activity =
        facility.startActivityWithType(OrvaneActivityOther, QString("Listing"), account);
    EXPECT_EQ(fixture.tick().value("message"), QVariant(QString("[Work] Listing")));
    // Started without an account, so no brackets appear. The previous tick showed a running
    // activity, which makes it the turn of this ended one.
    facility.startAndEndActivityWithType(OrvaneActivityOther, QString("Plain"));
    EXPECT_EQ(fixture.tick().value("message"), QVariant(QString("Plain")));
    EXPECT_EQ(activity->description(),
              "type: 6, message: Listing, totalBytes: 0, currentBytes: 0, orvaneAccount: Work");
}

// Covers both forms of update and end. A null that got through would show as a changed byte total
// or as an entry in the ending count.
TEST(ActivityFacilityTest, NullActivitiesAreIgnored)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    facility.startActivityWithType(OrvaneActivityDownload, QString("Down"), 10, 1);
    facility.updateActivity(nullptr, QString("x"), 99, 99);
    facility.updateActivity(nullptr, QString("x"));
    facility.endActivity(nullptr, QString("x"), 99, 99);
    facility.endActivity(nullptr, QString("x"));
    const QVariantMap summary = fixture.tick();
    EXPECT_EQ(summary.value("message"), QVariant(QString("Down")));
    EXPECT_EQ(number(summary, "endingActivitiesCount"), 0u);
    EXPECT_EQ(number(summary, "totalDownloadBytes"), 10u);
}

// The delegate reads, starts an activity and removes itself, all from inside the update call. This
// works only if the facility does not hold its lock while calling out and does not need the
// delegate afterwards.
TEST(ActivityFacilityTest, DelegateMayCallBackIntoTheFacility)
{
    class CallingBackDelegate : public OrvaneActivityFacilityDelegate
    {
    public:
        explicit CallingBackDelegate(OrvaneActivityFacility& facility) : m_facility(facility) {}
        void activityUpdate(const QVariantMap& summary) override
        {
            Q_UNUSED(summary);
            descriptions.append(m_facility.description());
            m_facility.startAndEndActivityWithType(OrvaneActivityOther, QString("From delegate"));
            // After this the facility has no delegate, so further ticks would not reach this
            // object.
            m_facility.setDelegate(nullptr);
        }
        QStringList descriptions;

    private:
        OrvaneActivityFacility& m_facility;
    };

    QuietFacility fixture;
    CallingBackDelegate delegate(*fixture.facility);
    fixture.facility->setDelegate(&delegate);
    fixture.facility->update();
    ASSERT_EQ(delegate.descriptions.size(), 1);
    EXPECT_EQ(fixture.facility->delegate(), nullptr);
    // tick() reads what the fixture's own delegate recorded, so that delegate has to be back in
    // place before the next tick.
    fixture.facility->setDelegate(&fixture.delegate);
    EXPECT_EQ(fixture.tick().value("message"), QVariant(QString("From delegate")));
}

// Without an application delegate, or with an interval that is not a positive number, the facility
// uses 0.05. NaN has a case of its own because it compares false with everything, so a plain test
// for "zero or less" would let it through.
TEST(ActivityFacilityTest, IntervalComesFromTheApplicationDelegate)
{
    const double notANumber = std::nan("");
    const struct
    {
        std::optional<double> given;
        double used;
    } cases[] = {
        {std::nullopt, 0.05}, {0.0, 0.05}, {-1.0, 0.05}, {notANumber, 0.05}, {0.2, 0.2},
    };
    for (const auto& testCase : cases) {
        // Made anew for each case and declared before the facility, so it is in place when the
        // facility is constructed and is removed before the next case.
        std::optional<InstalledServices> services;
        if (testCase.given) services.emplace(*testCase.given);
        const OrvaneActivityFacility facility;
        // A failure message showing -999 means the case without an application delegate.
        EXPECT_DOUBLE_EQ(facility.timeInterval(), testCase.used)
            << (testCase.given ? *testCase.given : -999);
    }
}

// A Qt timer fires in the thread it belongs to and needs that thread's event loop. The worker here
// has finished before the facility is used, so a timer left on it would never tick.
TEST(ActivityFacilityTest, TimerTicksOnTheGuiThreadWhereverTheFacilityWasMade)
{
    InstalledServices services(0.01);
    for (const bool madeOnWorker : {false, true}) {
        std::unique_ptr<OrvaneActivityFacility> facility;
        if (madeOnWorker)
            std::thread([&facility] {
                facility = std::make_unique<OrvaneActivityFacility>();
            }).join();
        else
            facility = std::make_unique<OrvaneActivityFacility>();
        RecordingDelegate delegate;
        facility->setDelegate(&delegate);
        facility->startActivityWithType(OrvaneActivityOther, QString("Working"));
        waitFor([&delegate] { return delegate.summaries.size() >= 3; });
        EXPECT_GE(delegate.summaries.size(), 3u) << madeOnWorker;
        EXPECT_TRUE(delegate.onGuiThread) << madeOnWorker;
        // The size check above does not stop the test, and back() on an empty vector is undefined.
        if (!delegate.summaries.empty()) {
            EXPECT_EQ(delegate.summaries.back().value("message"), QVariant(QString("Working")));
        }
        // The delegate was declared later and would be destroyed first, so the facility must go
        // now, before its timer can call a dead delegate.
        facility.reset();
        // No tick reaches a facility that has gone.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// Eight threads start, update and end 200 uploads each while this thread ticks, so activities are
// added and removed at the same time.
TEST(ActivityFacilityTest, ActivitiesStartedOnManyThreadsAreAllCounted)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&facility] {
            for (int count = 0; count < kPerThread; ++count) {
                const auto activity =
                    facility.startActivityWithType(OrvaneActivityUpload, QString("Up"), 10, 0);
                facility.updateActivity(activity, QString("Up"), 10, 5);
                facility.endActivity(activity, QString("Up done"), 10, 10);
                (void)activity->message();
            }
        });
    }
    for (int ticks = 0; ticks < 50; ++ticks)
        facility.update();
    for (std::thread& thread : threads)
        thread.join();
    // Each upload counts as 10 from start to removal, so the total is a multiple of 10 however
    // many are left. A total that had dropped below zero would fail too: 2^64 - 10 leaves a
    // remainder of 6.
    EXPECT_EQ(facility.totalUploadBytes() % 10, 0u);
    // All threads have been joined and every upload has ended with a message, so each tick removes
    // one and the loop comes to an end.
    while (number(fixture.tick(), "endingActivitiesCount") > 0) {
    }
    EXPECT_EQ(facility.totalUploadBytes(), 0u);
    EXPECT_EQ(facility.currentUploadBytes(), 0u);
}

// A message-only update must leave the counts alone. If it read them and wrote them back, it could
// overwrite a newer value set by the other thread in between.
TEST(ActivityFacilityTest, MessageOnlyUpdatesNeverUndoConcurrentByteCounts)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    const auto download =
        facility.startActivityWithType(OrvaneActivityDownload, QString("Down"), 1000000, 0);
    std::atomic<bool> done{false};
    std::thread messenger([&] {
        while (!done) {
            facility.updateActivity(download, QString("Still down"));
        }
    });
    // Counted here and checked once after the loop, so a failure gives one number and not up to
    // 20000 messages.
    int undone = 0;
    for (quint64 current = 1; current <= 20000; ++current) {
        facility.updateActivity(download, QString("Down"), 1000000, current);
        // Only this thread sets counts, so they can only read back as just set.
        if (download->currentBytes() != current || facility.currentDownloadBytes() != current)
            ++undone;
    }
    // Must come before the join, as the messenger loops until it sees this.
    done = true;
    messenger.join();
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(download->currentBytes(), 20000u);
    EXPECT_EQ(facility.currentDownloadBytes(), 20000u);
}

// A single tick passes over the silent download and shows the upload, and both must take their
// bytes along: 500 and 100 on one side, 300 and 300 on the other.
TEST(ActivityFacilityTest, EndedActivitiesDroppedOnTheWayLeaveTheTotalsToo)
{
    QuietFacility fixture;
    OrvaneActivityFacility& facility = *fixture.facility;
    const auto silent =
        facility.startActivityWithType(OrvaneActivityDownload, std::nullopt, 500, 100);
    const auto shown = facility.startActivityWithType(OrvaneActivityUpload, QString("Up"), 300, 30);
    facility.endActivity(silent, std::nullopt);
    facility.endActivity(shown, QString("Up done"), 300, 300);
    EXPECT_EQ(facility.totalDownloadBytes(), 500u);
    EXPECT_EQ(facility.currentUploadBytes(), 300u);

    const QVariantMap summary = fixture.tick();
    EXPECT_EQ(summary.value("message"), QVariant(QString("Up done")));
    EXPECT_EQ(number(summary, "endingActivitiesCount"), 0u);
    for (const char* key :
         {"totalUploadBytes", "currentUploadBytes", "totalDownloadBytes", "currentDownloadBytes"})
        EXPECT_EQ(number(summary, key), 0u) << key;
}

// The tick drops the last reference to the account, and the account's teardown calls straight back
// into the facility. If the tick still held its lock at that moment, it would wait for itself
// forever.
TEST(ActivityFacilityTest, AnAccountLastHeldByADroppedActivityGoesOutsideTheLock)
{
    // Left alive when the tick deadlocks, as the stuck thread still uses it.
    auto fixture = std::make_unique<QuietFacility>();
    OrvaneActivityFacility& facility = *fixture->facility;
    std::atomic<bool> reported{false};
    {
        // An account whose teardown reports to the facility, as its sync daemon's may.
        const auto account = OrvaneAccount::orvaneAccount();
        // A second, separate owner of the same account. Its deleter frees nothing and only
        // reports; the first pointer, captured in it, keeps the object alive and destroys it
        // later.
        const std::shared_ptr<OrvaneAccount> reporting(
            account.get(), [account, &facility, &reported](OrvaneAccount*) {
                facility.startAndEndActivityWithType(OrvaneActivityOther, QString("Gone"));
                reported = true;
            });
        const auto activity =
            facility.startActivityWithType(OrvaneActivityOther, std::nullopt, reporting);
        // Ended without a message, so the next tick drops it unseen. When this block ends, the
        // facility's list holds the last reference to it.
        facility.endActivity(activity, std::nullopt);
    }
    // A deadlocked tick would never return: run it where the test can stop waiting for it.
    auto ticked = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared and captured by value because a detached thread may outlive the test
    // function.
    std::thread([&facility, ticked] {
        facility.update();
        *ticked = true;
    }).detach();
    QElapsedTimer clock;
    clock.start();
    while (!*ticked && clock.elapsed() < 5000)
        QThread::msleep(5);
    if (!*ticked) {
        // Gives up ownership on purpose, so that the stuck thread does not find its facility
        // destroyed. FAIL then returns from the test.
        fixture.release();
        FAIL() << "the tick deadlocked";
    }
    EXPECT_TRUE(reported);
    // The activity started during the teardown was not lost: it waits as an ended one and is shown
    // by the next tick.
    EXPECT_EQ(fixture->tick().value("message"), QVariant(QString("Gone")));
}

// The same hazard one level down: changing an activity's account releases the old account, whose
// teardown then changes that same activity.
TEST(ActivityFacilityTest, AnAccountReplacedOnItsActivityGoesOutsideTheActivitysLock)
{
    // Left alive when the change deadlocks, as the stuck thread still uses it.
    auto fixture = std::make_unique<QuietFacility>();
    OrvaneActivityFacility& facility = *fixture->facility;
    auto activity = std::make_shared<std::shared_ptr<OrvaneActivity>>();
    {
        // An account whose teardown ends the activity it belongs to.
        const auto account = OrvaneAccount::orvaneAccount();
        // The deleter holds the activity weakly. A strong reference would make a cycle from
        // activity to account to deleter and back, and none of them would be freed.
        const std::shared_ptr<OrvaneAccount> ending(
            account.get(), [account, &facility, weak = std::weak_ptr(activity)](OrvaneAccount*) {
                // Empty when the activity's holder has already gone, in which case there is
                // nothing left to end.
                if (const auto holder = weak.lock())
                    facility.endActivity(*holder, QString("Account gone"));
            });
        *activity = facility.startActivityWithType(OrvaneActivityOther, QString("Sync"), ending);
    }
    auto changed = std::make_shared<std::atomic<bool>>(false);
    // Setting the account to null drops the last reference to it, so the deleter runs inside this
    // call and ends the activity from there.
    std::thread([activity, changed] {
        (*activity)->setOrvaneAccount(nullptr);
        *changed = true;
    }).detach();
    QElapsedTimer clock;
    clock.start();
    while (!*changed && clock.elapsed() < 5000)
        QThread::msleep(5);
    if (!*changed) {
        fixture.release();
        FAIL() << "replacing the account deadlocked";
    }
    EXPECT_EQ(fixture->tick().value("message"), QVariant(QString("Account gone")));
}
