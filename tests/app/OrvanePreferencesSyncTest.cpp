// The synchronisation form and its selection outline against the loopback service's demo
// account: containers "orvane", "photos" and "trash", and a share from the second user.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "PreferencesFixture.h"
#include "UserInput.h"
#include "app/preferences/OrvanePreferencesSyncOutlineModel.h"
#include "services/archive/KeyedArchive.h"
#include "services/archive/KeyedArchiveValue.h"
#include "services/OrvaneAccount.h"
#include "support/TestUtil.h"
#include "tree/nodes/OrvaneEmptyNode.h"
#include "tree/nodes/OrvaneNode.h"

namespace {

using Model = OrvanePreferencesSyncOutlineModel;
using Selection = OrvaneSyncAccountsDictionary;

// Rows are named by their display names from the top, for example {kMy, "orvane", "notes"}, and
// looked up afresh for each check. An index is not kept across a change of the outline, because a
// listing that arrives can rebuild the rows and leave a plain QModelIndex stale.
class PreferencesSyncTest : public PreferencesFixture
{
protected:
    // The account list has to be stored before the delegate starts, since start-up reads it. Tests
    // that need further users, containers or folders put them into m_service before this call, so
    // that the first listings already have them.
    void startLoggedIn(const Login& login = demoLogin())
    {
        storeAccounts({login});
        startDelegate();
        preferences().showWindow();
    }
    Model& outline() const { return *preferences().syncOutlineModel(); }
    // The row reached by display names from the top, waiting for the listings on the way.
    QModelIndex row(const QStringList& path) const
    {
        // Stays invalid when the wait runs out, which is how callers learn that a row never came.
        // An empty path matches at once and also gives an invalid index, the root, so isValid()
        // says nothing for that path.
        QModelIndex found;
        // Each attempt walks from the top again, because a level may have been filled or replaced
        // since the last one. A name missing at one level ends the attempt and leaves the rest to
        // the next poll.
        waitUntil([&] {
            QModelIndex parent;
            for (const QString& name : path) {
                QModelIndex next;
                for (int r = 0; r < outline().rowCount(parent); ++r) {
                    const QModelIndex candidate = outline().index(r, 0, parent);
                    // The loop does not stop at a match, so of two rows with the same name the
                    // last one is taken.
                    if (outline().nodeOf(candidate)->displayName() == name) next = candidate;
                }
                if (!next.isValid()) return false;
                parent = next;
            }
            // Written once the whole path has matched, so a walk that got halfway never hands its
            // last parent to the caller.
            found = parent;
            return true;
        });
        return found;
    }
    // Reads the rows as they are now, without waiting. An invalid parent means the top level, so
    // if the row() call passed in here times out, the names of the accounts come back instead of
    // an empty list.
    QStringList rowNames(const QModelIndex& parent) const
    {
        QStringList names;
        for (int r = 0; r < outline().rowCount(parent); ++r)
            names.append(outline().nodeOf(outline().index(r, 0, parent))->displayName());
        return names;
    }
    int value(const QStringList& path) const
    {
        const QModelIndex index = row(path);
        // A fatal assertion needs a function returning void. A missing row is therefore recorded
        // as a failure here, and -2 is returned in place of a state so that the test can go on.
        EXPECT_TRUE(index.isValid()) << path.join(QStringLiteral(" > ")).toStdString();
        return index.isValid() ? outline().objectValue(outline().nodeOf(index)) : -2;
    }
    void set(const QStringList& path, bool on) const
    {
        const QModelIndex index = row(path);
        // A failed assertion leaves this helper but not the test that called it, so the test's
        // later checks still run against the unchanged selection.
        ASSERT_TRUE(index.isValid()) << path.join(QStringLiteral(" > ")).toStdString();
        // As a click on the check box sets it.
        ASSERT_TRUE(outline().setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    }
    // The outer key is a sharing user's id, or the empty string for the own account. Below it each
    // selected container has the set of names excluded from it. An empty set means the whole
    // container, a container that is missing is off, and an empty string within the set stands for
    // "<root files>".
    const Selection& selection() const { return preferences().syncAccountsDictionary(); }

    static inline const QString kMy = OrvanePreferencesController::kMyAccountName;
    static inline const QString kRoot = OrvanePreferencesController::kRootFilesName;
};

TEST_F(PreferencesSyncTest, TheDefaultSelectionIsTheWholeOrvaneContainer)
{
    startLoggedIn();
    const QString sharer = QString::fromLatin1(TestService::kSharerDisplayName);
    // Waits for the shares to arrive. The next line reads the rows without waiting and would
    // otherwise see "<my account>" alone.
    ASSERT_TRUE(row({sharer}).isValid());
    EXPECT_EQ(rowNames({}), (QStringList{kMy, sharer}));
    EXPECT_EQ(rowNames(row({kMy})), (QStringList{QStringLiteral("orvane"), QStringLiteral("photos"),
                                                 QStringLiteral("trash")}));
    // One container of three is selected, orvane but not photos or trash, so the row above them is
    // neither on nor off.
    EXPECT_EQ(value({kMy}), Model::kMixed);
    EXPECT_EQ(value({kMy, QStringLiteral("orvane")}), Model::kOn);
    EXPECT_EQ(value({kMy, QStringLiteral("photos")}), Model::kOff);
    EXPECT_EQ(value({kMy, QStringLiteral("orvane"), QStringLiteral("notes")}), Model::kOn);
    EXPECT_EQ(value({kMy, QStringLiteral("orvane"), kRoot}), Model::kOn);
    // The order counts as well: the folders come first and "<root files>" last. The whole list is
    // polled, since the folder listing may still be on its way.
    EXPECT_TRUE(waitUntil([&] {
        return rowNames(row({kMy, QStringLiteral("orvane")})) ==
               QStringList{QStringLiteral("notes"), kRoot};
    }));
    EXPECT_EQ(value({sharer}), Model::kOff);
    // The tree is drawn in the "path" column: its rows must say they can be expanded.
    for (const QModelIndex& index :
         {row({kMy}), row({sharer}), row({kMy, QStringLiteral("orvane")})})
        EXPECT_TRUE(outline().hasChildren(index.siblingAtColumn(Model::kPathColumn)));
    EXPECT_FALSE(outline().hasChildren(
        row({kMy, QStringLiteral("orvane"), kRoot}).siblingAtColumn(Model::kPathColumn)));
    // The outline's check boxes show the same.
    EXPECT_EQ(outline().data(row({kMy}), Qt::CheckStateRole), Qt::PartiallyChecked);
    EXPECT_EQ(outline().data(row({kMy, QStringLiteral("orvane")}), Qt::CheckStateRole),
              Qt::Checked);
    EXPECT_EQ(outline().data(row({kMy, QStringLiteral("photos")}), Qt::CheckStateRole),
              Qt::Unchecked);
    // The same "<root files>" row each time.
    OrvaneNode* orvane = outline().nodeOf(row({kMy, QStringLiteral("orvane")}));
    // The shared pointer returned here is a temporary, so the raw pointer is good for comparing
    // addresses and is not dereferenced below.
    OrvaneNode* rootFiles = preferences().rootFilesNode(orvane->shared_from_this()).get();
    EXPECT_EQ(outline().nodeOf(row({kMy, QStringLiteral("orvane"), kRoot})), rootFiles);
}

// The default selection is the same as for the demo user, orvane alone, but here that is one
// container of one. The account row therefore reads on, where the demo account with its three
// containers reads mixed.
TEST_F(PreferencesSyncTest, MyAccountIsOnWhenOrvaneIsItsOnlyContainer)
{
    m_service.addUser("u-solo", "token-solo", "Solo");
    m_service.putContainer("u-solo", "orvane");
    startLoggedIn({QStringLiteral("u-solo"), QStringLiteral("token-solo")});
    EXPECT_EQ(value({kMy}), Model::kOn);
    EXPECT_EQ(rowNames({}), QStringList{kMy}) << "nobody shares with this user";
}

TEST_F(PreferencesSyncTest, SwitchingOffAFolderExcludesItsLowerCasedName)
{
    m_service.putDirectory(TestService::kDemoUser, "orvane", "Music");
    // A folder can also exist as an empty object whose name ends in a slash and whose content type
    // marks it as a directory. Its row appears without the slash, as "Old Files", and the
    // exclusion is stored as "old files".
    m_service.putObject(TestService::kDemoUser, "orvane", "Old Files/", "",
                        {.contentType = "application/directory"});
    struct Case
    {
        QString row;
        QString entry;
    };
    const Case cases[] = {
        {QStringLiteral("Music"), QStringLiteral("music")},
        {QStringLiteral("Old Files"), QStringLiteral("old files")},
    };
    startLoggedIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        set({kMy, QStringLiteral("orvane"), c.row}, false);
        // The set is compared whole: the case before has switched its own folder on again, so an
        // entry it left behind would show up here.
        EXPECT_EQ(selection().value(QString()).value(QStringLiteral("orvane")),
                  QSet<QString>{c.entry});
        EXPECT_EQ(value({kMy, QStringLiteral("orvane")}), Model::kMixed);
        EXPECT_EQ(value({kMy}), Model::kMixed);
        EXPECT_EQ(value({kMy, QStringLiteral("orvane"), c.row}), Model::kOff);
        EXPECT_EQ(value({kMy, QStringLiteral("orvane"), QStringLiteral("notes")}), Model::kOn);
        // The form now differs from the account, which is what enables both buttons.
        EXPECT_TRUE(preferences().syncApplyEnable());
        EXPECT_TRUE(preferences().syncCancelEnable());
        // On again: the container is whole once more.
        set({kMy, QStringLiteral("orvane"), c.row}, true);
        EXPECT_EQ(value({kMy, QStringLiteral("orvane")}), Model::kOn);
        // Taking the exclusion out again makes the form equal to the account's settings, so there
        // is nothing to apply, although the check box was changed twice.
        EXPECT_FALSE(preferences().syncApplyEnable());
    }
}

// photos is missing from the default selection, so switching on one of its rows has to add the
// container and exclude the other rows listed at that moment. With the rows 2024, 2025 and "<root
// files>", switching on 2024 stores the set of the empty string and "2025".
TEST_F(PreferencesSyncTest, SwitchingOnOneFolderOfAnUnselectedContainerSelectsOnlyIt)
{
    for (const char* name : {"2024", "2025", ".thumbnails"})
        m_service.putDirectory(TestService::kDemoUser, "photos", name);
    struct Case
    {
        const char* name;
        bool skipHidden;
        QStringList rows;
        // The exclusions follow from the rows: those of the case without 2024, with "<root files>"
        // written as the empty string.
        QSet<QString> excluded;
    };
    const Case cases[] = {
        {"hidden names skipped",
         true,
         {QStringLiteral("2024"), QStringLiteral("2025"), kRoot},
         {QString(), QStringLiteral("2025")}},
        {"hidden names shown",
         false,
         {QStringLiteral(".thumbnails"), QStringLiteral("2024"), QStringLiteral("2025"), kRoot},
         {QString(), QStringLiteral("2025"), QStringLiteral(".thumbnails")}},
    };
    startLoggedIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the case before selected, so that photos starts out unselected again. This
        // has to come before the flag is set, because cancelling puts the flag back too.
        preferences().syncCancel();
        preferences().setSyncSkipHidden(c.skipHidden);
        // The exclusions are worked out from the rows present at the click, so the list must have
        // settled first. A click made too early could miss ".thumbnails" or take in a row that is
        // about to go.
        EXPECT_TRUE(waitUntil([&] {
            return rowNames(row({kMy, QStringLiteral("photos")})) == c.rows;
        })) << rowNames(row({kMy, QStringLiteral("photos")})).join(QLatin1Char(',')).toStdString();
        set({kMy, QStringLiteral("photos"), QStringLiteral("2024")}, true);
        EXPECT_EQ(selection().value(QString()).value(QStringLiteral("photos")), c.excluded);
        EXPECT_EQ(value({kMy, QStringLiteral("photos")}), Model::kMixed);
        EXPECT_EQ(value({kMy, QStringLiteral("photos"), QStringLiteral("2024")}), Model::kOn);
        EXPECT_EQ(value({kMy, QStringLiteral("photos"), kRoot}), Model::kOff);
    }
    // "<root files>" alone works the same way.
    preferences().syncCancel();
    set({kMy, QStringLiteral("photos"), kRoot}, true);
    // Cancelling has also put the flag back to skipping hidden names, so ".thumbnails" has no row
    // and is not excluded. The empty string is missing because "<root files>" is the row that is
    // on.
    EXPECT_EQ(selection().value(QString()).value(QStringLiteral("photos")),
              (QSet<QString>{QStringLiteral("2024"), QStringLiteral("2025")}));
}

