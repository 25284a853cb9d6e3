/*
 * Checks the titles, marks and enabled states of the delegate's status menu and of its Accounts
 * and Last Sync submenus. Each StatusMenuTest case begins with a delegate already started over
 * three stored accounts. The submenus are filled when aboutToShow is emitted, so that signal has
 * to come before their actions are read. The fixture's daemons write their calls to a shared
 * journal, which shows what the Next Sync entry sets off. The last test starts its own delegate
 * over other names and opens both submenus for real.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTimeZone>

#include "DelegateFixture.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "services/transformers/LastCompletedSyncTransformer.h"
#include "services/OrvaneAccount.h"

namespace {

class StatusMenuTest : public DelegateFixture
{
protected:
    // one: logged out; two: logged in, synchronising, current; three: logged in,
    // synchronising. After start-up two has the turn.
    void SetUp() override
    {
        DelegateFixture::SetUp();
        // Stored before the delegate starts, so that start-up already finds these accounts and can
        // give one of them the turn.
        storeAccounts({{"one", false}, {"two", true, true}, {"three", true, true}});
        m_started = startDelegate();
    }

    std::unique_ptr<orvane_macosAppDelegate> m_started;
};

TEST_F(StatusMenuTest, statusMenuOffersEveryCommand)
{
    EXPECT_EQ(titles(m_started->statusMenu()),
              (QStringList{"Browser", "Preferences…", "---", "About Orvane", "Check for Updates…",
                           "Open at Login", "---", "Accounts", "Last Sync", "---", "Quit Orvane"}));
    // Separators count as actions: Browser is 0, the first separator 2, and so Open at Login is 5.
    const QAction* openAtLogin = m_started->statusMenu()->actions().at(5);
    EXPECT_TRUE(openAtLogin->isCheckable());
    EXPECT_EQ(openAtLogin->isEnabled(), m_started->openAtLoginEnabled());
}

TEST_F(StatusMenuTest, accountsSubmenuMarksOnlyTheLoggedInCurrentAccount)
{
    QMenu* menu = m_started->accountsMenu();
    emit menu->aboutToShow();
    // Fatal on a mismatch, because the loop below indexes three actions.
    ASSERT_EQ(titles(menu), (QStringList{"one", "two", "three"}));

    struct Row
    {
        bool enabled;
        bool checked;
    };
    // "one" is logged out and cannot be chosen; "two" is current and marked; "three" can be chosen
    // but has no mark.
    const QList<Row> expected = {{false, false}, {true, true}, {true, false}};
    for (int row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE(row);
        const QAction* item = menu->actions().at(row);
        EXPECT_EQ(item->isEnabled(), expected[row].enabled);
        EXPECT_EQ(item->isChecked(), expected[row].checked);
    }

    // Rebuilt on every opening, never appended to.
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions().size(), 3);
}

TEST_F(StatusMenuTest, aLoggedOutCurrentAccountHasNoMark)
{
    // Being current is not enough for a mark: "one" is made current here while logged out.
    m_started->setCurrentOrvaneAccount(accountNamed(QStringLiteral("one")));
    emit m_started->accountsMenu()->aboutToShow();
    for (const QAction* item : m_started->accountsMenu()->actions())
        EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
}

TEST_F(StatusMenuTest, lastSyncSubmenuShowsDatesAndOnlyTheAccountInTurnSyncing)
{
    const QDateTime completed(QDate(2024, 3, 5), QTime(9, 30), Qt::UTC);
    daemonOf(QStringLiteral("three"))->setLastCompletedSync(completed);
    // Both daemons are made busy below, so only the turn can explain why "two" is shown as syncing
    // and "three" is not.
    ASSERT_EQ(m_started->syncOrvaneAccount(), accountNamed(QStringLiteral("two")));
    daemonOf(QStringLiteral("two"))->setBusy(true);
    daemonOf(QStringLiteral("three"))->setBusy(true);

    QMenu* menu = m_started->lastSyncMenu();
    emit menu->aboutToShow();
    // The expected date goes through the same transformer as the menu, so the test does not depend
    // on its format. An account without a completed sync shows "-".
    EXPECT_EQ(titles(menu),
              (QStringList{"one: -", "two: - (syncing)",
                           "three: " + LastCompletedSyncTransformer::lastCompletedSync(completed),
                           "---", "Next Sync"}));
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(menu->actions().at(row)->isEnabled());
        EXPECT_FALSE(menu->actions().at(row)->isChecked());
    }
    EXPECT_TRUE(menu->actions().last()->isEnabled());

    // An idle daemon in turn is not syncing.
    daemonOf(QStringLiteral("two"))->setBusy(false);
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("two: -"));
}

TEST_F(StatusMenuTest, nextSyncRunsOneTick)
{
    emit m_started->lastSyncMenu()->aboutToShow();
    // Drops the calls made since start-up, so the entries checked below come from the trigger
    // alone.
    m_daemons.journal()->clear();
    // "two" has the turn and is idle, so one tick passes the turn to "three" and starts its daemon
    // before syncing it.
    m_started->lastSyncMenu()->actions().last()->trigger();
    EXPECT_EQ(m_daemons.journal()->entries(), (QStringList{"three.startDaemon", "three.sync"}));
    EXPECT_EQ(m_started->syncOrvaneAccount(), accountNamed(QStringLiteral("three")));
}

TEST_F(StatusMenuTest, anyOtherMenuIsEmptied)
{
    QMenu other;
    other.addAction(QStringLiteral("x"));
    // This menu is neither of the delegate's submenus, so it is cleared and gets nothing in
    // return.
    m_started->menuNeedsUpdate(&other);
    EXPECT_TRUE(other.actions().isEmpty());
}

class StatusMenuNamesTest : public DelegateFixture
{
};

TEST_F(StatusMenuNamesTest, namesWithAnAmpersandShowAsTyped)
{
    storeAccounts({{"Tom & Jerry", true}, {"R&D", true}});
    const auto started = startDelegate();
    for (QMenu* menu : {started->accountsMenu(), started->lastSyncMenu()}) {
        SCOPED_TRACE(menu->title().toStdString());
        // A real popup emits aboutToShow itself, so the menu is filled on the way to becoming
        // visible.
        menu->popup(QPoint(10, 10));
        ASSERT_TRUE(waitUntil([menu] { return menu->isVisible(); }));
        QStringList shown;
        // QAction derives iconText from the text with mnemonic markers removed: a bare "R&D" would
        // come out as "RD", while the escaped "R&&D" gives "R&D".
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) shown.append(action->iconText());
        menu->close();
        ASSERT_GE(shown.size(), 2);
        // Only the beginning is compared, because the Last Sync rows add a colon and the date or
        // "-" after the name.
        EXPECT_TRUE(shown.at(0).startsWith("Tom & Jerry")) << shown.join(" | ").toStdString();
        EXPECT_TRUE(shown.at(1).startsWith("R&D")) << shown.join(" | ").toStdString();
    }
}

} // namespace
