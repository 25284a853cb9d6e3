/*
 * Checks the two layers of user prompts. The UserPrompt tests install a ScriptedPrompt as backend
 * and follow alerts and questions from a worker or the GUI thread to it and back. The
 * MessageBoxPrompt tests open real Qt message boxes and operate them from a timer, because the
 * call under test does not return until the box closes. The test body itself runs on the GUI
 * thread, so it must not block while a worker needs an answer.
 */
#include "platform/UserPrompt.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "platform/Dispatch.h"
#include "platform/MessageBoxPrompt.h"
#include "support/ScriptedPrompt.h"
#include "support/TestUtil.h"

TEST(UserPrompt, AlertFromAWorkerIsQueuedToTheGuiThread)
{
    ScriptedPrompt::Installer scripted;
    // Joining here works because alert returns without waiting for the GUI thread; a blocking
    // alert would hang the test.
    std::thread([] { UserPrompt::alert("Title <b>", "Text & more"); }).join();
    EXPECT_EQ(scripted->alertCount(), 0); // not shown until the GUI thread runs
    ASSERT_TRUE(waitUntil([&] { return scripted->alertCount() == 1; }));
    EXPECT_EQ(scripted->alerts()[0].title, "Title <b>");
    EXPECT_EQ(scripted->alerts()[0].text, "Text & more");
}

TEST(UserPrompt, QuestionFromAWorkerBlocksAndReturnsTheScriptedIndex)
{
    ScriptedPrompt::Installer scripted;
    // Answers are used up in order: the first question gets 1 and the second gets 0.
    scripted->addAnswers({1, 0});
    const QStringList buttons{"Replace", "Cancel"};
    std::atomic<int> first = -1;
    std::atomic<int> second = -1;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        first = UserPrompt::question("File Exists", "Replace it?", buttons);
        second = UserPrompt::question("Again", "Replace it?", buttons);
        done = true;
    });
    // Has to come before join. The worker is blocked inside question until the GUI thread answers,
    // so joining first would deadlock.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    const auto questions = scripted->questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "File Exists");
    EXPECT_EQ(questions[0].buttonTitles, buttons);
    EXPECT_EQ(questions[1].answer, 0);
}

TEST(UserPrompt, QuestionOnTheGuiThreadIsAnsweredDirectly)
{
    ScriptedPrompt::Installer scripted;
    scripted->setDefaultAnswer(2);
    // Asked on the GUI thread itself, where queueing the question and waiting for it would never
    // end. With no scripted answers added, the default of 2 is returned.
    EXPECT_EQ(UserPrompt::question("Q", "", {"a", "b", "c"}), 2);
}

TEST(UserPrompt, InstallerRestoresThePreviousBackend)
{
    auto before = UserPrompt::backend();
    {
        ScriptedPrompt::Installer scripted;
        EXPECT_EQ(UserPrompt::backend().get(), &scripted.prompt());
    }
    EXPECT_EQ(UserPrompt::backend(), before);
    // Setting no backend brings back the built-in message boxes, and tests that run later start
    // from that state.
    UserPrompt::setBackend(nullptr);
    EXPECT_NE(dynamic_cast<MessageBoxPrompt*>(UserPrompt::backend().get()), nullptr);
}

TEST(MessageBoxPrompt, ShowsPlainTextAndMapsTheClickedButtonToItsIndex)
{
    struct Case
    {
        int click; // -1: press Escape
        int expected;
    };
    const QStringList kTitles{"Replace", "Skip", "Cancel"};
    // The last case closes the box with Escape and must give 2, the index of "Cancel".
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{-1, 2}}) {
        bool plain = false;
        // Scheduled before askQuestion is called; it fires inside the event loop that the modal
        // box runs, when the box is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Qt's own object name for the label that shows the informative text; QMessageBox has
            // no accessor for that label.
            auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
            // Both labels must be set to plain text, and the markup must come back letter for
            // letter. plain starts as false, so a callback that never ran fails the test as well.
            plain = box->textFormat() == Qt::PlainText && informative &&
                    informative->textFormat() == Qt::PlainText &&
                    informative->text() == "<b>file</b>";
            if (c.click < 0) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(box, &escape);
                return;
            }
            for (QAbstractButton* button : box->buttons()) {
                // Buttons are found by title, so the result does not depend on the order in which
                // the box lists them.
                if (button->text() == kTitles[c.click]) button->click();
            }
        });
        MessageBoxPrompt prompt;
        EXPECT_EQ(prompt.askQuestion("Title", "<b>file</b>", kTitles), c.expected);
        EXPECT_TRUE(plain);
    }
}

TEST(MessageBoxPrompt, AlertShowsPlainTextWithASingleOkButton)
{
    QStringList buttonTitles;
    bool plain = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        plain = box->textFormat() == Qt::PlainText && box->text() == "<i>Title</i>" &&
                informative && informative->textFormat() == Qt::PlainText &&
                informative->text() == "<a href='x'>link</a>";
        for (QAbstractButton* button : box->buttons())
            buttonTitles << button->text();
        // Closes the box so that showAlert can return. The titles are collected before this click.
        if (!box->buttons().isEmpty()) box->buttons().front()->click();
    });
    MessageBoxPrompt().showAlert("<i>Title</i>", "<a href='x'>link</a>");
    EXPECT_TRUE(plain);
    EXPECT_EQ(buttonTitles, QStringList{"OK"});
}