TEST_F(PreferencesSyncTest, AContainerNamedSharedWithMeIsNeverShownNorKept)
{
    m_service.putContainer(TestService::kDemoUser, "Shared With Me");
    startLoggedIn();
    // Once trash is there the container listing has arrived, so the missing name below is a real
    // absence and not a list that is still empty.
    ASSERT_TRUE(row({kMy, QStringLiteral("trash")}).isValid());
    EXPECT_FALSE(rowNames(row({kMy})).contains(QStringLiteral("Shared With Me")));
    // The name is given in another mix of capitals to show that the comparison ignores case. The
    // second entry has the same name under a sharing user's key, where it must stay.
    preferences().setSyncAccountsDictionary(
        {{QString(), {{QStringLiteral("SHARED with ME"), {}}, {QStringLiteral("orvane"), {}}}},
         {QStringLiteral("someone"), {{QStringLiteral("shared with me"), {}}}}});
    EXPECT_EQ(selection(),
              (Selection{{QString(), {{QStringLiteral("orvane"), {}}}},
                         {QStringLiteral("someone"), {{QStringLiteral("shared with me"), {}}}}}))
        << "only the own account's container of that name goes";
    // Switching "<my account>" on does not take it in either.
    set({kMy}, true);
    // "<my account>" takes in the containers that have rows. This one has none, so the spelling
    // used on the service must not turn up in the selection.
    EXPECT_FALSE(selection().value(QString()).contains(QStringLiteral("Shared With Me")));
}

TEST_F(PreferencesSyncTest, AShareSwitchedOnBeforeItsContainersAreListedIsDropped)
{
    startLoggedIn();
    const QString sharer = QString::fromLatin1(TestService::kSharerDisplayName);
    const QModelIndex share = row({sharer});
    ASSERT_TRUE(share.isValid());
    // Looks at the children without asking for them, so the share really is unlisted when it is
    // switched on. Finding one of its containers with row() before this point would spoil the
    // case.
    ASSERT_FALSE(outline().nodeOf(share)->childrenSnapshot()) << "its containers are not listed";
    set({sharer}, true);
    const QString key = QString::fromLatin1(TestService::kSharerUser);
    ASSERT_TRUE(selection().contains(key));
    // With no containers known, switching on can store no more than the user's key with an empty
    // map. The row reads on all the same until the dictionary is set again.
    EXPECT_TRUE(selection().value(key).isEmpty());
    EXPECT_EQ(value({sharer}), Model::kOn);
    // Hands the form its own selection back. The setter removes a user without containers, so the
    // key is gone even though nothing else was changed.
    preferences().setSyncAccountsDictionary(selection());
    EXPECT_FALSE(selection().contains(key));

    // Listed, its containers are taken whole.
    ASSERT_TRUE(row({sharer, QStringLiteral("orvane")}).isValid());
    set({sharer}, true);
    // The path lookup above waited for the share's container, so the same click now has something
    // to store: orvane with no exclusions.
    EXPECT_EQ(selection().value(key),
              (QMap<QString, QSet<QString>>{{QStringLiteral("orvane"), {}}}));
    EXPECT_EQ(value({sharer, QStringLiteral("orvane")}), Model::kOn);
}

TEST_F(PreferencesSyncTest, MyAccountOffAndOnLosesTheExclusions)
{
    startLoggedIn();
    set({kMy, QStringLiteral("orvane"), QStringLiteral("notes")}, false);
    // Makes sure there is an exclusion to lose. Without it the checks further down would pass on a
    // selection that had never been changed.
    ASSERT_FALSE(selection().value(QString()).value(QStringLiteral("orvane")).isEmpty());
    set({kMy}, false);
    // Switching off removes the account's key altogether, not just its containers, and the
    // excluded "notes" goes with it.
    EXPECT_FALSE(selection().contains(QString()));
    EXPECT_EQ(value({kMy, QStringLiteral("orvane")}), Model::kOff);
    set({kMy}, true);
    // Switching on does not bring back the earlier selection, which was orvane without notes. It
    // takes the three listed containers whole, photos and trash included, though they were off at
    // the start.
    EXPECT_EQ(selection().value(QString()),
              (QMap<QString, QSet<QString>>{{QStringLiteral("orvane"), {}},
                                            {QStringLiteral("photos"), {}},
                                            {QStringLiteral("trash"), {}}}));
    EXPECT_EQ(value({kMy}), Model::kOn);
    EXPECT_EQ(value({kMy, QStringLiteral("orvane"), QStringLiteral("notes")}), Model::kOn);
}

TEST_F(PreferencesSyncTest, ApplyFollowsWhetherTheNewFolderCanBeOne)
{
    startLoggedIn();
    QTemporaryDir scratch;
    QFile file(scratch.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file need only exist. Closed and empty, it serves as a path at which no folder can be
    // made.
    file.close();
    struct Case
    {
        const char* name;
        QString path;
        bool apply;
    };
    const Case cases[] = {
        {"a folder that does not exist yet", scratch.filePath(QStringLiteral("new/folder")), true},
        {"an existing folder", scratch.path(), true},
        {"an existing file", file.fileName(), false},
        {"nothing", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences().syncCancel();
        preferences().setSyncDirectoryPath(c.path);
        EXPECT_EQ(preferences().syncApplyEnable(), c.apply);
        // Cancel depends on the form differing from the account, not on the folder being usable,
        // so it stays enabled for the two refused paths as well.
        EXPECT_TRUE(preferences().syncCancelEnable());
        EXPECT_EQ(widget<QPushButton>("syncApplyButton")->isEnabled(), c.apply);
    }
    // With a folder that cannot be one, another change is not applied either: the account
    // keeps its settings, so Cancel stays enabled.
    const QString before = preferences().selectedOrvaneAccount()->syncDirectoryPath();
    // The last case left the folder field empty, so this second change sits on a form that cannot
    // be applied.
    preferences().setSyncSkipHidden(false);
    EXPECT_FALSE(preferences().syncApplyEnable());
    // Called directly, past the disabled button, to show that the method itself refuses. It must
    // refuse as a whole: storing the flag while leaving out the folder would apply half of the
    // form.
    preferences().syncApply();
    EXPECT_EQ(preferences().selectedOrvaneAccount()->syncDirectoryPath(), before);
    EXPECT_TRUE(preferences().selectedOrvaneAccount()->syncSkipHidden());
    EXPECT_FALSE(preferences().syncApplyEnable());
    EXPECT_TRUE(preferences().syncCancelEnable());
}

TEST_F(PreferencesSyncTest, ApplyHandsTheFormToTheAccountAndTicks)
{
    startLoggedIn();
    QTemporaryDir scratch;
    // The folder is not created here. A path at which nothing exists yet is good enough for Apply.
    const QString folder = scratch.filePath(QStringLiteral("sync"));
    preferences().setSyncActive(true);
    preferences().setSyncDirectoryPath(folder);
    set({kMy, QStringLiteral("photos")}, true);
    preferences().syncApply();
    const auto account = preferences().selectedOrvaneAccount();
    EXPECT_TRUE(account->syncActive());
    EXPECT_EQ(account->syncDirectoryPath(), folder);
    EXPECT_EQ(account->syncAccountsDictionary(), selection());
    EXPECT_FALSE(preferences().syncApplyEnable());
    EXPECT_FALSE(preferences().syncCancelEnable());
    // The journal entry bears the account's name and shows that Apply also started its
    // synchronisation, beyond storing the settings.
    EXPECT_TRUE(m_daemons.journal()->entries().contains(QStringLiteral("account1.sync")))
        << m_daemons.journal()->entries().join(QLatin1Char(' ')).toStdString();
    // Reads the defaults file through a new object, so the account list must have been written out
    // by Apply and not merely changed in memory.
    const auto stored = OrvaneAccount::accountsWithArchivedData(
        UserDefaults(m_home.defaultsPath())
            .dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey)
            .value_or(QByteArray()));
    ASSERT_TRUE(stored && stored->size() == 1);
    EXPECT_TRUE(stored->first()->syncActive());
}

TEST_F(PreferencesSyncTest, ReloadsKeepExpandedRowsAndLoggedOutShowsNothing)
{
    startLoggedIn();
    QTreeView* view = preferences().syncAccountsOutlineView();
    // Waits until notes is listed. Both rows expanded below then have their children.
    ASSERT_TRUE(row({kMy, QStringLiteral("orvane"), QStringLiteral("notes")}).isValid());
    view->expand(row({kMy}));
    view->expand(row({kMy, QStringLiteral("orvane")}));
    // Later than the listing's date, so revalidating the cached listing brings it.
    m_service.advanceClock(std::chrono::seconds(2));
    m_service.putDirectory(TestService::kDemoUser, "orvane", "Later");
    preferences().syncRefresh();
    const bool later = waitUntil([&] {
        // The row is looked up again on each poll, since the refresh may replace the rows below
        // the account.
        return rowNames(row({kMy, QStringLiteral("orvane")})).contains(QStringLiteral("Later"));
    });
    ASSERT_TRUE(later);
    EXPECT_TRUE(view->isExpanded(row({kMy})));
    EXPECT_TRUE(view->isExpanded(row({kMy, QStringLiteral("orvane")})));
    // A row that was never expanded is checked too, so a reload that simply opens the whole tree
    // would not pass.
    EXPECT_FALSE(view->isExpanded(row({kMy, QStringLiteral("photos")})));

    // The new account becomes the selected one and is not logged in, so the outline has nothing to
    // list and the form nothing to apply or cancel.
    preferences().addAccount();
    EXPECT_EQ(outline().rowCount(), 0);
    EXPECT_FALSE(preferences().syncApplyEnable());
    EXPECT_FALSE(preferences().syncCancelEnable());
}

} // namespace

namespace {

// Works the tab through its widgets, found by object name, with typing and mouse clicks. That
// covers the problem label and the enabled state of the buttons, which calls to the controller's
// setters would pass by.
class SyncFolderRulesTest : public PreferencesSyncTest
{
protected:
    void typeFolder(const QString& text) const
    {
        typeInto(widget<QLineEdit>("syncDirectoryPathEdit"), text);
    }
    void openSyncTab() const
    {
        QTabWidget* tabs = widget<QTabWidget>("formsTabs");
        // The position is taken from the page itself, so the tabs may be put in another order
        // without breaking the tests.
        const int index = tabs->indexOf(widget<QWidget>("syncTab"));
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                          tabs->tabBar()->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index);
    }
    QString problemShown() const
    {
        QLabel* label = widget<QLabel>("syncDirectoryProblemLabel");
        // isVisibleTo() looks at the label and its parents up to the preferences window, whether
        // or not that window is on the screen. A hidden label counts as no problem, whatever text
        // it still holds.
        return label->isVisibleTo(m_preferences) ? label->text() : QString();
    }
    // An account list of the demo login whose stored folder is the text as it stands, as
    // an earlier version stored it.
    void storeDemoWithFolder(const QString& folder, bool syncOn)
    {
        // A real account is logged in and archived first, so that the other keys have the form
        // start-up expects and just the folder is out of line.
        auto account = OrvaneAccount::orvaneAccount();
        forgetCredentialLater(account);
        account->setName(QStringLiteral("account1"));
        account->authenticateWithServerURL(server(), demoUser(), demoToken());
        account->setSyncActive(syncOn);
        KeyedArchiveValue::Dictionary keys = account->archivedValue().objectKeys().value();
        // The folder goes straight into the archived keys because the account's setter would
        // refuse "/" and would rewrite "~/Orvane". Inserting replaces the value the account itself
        // archived.
        keys.insert(QStringLiteral("syncDirectoryPath"), KeyedArchiveValue::fromString(folder));
        m_defaults->setData(orvane_macosAppDelegate::kOrvaneAccountsKey,
                            KeyedArchive::archivedData(KeyedArchiveValue::fromArray(
                                {KeyedArchiveValue::fromObject(OrvaneAccount::kClassName, keys)})));
        m_defaults->sync();
    }
};

} // namespace

// The folder field and the account's setter follow the same rules: "~" is the home folder,
// the path is made clean, and it must be absolute and below the home folder or beside it.
TEST_F(SyncFolderRulesTest, TheTabAndTheAccountTakeOnlyAFolderOfItsOwn)
{
    startLoggedIn();
    openSyncTab();
    const QString home = QDir::homePath();
    QTemporaryDir scratch;
    QFile file(scratch.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The link's own path lies outside the home folder and looks acceptable. It has to be refused
    // for what it leads to, so comparing the cleaned text alone is not enough.
    const QString homeLink = scratch.filePath(QStringLiteral("home-link"));
    ASSERT_TRUE(QFile::link(home, homeLink));
    const QString ownFolder = QStringLiteral("Choose a folder of its own, not your home folder");
    const QString fullPath = QStringLiteral("Type the folder's full path, starting with / or ~");
    struct Case
    {
        // Typed exactly as it stands, and later also given to the account's setter.
        QString typed;
        QString stored; // empty: refused
        QString problem;
    };
    // The tilde is replaced when it stands alone or before a slash, so "~someone/Orvane" counts as
    // a relative path. Cleaning works on the text: "~/Sync/./a//b/" loses the dot, the doubled
    // slash and the last slash and becomes Sync/a/b below the home folder, and "~/Documents/.."
    // becomes the home folder itself and is refused.
    const Case cases[] = {
        {QStringLiteral("/"), {}, ownFolder},
        {QStringLiteral("~"), {}, ownFolder},
        {QStringLiteral("~/"), {}, ownFolder},
        {QStringLiteral("~/Documents/.."), {}, ownFolder},
        {home + QStringLiteral("/"), {}, ownFolder},
        {QDir::cleanPath(home + QStringLiteral("/..")), {}, ownFolder},
        {homeLink, {}, ownFolder},
        {QStringLiteral("Orvane"), {}, fullPath},
        {QStringLiteral("./sync/Orvane"), {}, fullPath},
        {QStringLiteral("~someone/Orvane"), {}, fullPath},
        {file.fileName(), {}, QStringLiteral("Something other than a folder is at this path")},
        {QString(), {}, QStringLiteral("Choose a folder for synchronisation")},
        {QStringLiteral("~/Orvane"), home + QStringLiteral("/Orvane"), {}},
        {QStringLiteral("~/Sync/./a//b/"), home + QStringLiteral("/Sync/a/b"), {}},
        {QStringLiteral("~/Documents"), home + QStringLiteral("/Documents"), {}},
        {scratch.filePath(QStringLiteral("new/../folder")), scratch.filePath("folder"), {}},
    };
    const auto account = preferences().selectedOrvaneAccount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Taken anew for each case: a refused path must leave whatever folder the last accepted
        // case stored.
        const QString before = account->syncDirectoryPath();
        typeFolder(c.typed);
        EXPECT_EQ(problemShown(), c.problem);
        QPushButton* apply = widget<QPushButton>("syncApplyButton");
        // An accepted path must also differ from the stored one, or there would be nothing to
        // apply. Two accepted cases in a row with the same result would therefore fail here.
        EXPECT_EQ(apply->isEnabled(), !c.stored.isEmpty());
        // Clicked for the refused paths as well, where the disabled button must let nothing
        // through to the account.
        QTest::mouseClick(apply, Qt::LeftButton);
        if (c.stored.isEmpty()) {
            account->setSyncDirectoryPath(c.typed);
            EXPECT_EQ(account->syncDirectoryPath(), before);
            // The refused text stays in the field, so the user can correct it instead of typing it
            // again.
            EXPECT_EQ(widget<QLineEdit>("syncDirectoryPathEdit")->text(), c.typed);
        } else {
            EXPECT_EQ(account->syncDirectoryPath(), c.stored);
            // The field shows what was stored, and there is nothing left to apply.
            EXPECT_EQ(widget<QLineEdit>("syncDirectoryPathEdit")->text(), c.stored);
            EXPECT_FALSE(apply->isEnabled());
            // The setter takes the typed form the same way.
            account->setSyncDirectoryPath(before);
            account->setSyncDirectoryPath(c.typed);
            EXPECT_EQ(account->syncDirectoryPath(), c.stored);
        }
    }
}

TEST_F(SyncFolderRulesTest, ARefusedFolderKeepsOtherChangesFromBeingApplied)
{
    startLoggedIn();
    openSyncTab();
    const auto account = preferences().selectedOrvaneAccount();
    typeFolder(QStringLiteral("~"));
    // Switches synchronisation on in the form, a valid change waiting beside a folder that is
    // refused.
    QTest::mouseClick(widget<QCheckBox>("syncActiveCheckBox"), Qt::LeftButton);
    EXPECT_FALSE(widget<QPushButton>("syncApplyButton")->isEnabled());
    EXPECT_TRUE(widget<QPushButton>("syncCancelButton")->isEnabled());
    // ORVANE_GRAB_PREFERENCES=<folder> saves the tab as a PNG there, to look at.
    const QString grabs = qEnvironmentVariable("ORVANE_GRAB_PREFERENCES");
    if (!grabs.isEmpty())
        preferences().grab().save(grabs + QStringLiteral("/sync-refused-folder.png"));
    // The disabled button is passed by, so the refusal has to come from the method. The empty
    // journal below shows that no synchronisation was started either.
    preferences().syncApply();
    EXPECT_FALSE(account->syncActive()) << "the switch would sync into the home folder";
    EXPECT_TRUE(m_daemons.journal()->entries().isEmpty());
}

TEST_F(SyncFolderRulesTest, AStoredFolderBreakingTheRulesTurnsSyncOffAtStart)
{
    const QString home = QDir::homePath();
    struct Case
    {
        const char* name;
        QString stored;
        // Whether the stored account has synchronisation switched on. One that is off already has
        // nothing to turn off, so its bad folder raises no alert.
        bool syncOn;
        bool alerted;
    };
    const Case cases[] = {
        {"the root", QStringLiteral("/"), true, true},
        {"the home folder", home, true, true},
        {"above the home folder", home + QStringLiteral("/.."), true, true},
        {"a typed tilde stored as typed", QStringLiteral("~/Orvane"), true, true},
        {"relative", QStringLiteral("Orvane"), true, true},
        {"refused but off already", QStringLiteral("/"), false, false},
        {"a folder of its own", home + QStringLiteral("/Orvane/"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The delegate of the case before has to be gone before the account list is replaced, so
        // that it cannot act on the new list or write its own over it.
        m_delegate.reset();
        m_prompt->clear();
        // The journal runs on through the cases, so a new synchronisation is recognised by the
        // count going up and not by the list being non-empty.
        const int syncsBefore = m_daemons.journal()->entries().size();
        storeDemoWithFolder(c.stored, c.syncOn);
        startDelegate();
        const auto account = m_delegate->orvaneAccounts().value(0);
        ASSERT_TRUE(account && account->active());
        // The folder is kept as stored, so that the user sees which one it was.
        EXPECT_EQ(account->syncDirectoryPath(), c.stored);
        // Synchronisation stays on in one combination, stored on and not alerted. The case that
        // was off already gives false here without an alert.
        const bool stays = c.syncOn && !c.alerted;
        EXPECT_EQ(account->syncActive(), stays);
        EXPECT_EQ(m_daemons.journal()->entries().size() > syncsBefore, stays)
            << m_daemons.journal()->entries().join(QLatin1Char(' ')).toStdString();
        if (c.alerted) {
            // The alert may come after start-up has returned, so it is waited for. The count
            // starts from zero because the prompt was cleared for this case.
            ASSERT_TRUE(waitUntil([&] { return m_prompt->alertCount() == 1; }));
            const auto alert = m_prompt->alerts().front();
            EXPECT_EQ(alert.title, "Synchronisation Turned Off");
            EXPECT_TRUE(alert.text.contains("“account1”, folder “" + c.stored + "”"))
                << alert.text.toStdString();
            // Saved off: the next start does not ask again.
            const auto stored = OrvaneAccount::accountsWithArchivedData(
                m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey)
                    .value_or(QByteArray()));
            ASSERT_TRUE(stored && stored->size() == 1);
            EXPECT_FALSE(stored->first()->syncActive());
        } else {
            // The absence of an alert cannot be waited for, so events are given a short time in
            // which a late one would turn up.
            processEventsFor(20);
            EXPECT_EQ(m_prompt->alertCount(), 0);
        }
    }
}
