/*
 * Binds the preferences window's forms to the selected account. The login and sync forms edit
 * copies held here: setters store a field and work out which buttons apply, the show methods bring
 * the widgets in line, Cancel copies the account's values back, and Log in or Apply hands the
 * copies over. Selecting another account resets these forms and the groups form together. A manual
 * login runs on a worker and returns to the GUI thread in loginFinished(); updated tree listings
 * arrive as notifications and rebuild the sync outline.
 */
#include "app/preferences/OrvanePreferencesController.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <QTreeView>

#include "app/delegate/OrvaneBrowserAccess.h"
#include "app/preferences/OrvanePreferencesAccountsModel.h"
#include "app/preferences/OrvanePreferencesGroupsTableModel.h"
#include "app/preferences/OrvanePreferencesNameDelegate.h"
#include "app/preferences/OrvanePreferencesSyncOutlineModel.h"
#include "app/preferences/OrvanePreferencesSyncOutlineViewCell.h"
#include "app/desktop/OrvaneWindowPlacement.h"
#include "app/delegate/orvane_macosAppDelegate.h"
#include "platform/Dispatch.h"
#include "platform/UserPrompt.h"
#include "platform/ServerText.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAccountsDictionary.h"
#include "services/OrvaneSyncFolderRule.h"
#include "services/OrvaneTreeRootInterface.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneEmptyNode.h"
#include "tree/models/OrvaneGroupMembersModel.h"
#include "tree/models/OrvaneGroupsModel.h"
#include "tree/nodes/OrvaneNodeIcons.h"
#include "ui_OrvanePreferencesController.h"

namespace {

const QString kSharedWithMeContainer = QStringLiteral("shared with me");

// Gives null for a null root and for a root that is not a node; callers test for it.
std::shared_ptr<OrvaneNode> asNode(const std::shared_ptr<OrvaneTreeRootInterface>& root)
{
    return std::dynamic_pointer_cast<OrvaneNode>(root);
}

} // namespace

OrvanePreferencesController::OrvanePreferencesController(orvane_macosAppDelegate& delegate,
                                                         QWidget* parent)
    : QWidget(parent), m_delegate(delegate),
      m_ui(std::make_unique<Ui::OrvanePreferencesController>())
{
    m_ui->setupUi(this);
    windowDidLoad();
}

OrvanePreferencesController::~OrvanePreferencesController()
{
    // The base destructor hides the window, and the views would ask their models about
    // forms already destroyed.
    m_ui->syncAccountsOutlineView->setModel(nullptr);
    m_ui->groupsView->setModel(nullptr);
    m_ui->groupMembersView->setModel(nullptr);
    m_ui->accountsView->setModel(nullptr);
    // The observer's callback holds a plain pointer to this window, so it must not outlive it.
    if (m_childrenObserver) NotificationCenter::defaultCenter().removeObserver(m_childrenObserver);
    // The roots of the account shown here go silent with the window.
    if (m_selectedOrvaneAccount) {
        if (auto root = m_selectedOrvaneAccount->accountNode())
            root->setChildrenUpdatedNotificationName(std::nullopt);
        if (auto root = m_selectedOrvaneAccount->sharingAccountsNode())
            root->setChildrenUpdatedNotificationName(std::nullopt);
    }
}

void OrvanePreferencesController::windowDidLoad()
{
    m_syncAccountsMyAccountNode = OrvaneEmptyNode::emptyNode(
        kMyAccountName, OrvaneNodeIcons::iconForFileType(QStringLiteral("user")));

    m_syncOutlineModel = new OrvanePreferencesSyncOutlineModel(*this, this);
    QTreeView* outline = m_ui->syncAccountsOutlineView;
    outline->setModel(m_syncOutlineModel);
    outline->setItemDelegateForColumn(OrvanePreferencesSyncOutlineModel::kPathColumn,
                                      new OrvanePreferencesSyncOutlineViewCell(outline));
    outline->header()->setSectionResizeMode(OrvanePreferencesSyncOutlineModel::kSyncColumn,
                                            QHeaderView::ResizeToContents);
    outline->header()->setStretchLastSection(true);
    // The check box comes first, the node's name after it.
    outline->setTreePosition(OrvanePreferencesSyncOutlineModel::kPathColumn);

    m_accountsModel = new OrvanePreferencesAccountsModel(m_delegate, this);
    m_ui->accountsView->setModel(m_accountsModel);

    // New group rows are "group" with the member "user"; new member rows "user".
    m_groupsModel = new OrvaneGroupsModel(this);
    m_groupsTableModel = new OrvanePreferencesGroupsTableModel(m_groupsModel, this);
    m_ui->groupsView->setModel(m_groupsTableModel);
    m_ui->groupMembersView->setModel(m_groupsModel->membersModel());
    m_ui->groupMembersView->horizontalHeader()->hide();
    m_groupNameDelegate = new OrvanePreferencesNameDelegate(this);
    m_memberNameDelegate = new OrvanePreferencesNameDelegate(this);
    m_ui->groupsView->setItemDelegateForColumn(OrvanePreferencesGroupsTableModel::kNameColumn,
                                               m_groupNameDelegate);
    m_ui->groupMembersView->setItemDelegate(m_memberNameDelegate);
    for (QTableView* table : {m_ui->groupsView, m_ui->groupMembersView}) {
        table->setWordWrap(false);
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    }
    m_ui->groupsView->horizontalHeader()->resizeSection(0, 120);

    // setModel() creates a view's selection model, so the models had to be set before these
    // connections. Another setModel() later would leave them attached to the old selection model.
    connectForms();

    selectAccountRow(0);
    // Selecting row 0 normally sets the account through the selection signal just connected. In
    // that case this call finds the account unchanged and returns at once.
    accountsSelectionChanged();

    m_childrenObserver = NotificationCenter::defaultCenter().observe(
        kSelectedAccountNodeChildrenUpdatedNotificationName, nullptr,
        NotificationCenter::Delivery::GuiThread,
        [this](const Notification&) { selectedOrvaneAccountNodeChildrenUpdated(); });
}

void OrvanePreferencesController::connectForms()
{
    Ui::OrvanePreferencesController& ui = *m_ui;
    connect(ui.accountsView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { accountsSelectionChanged(); });
    // A reset drops the view's selection. The account on show is looked up again by pointer, and
    // row 0 takes its place when it has left the list.
    connect(m_accountsModel, &QAbstractItemModel::modelReset, this, [this] {
        const int row = m_accountsModel->rowOf(m_selectedOrvaneAccount);
        selectAccountRow(row >= 0 ? row : 0);
    });
    connect(ui.addAccountButton, &QToolButton::clicked, this, [this] { addAccount(); });
    connect(ui.removeAccountButton, &QToolButton::clicked, this, [this] { removeAccount(); });

    // textEdited and clicked report the user's input, not setText() or setChecked(). The show
    // methods can therefore write to these widgets without starting the setters again.
    connect(ui.serverURLEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { setServerURL(text); });
    connect(ui.authUserEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { setAuthUser(text); });
    connect(ui.authTokenEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { setAuthToken(text); });
    connect(ui.manualCheckBox, &QCheckBox::clicked, this,
            [this](bool checked) { setManual(checked); });
    // toggled, unlike clicked, also fires for setChecked(), which lets setSelectedOrvaneAccount()
    // hide a shown token simply by unchecking the button.
    connect(ui.showTokenButton, &QToolButton::toggled, this, [this](bool shown) {
        m_ui->authTokenEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_ui->showTokenButton->setText(shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
    });
    connect(ui.loginButton, &QPushButton::clicked, this, [this] { login(); });
    connect(ui.loginCancelButton, &QPushButton::clicked, this, [this] { loginCancel(); });

    connect(ui.syncActiveCheckBox, &QCheckBox::clicked, this,
            [this](bool checked) { setSyncActive(checked); });
    connect(ui.syncDirectoryPathEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { setSyncDirectoryPath(text); });
    connect(ui.syncChooseButton, &QPushButton::clicked, this, [this] { chooseSyncDirectory(); });
    connect(ui.syncSkipHiddenCheckBox, &QCheckBox::clicked, this,
            [this](bool checked) { setSyncSkipHidden(checked); });
    connect(ui.syncApplyButton, &QPushButton::clicked, this, [this] { syncApply(); });
    connect(ui.syncCancelButton, &QPushButton::clicked, this, [this] { syncCancel(); });
    connect(ui.syncRefreshButton, &QPushButton::clicked, this, [this] { syncRefresh(); });

    connect(ui.groupsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // With no current row, -1 tells the groups model that no group is selected, and
                // showGroups() then turns off the buttons that need one.
                m_groupsModel->selectGroup(current.isValid() ? current.row() : -1);
                showGroups();
            });
    // The groups model resets on every change; the row it keeps selected stays selected.
    connect(m_groupsTableModel, &QAbstractItemModel::modelReset, this,
            [this] { selectGroupRow(m_groupsModel->selectedGroup()); });
    connect(ui.addGroupButton, &QToolButton::clicked, this, [this] {
        const int row = m_groupsModel->addGroup();
        // A negative row means that no group was added, so there is nothing to select or edit.
        if (row < 0) return;
        selectGroupRow(row);
        m_ui->groupsView->edit(m_groupsTableModel->index(row, 0));
    });
    connect(ui.removeGroupButton, &QToolButton::clicked, this, [this] {
        // A name still being typed is committed while its row exists; after the removal the editor
        // would belong to a row that is gone or has become another group.
        m_groupNameDelegate->commitOpenEditor();
        m_groupsModel->removeGroup(m_groupsModel->selectedGroup());
        showGroups();
    });
    connect(ui.addMemberButton, &QToolButton::clicked, this, [this] {
        OrvaneGroupMembersModel* members = m_groupsModel->membersModel();
        const int row = members->addMember();
        if (row < 0) return;
        const QModelIndex index = members->index(row);
        m_ui->groupMembersView->setCurrentIndex(index);
        m_ui->groupMembersView->edit(index);
    });
    connect(ui.removeMemberButton, &QToolButton::clicked, this, [this] {
        // Committing comes before the current index is read, so the index fits the rows as the
        // commit leaves them.
        m_memberNameDelegate->commitOpenEditor();
        const QModelIndex current = m_ui->groupMembersView->currentIndex();
        if (current.isValid()) m_groupsModel->membersModel()->removeMember(current.row());
    });
    connect(ui.groupsApplyButton, &QPushButton::clicked, this, [this] { groupsApply(); });
    connect(ui.groupsRevertButton, &QPushButton::clicked, this, [this] { groupsRevert(); });
}

void OrvanePreferencesController::showWindow()
{
    // The delegate may have replaced its list since the window was made.
    m_accountsModel->reload();
    if (m_accountsModel->rowOf(m_selectedOrvaneAccount) < 0) selectAccountRow(0);
    // Whether an account may be removed depends on the delegate's state, which can change while
    // the window is hidden.
    updateAccounts();
    OrvaneWindowPlacement::showInsideScreen(this);
}

bool OrvanePreferencesController::windowShouldClose() const
{
    // Until the application is activated the window refuses to close. A finished manual login is
    // one way to activate it, see loginFinished().
    return m_delegate.activated();
}

void OrvanePreferencesController::closeEvent(QCloseEvent* event)
{
    if (windowShouldClose())
        event->accept();
    else
        event->ignore();
}

// --- Accounts ---

void OrvanePreferencesController::selectAccountRow(int row)
{
    // Changing the selection here is what switches the account: selectionChanged leads to
    // accountsSelectionChanged() and on to setSelectedOrvaneAccount(). A row outside the list
    // leaves everything as it is.
    QItemSelectionModel* selection = m_ui->accountsView->selectionModel();
    const QModelIndex index = m_accountsModel->index(row, 0);
    if (!index.isValid()) return;
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void OrvanePreferencesController::accountsSelectionChanged()
{
    const QModelIndexList rows = m_ui->accountsView->selectionModel()->selectedRows();
    // The selection can be empty for a moment, as during a model reset; the account on show then
    // stays until another row is selected.
    if (rows.isEmpty()) return;
    setSelectedOrvaneAccount(m_accountsModel->accountAt(rows.first().row()));
}

// Switches the window to another account. The old account's roots are silenced before the new
// one's are given the notification name, so listings of an account no longer shown do not redraw
// the outline.
void OrvanePreferencesController::setSelectedOrvaneAccount(
    const std::shared_ptr<OrvaneAccount>& account)
{
    // Besides sparing work, this ends the circle in which selecting a row below calls this method
    // again for the same account.
    if (!account || account == m_selectedOrvaneAccount) return;
    if (m_selectedOrvaneAccount) {
        if (auto root = m_selectedOrvaneAccount->accountNode())
            root->setChildrenUpdatedNotificationName(std::nullopt);
        if (auto root = m_selectedOrvaneAccount->sharingAccountsNode())
            root->setChildrenUpdatedNotificationName(std::nullopt);
    }
    m_selectedOrvaneAccount = account;
    if (auto root = account->accountNode())
        root->setChildrenUpdatedNotificationName(
            kSelectedAccountNodeChildrenUpdatedNotificationName);
    if (auto root = account->sharingAccountsNode())
        root->setChildrenUpdatedNotificationName(
            kSelectedAccountNodeChildrenUpdatedNotificationName);
    // Keeps the list in step when the account was set by other means than a click. The member is
    // already assigned, so the nested call returns early.
    const int row = m_accountsModel->rowOf(account);
    if (row >= 0 && m_ui->accountsView->currentIndex().row() != row) selectAccountRow(row);

    m_groupsModel->setAccountNode(selectedAccountNode());
    // A token shown for one account is not left shown for the next.
    m_ui->showTokenButton->setChecked(false);
    updateAccounts();
    // These three read m_selectedOrvaneAccount and so must follow its assignment. Edits not yet
    // applied for the previous account are dropped here.
    loginCancel();
    syncCancel();
    groupsRevert();
}

void OrvanePreferencesController::updateAccounts()
{
    // At least one account remains: with two in the list one may go, with one the button is off.
    m_accountRemoveEnable = m_delegate.activated() && m_delegate.orvaneAccounts().size() > 1;
    m_ui->removeAccountButton->setEnabled(m_accountRemoveEnable && !m_loginInProgress);
    m_ui->addAccountButton->setEnabled(!m_loginInProgress);
    // While a login runs, the user cannot move to another account, add one or remove one.
    m_ui->accountsView->setEnabled(!m_loginInProgress);
}

void OrvanePreferencesController::addAccount()
{
    if (m_loginInProgress) return;
    const int row = m_accountsModel->appendAccount(OrvaneAccount::orvaneAccount());
    // Selecting the new row makes its account m_selectedOrvaneAccount, which the dictionary call
    // below relies on.
    selectAccountRow(row);
    updateAccounts();
    // Asking the name gives the record the first free default name.
    m_delegate.orvaneAccountsDictionary()->setAccount(m_selectedOrvaneAccount->name(),
                                                      m_selectedOrvaneAccount);
    m_delegate.saveOrvaneAccounts();
}

void OrvanePreferencesController::removeAccount()
{
    // The list or the activation may have changed since the button was last enabled, so the
    // permission is worked out again before it is tested.
    updateAccounts();
    if (!m_accountRemoveEnable || m_loginInProgress) return;
    // A copy, not a reference: selecting another row below replaces the member, and the list gives
    // up its own pointer, while the account is still needed to the end of this method.
    const std::shared_ptr<OrvaneAccount> account = m_selectedOrvaneAccount;
    if (account == m_delegate.currentOrvaneAccount() &&
        m_delegate.orvaneBrowserController()->operationsPending()) {
        const int answer = UserPrompt::question(
            QStringLiteral("Operations Pending"),
            QStringLiteral("There are pending operations in the browser, do you want to remove "
                           "the account and cancel them?"),
            {QStringLiteral("OK"), QStringLiteral("Cancel")});
        // The answer is the button's position in the list, so 1 is Cancel.
        if (answer == 1) return;
    }
    // Read before the removal, after which the account has no row.
    const int row = m_accountsModel->rowOf(account);
    m_accountsModel->removeAccount(account);
    // The account that moves up into the gap is selected, or the new last one. Removing row 2 of
    // three leaves two rows, and min(2, 1) selects row 1; removing row 0 selects row 0 again.
    selectAccountRow(std::min(row, m_accountsModel->rowCount() - 1));
    m_delegate.orvaneAccountsDictionary()->removeAccount(account->name());
    m_delegate.removedOrvaneAccount(account);
    // Nothing of the removed account's login stays behind.
    account->removeStoredCredential();
    m_delegate.saveOrvaneAccounts();
    updateAccounts();
}

// --- Login form ---

void OrvanePreferencesController::setServerURL(const QString& serverURL)
{
    m_serverURL = serverURL;
    updateLogin();
}

void OrvanePreferencesController::setAuthUser(const QString& authUser)
{
    m_authUser = authUser;
    updateLogin();
    // updateLogin() has just drawn the form with the previous display name. The name for the new
    // user is looked up afterwards, and the second showLogin() puts it on the label.
    m_displayname = m_selectedOrvaneAccount
                        ? m_selectedOrvaneAccount->displaynameForUUID(authUser, false)
                        : std::nullopt;
    showLogin();
}

void OrvanePreferencesController::setAuthToken(const QString& authToken)
{
    m_authToken = authToken;
    updateLogin();
}

// Switches between web login and typed credentials. Leaving manual mode discards a typed user and
// token in favour of the account's own, with empty text where it has none; entering it keeps what
// the fields hold.
void OrvanePreferencesController::setManual(bool manual)
{
    m_manual = manual;
    updateLogin();
    if (!manual && m_selectedOrvaneAccount) {
        setAuthUser(m_selectedOrvaneAccount->authUser().value_or(QString()));
        setAuthToken(m_selectedOrvaneAccount->authToken().value_or(QString()));
    }
}

// Works out which login buttons apply and redraws the form. It changes none of the typed values,
// so setters can call it after each keystroke.
void OrvanePreferencesController::updateLogin()
{
    const std::shared_ptr<OrvaneAccount>& account = m_selectedOrvaneAccount;
    if (!account) {
        m_loginEnable = false;
        m_loginCancelEnable = false;
        showLogin();
        return;
    }
    // A web login needs just a valid server URL; a manual one needs a user and a token as well.
    m_loginEnable = !m_loginInProgress && OrvaneAccount::urlIsValid(m_serverURL) &&
                    (!m_manual || (!m_authUser.isEmpty() && !m_authToken.isEmpty()));
    const std::optional<QString> user = account->authUser();
    const std::optional<QString> token = account->authToken();
    // A user or token the account does not have is left out of the comparison, so the form counts
    // as unchanged on that point.
    const bool unchanged = account->serverURL() == m_serverURL && (!user || *user == m_authUser) &&
                           (!token || *token == m_authToken);
    m_loginCancelEnable = !m_loginInProgress && !unchanged;
    showLogin();
}

// Fills the form from the account again. Each setter redraws it, so the button states in between
// mix old and new values; they are right after the last call.
void OrvanePreferencesController::loginCancel()
{
    if (!m_selectedOrvaneAccount) return;
    setServerURL(m_selectedOrvaneAccount->serverURL());
    setAuthUser(m_selectedOrvaneAccount->authUser().value_or(QString()));
    setAuthToken(m_selectedOrvaneAccount->authToken().value_or(QString()));
    setManual(false);
}

void OrvanePreferencesController::login()
{
    // Checked again at the moment of use, so that the decision rests on the current fields and not
    // on how the button was last drawn.
    updateLogin();
    if (!m_loginEnable) return;
    // The login stays tied to this account, whatever the window selects while it is under way.
    const std::shared_ptr<OrvaneAccount> account = m_selectedOrvaneAccount;
    m_syncAccountsRootFilesNodes.clear();
    reloadSyncOutline();
    if (!m_manual) {
        // A return meant for an earlier web login of another account is refused from now.
        m_delegate.endPendingWebLogins(account);
        // The web login does not set m_loginInProgress: the form stays editable after this call. A
        // false result leads to the offer to type the credentials.
        if (!account->loginWithServerURL(m_serverURL)) offerManualLogin();
        return;
    }
    // A crafted return must not replace what this login gives.
    m_delegate.endPendingWebLogins();
    // The account waits for the service's user catalog: on a worker, so that a silent
    // server never freezes the window. The steps after it run back on the GUI thread.
    m_loginInProgress = true;
    // Paired with manualLoginEnded(), which loginFinished() calls as its last step.
    m_delegate.manualLoginStarted();
    updateAccounts();
    updateLogin();
    // The window may be destroyed while the worker runs. The pointer is tested only back on the
    // GUI thread, where the window lives and dies, so it cannot vanish between the test and the
    // call.
    QPointer<OrvanePreferencesController> self(this);
    // The URL, user and token are copied into the task on the GUI thread, so the worker reads none
    // of this window's members. The shared pointer keeps the account alive even if it is removed
    // meanwhile.
    Dispatch::globalAsync(
        [self, account, serverURL = m_serverURL, user = m_authUser, token = m_authToken] {
            account->authenticateWithServerURL(serverURL, user, token);
            Dispatch::mainAsync([self, account] {
                if (self) self->loginFinished(account);
            });
        });
}

void OrvanePreferencesController::offerManualLogin()
{
    const int answer = UserPrompt::question(
        QStringLiteral("No Web Browser"),
        QStringLiteral("No web browser could be started for the web login.\n\nYou can log in "
                       "with a user identifier and token instead."),
        {QStringLiteral("Log in with a user identifier and token"), QStringLiteral("Cancel")});
    if (answer != 0) return;
    // Manual mode comes first because it enables the user field; a disabled widget cannot take the
    // focus.
    setManual(true);
    m_ui->authUserEdit->setFocus();
}

// Runs on the GUI thread once the worker has finished, whether or not the account accepted the
// login: the outcome is read from the account, not passed in.
void OrvanePreferencesController::loginFinished(const std::shared_ptr<OrvaneAccount>& account)
{
    // Cleared first, since the button states and the status text worked out below depend on it.
    m_loginInProgress = false;
    updateAccounts();
    // If another account has been selected since, its form must not be filled with this one's user
    // and token.
    if (account == m_selectedOrvaneAccount) {
        // Copies the account's now current user and token back into the form.
        setManual(false);
        m_displayname = account->displaynameForUUID(m_authUser, false);
    }
    m_delegate.saveOrvaneAccounts();
    // The first completed login activates the application and opens the browser; from then on this
    // window may be closed.
    if (!m_delegate.activated()) {
        m_delegate.setActivated(true);
        m_delegate.showOrvaneBrowser();
    }
    // The browser is updated only when it works with this account, so logging in to another one
    // does not disturb it.
    if (account == m_delegate.currentOrvaneAccount())
        m_delegate.orvaneBrowserController()->setOrvane(account->orvane());
    // The sync and groups forms are usable only for an active account, and the login may have
    // changed that, so each form is worked out again.
    updateAccounts();
    updateLogin();
    updateSync();
    showGroups();
    // Last: a quit that waited for the login follows.
    m_delegate.manualLoginEnded();
}

// Brings the login widgets in line with the members, and changes no member itself.
void OrvanePreferencesController::showLogin()
{
    Ui::OrvanePreferencesController& ui = *m_ui;
    // Text is set only where it differs: setText() moves the cursor to the end, which would
    // disturb typing in the middle, as this runs after each keystroke.
    if (ui.serverURLEdit->text() != m_serverURL) ui.serverURLEdit->setText(m_serverURL);
    if (ui.authUserEdit->text() != m_authUser) ui.authUserEdit->setText(m_authUser);
    if (ui.authTokenEdit->text() != m_authToken) ui.authTokenEdit->setText(m_authToken);
    ui.manualCheckBox->setChecked(m_manual);
    const bool editable = !m_loginInProgress;
    ui.serverURLEdit->setEnabled(editable);
    ui.manualCheckBox->setEnabled(editable);
    // In web mode the user and token fields merely show the account's values; manual mode opens
    // them for typing.
    ui.authUserEdit->setEnabled(editable && m_manual);
    ui.authTokenEdit->setEnabled(editable && m_manual);
    ui.showTokenButton->setEnabled(editable && m_manual);
    ServerText::setLabelText(*ui.displaynameLabel, m_displayname.value_or(QString()));
    ui.loginButton->setEnabled(m_loginEnable);
    ui.loginCancelButton->setEnabled(m_loginCancelEnable);
    ui.loginBusyBar->setVisible(m_loginInProgress);
    QString status;
    if (m_loginInProgress)
        status = QStringLiteral("Logging in…");
    else if (m_selectedOrvaneAccount)
        status = m_selectedOrvaneAccount->active() ? QStringLiteral("Logged in")
                                                   : QStringLiteral("Not logged in");
    ServerText::setLabelText(*ui.loginStatusLabel, status);
}

// --- Synchronisation form ---

void OrvanePreferencesController::setSyncActive(bool syncActive)
{
    m_syncActive = syncActive;
    updateSync();
}

void OrvanePreferencesController::setSyncDirectoryPath(const QString& syncDirectoryPath)
{
    m_syncDirectoryPath = syncDirectoryPath;
    updateSync();
}

void OrvanePreferencesController::setSyncSkipHidden(bool syncSkipHidden)
{
    m_syncSkipHidden = syncSkipHidden;
    updateSync();
    selectedOrvaneAccountNodeChildrenUpdated();
}

// Takes a filtered copy of the selection of folders to synchronise. Under the empty account key, a
// container named "shared with me" in any mix of capitals is left out; under another key the same
// name is kept.
void OrvanePreferencesController::setSyncAccountsDictionary(
    const OrvaneSyncAccountsDictionary& dictionary)
{
    OrvaneSyncAccountsDictionary copy;
    for (auto account = dictionary.constBegin(); account != dictionary.constEnd(); ++account) {
        QMap<QString, QSet<QString>> containers;
        for (auto container = account->constBegin(); container != account->constEnd();
             ++container) {
            if (account.key().isEmpty() &&
                container.key().compare(kSharedWithMeContainer, Qt::CaseInsensitive) == 0)
                continue;
            containers.insert(container.key(), container.value());
        }
        // An account left without containers is dropped. An empty key holding "Shared With Me" and
        // "photos" keeps "photos"; holding only the first, it disappears from the copy.
        if (!containers.isEmpty()) copy.insert(account.key(), containers);
    }
    m_syncAccountsDictionary = copy;
    updateSync();
}

// Compares the sync form with the account and decides which buttons apply. For an account that is
// not active both stay off and no folder problem is shown, whatever the fields hold.
void OrvanePreferencesController::updateSync()
{
    const std::shared_ptr<OrvaneAccount>& account = m_selectedOrvaneAccount;
    const bool active = account && account->active();
    m_syncApplyEnable = false;
    m_syncCancelEnable = false;
    m_syncDirectoryProblem = OrvaneSyncFolderRule::Problem::None;
    if (active) {
        const bool switchChanged = account->syncActive() != m_syncActive;
        const bool skipChanged = account->syncSkipHidden() != m_syncSkipHidden;
        const QString stored = account->syncDirectoryPath();
        // Compared as the account would store it: "~/Orvane" typed for a stored
        // "/home/u/Orvane" is no change.
        QString usable;
        m_syncDirectoryProblem = OrvaneSyncFolderRule::problemOf(m_syncDirectoryPath, &usable);
        const bool pathUsable = m_syncDirectoryProblem == OrvaneSyncFolderRule::Problem::None;
        // problemOf() gives the stored form of a usable path. A refused path has none, so the
        // typed text itself is compared, which still lets Cancel bring the old path back.
        const bool pathChanged = pathUsable ? usable != stored : m_syncDirectoryPath != stored;
        const bool selectionChanged = account->syncAccountsDictionary() != m_syncAccountsDictionary;
        // Nothing is applied while the folder is refused: the switch would sync into it.
        m_syncApplyEnable =
            pathUsable && (switchChanged || skipChanged || pathChanged || selectionChanged);
        // Differs from Apply only in ignoring whether the folder is usable: a refused path can be
        // cancelled but not applied.
        m_syncCancelEnable = switchChanged || skipChanged || pathChanged || selectionChanged;
    }
    showSync();
}

void OrvanePreferencesController::syncApply()
{
    // The enable flag is worked out from the current fields before it is trusted to let the change
    // through.
    updateSync();
    if (!m_syncApplyEnable) return;
    const std::shared_ptr<OrvaneAccount> account = m_selectedOrvaneAccount;
    account->updateSyncWithSyncActive(m_syncActive, m_syncDirectoryPath, m_syncAccountsDictionary,
                                      m_syncSkipHidden);
    // The field shows what was stored: the full path of a typed "~/…".
    setSyncDirectoryPath(account->syncDirectoryPath());
    // The accounts are saved before the synchronisation is started with the new settings.
    m_delegate.saveOrvaneAccounts();
    m_delegate.sync();
}

// Copies the account's stored sync settings back into the form.
void OrvanePreferencesController::syncCancel()
{
    const std::shared_ptr<OrvaneAccount> account = m_selectedOrvaneAccount;
    if (!account) return;
    setSyncActive(account->syncActive());
    setSyncDirectoryPath(account->syncDirectoryPath());
    setSyncAccountsDictionary(account->syncAccountsDictionary());
    // The root-files rows are dropped before the last setter, because setSyncSkipHidden() also
    // rebuilds the outline, and no other call here does.
    m_syncAccountsRootFilesNodes.clear();
    setSyncSkipHidden(account->syncSkipHidden());
}

// Marks both roots for a forced refresh before invalidating what lies below them, then asks for
// their listings. Results that arrive later reach the outline through the observer set up in
// windowDidLoad().
void OrvanePreferencesController::syncRefresh()
{
    if (!m_selectedOrvaneAccount) return;
    const auto accountNode = asNode(m_selectedOrvaneAccount->accountNode());
    const auto sharingNode = asNode(m_selectedOrvaneAccount->sharingAccountsNode());
    for (const auto& node : {accountNode, sharingNode}) {
        if (!node) continue;
        node->setForcedRefresh(true);
        node->invalidateChildrenRecursive();
    }
    // The account's own listing is asked for first, and the sharing accounts' only if that one
    // already has children. The second result is unused: the call is made for its effect.
    if (accountNode && accountNode->children() && sharingNode) sharingNode->children();
}

void OrvanePreferencesController::selectedOrvaneAccountNodeChildrenUpdated()
{
    // Off the GUI thread the method queues itself there instead of touching the views; the window
    // may be gone by the time the queued call runs.
    if (!Dispatch::isMainThread()) {
        QPointer<OrvanePreferencesController> self(this);
        Dispatch::mainAsync([self] {
            if (self) self->selectedOrvaneAccountNodeChildrenUpdated();
        });
        return;
    }
    reloadSyncOutline();
}

// Rebuilds the outline in three steps: note the expanded nodes, reload the model, expand those
// that are still there. The model indexes do not survive the reload, so the nodes themselves serve
// as the memory.
void OrvanePreferencesController::reloadSyncOutline()
{
    if (!m_syncOutlineModel) return;
    QTreeView* outline = m_ui->syncAccountsOutlineView;
    OrvanePreferencesSyncOutlineModel* model = m_syncOutlineModel;
    // Expanded rows stay expanded: the nodes outlive a relisting that keeps them.
    std::vector<std::weak_ptr<OrvaneNode>> expanded;
    // Goes down only through expanded rows, so a node left expanded inside a collapsed parent is
    // not remembered.
    std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (!outline->isExpanded(index)) continue;
            expanded.push_back(model->nodeOf(index)->weak_from_this());
            collect(index);
        }
    };
    collect({});
    model->reload();
    std::function<void(const QModelIndex&)> restore = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            OrvaneNode* node = model->nodeOf(index);
            // A node destroyed by the reload locks to null and matches no row. A plain pointer
            // could match a new node that happened to get the same address.
            const bool wasExpanded = std::any_of(expanded.begin(), expanded.end(),
                                                 [node](const std::weak_ptr<OrvaneNode>& weak) {
                                                     return weak.lock().get() == node;
                                                 });
            if (!wasExpanded) continue;
            // Parents are expanded before their children are looked at; where a parent is gone,
            // nothing below it is searched.
            outline->expand(index);
            restore(index);
        }
    };
    restore({});
}

std::shared_ptr<OrvaneEmptyNode>
OrvanePreferencesController::rootFilesNode(const std::shared_ptr<OrvaneNode>& container)
{
    // A container without a sharing account is filed under the empty key. The two levels keep
    // containers of the same name apart when they belong to different accounts.
    const QString key = container->sharingAccount().value_or(QString());
    const QString name = container->displayName();
    // The reference points at the map's own entry, made empty on first use, so the assignment
    // below also stores the node. Later calls return the same node until the map is cleared.
    std::shared_ptr<OrvaneEmptyNode>& node = m_syncAccountsRootFilesNodes[key][name];
    if (!node) {
        node =
            OrvaneEmptyNode::emptyNode(kRootFilesName, OrvaneNodeIcons::iconForFileType(QString()));
        node->setParent(container);
    }
    return node;
}

int OrvanePreferencesController::rootFilesNodeCount() const
{
    int count = 0;
    for (const auto& containers : m_syncAccountsRootFilesNodes)
        count += static_cast<int>(containers.size());
    return count;
}

QTreeView* OrvanePreferencesController::syncAccountsOutlineView() const
{
    return m_ui->syncAccountsOutlineView;
}

void OrvanePreferencesController::chooseSyncDirectory()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Synchronisation Folder"), m_syncDirectoryPath);
    // An empty result means the dialog was cancelled, and the path stays as it was.
    if (chosen.isEmpty()) return;
    setSyncDirectoryPath(chosen);
}

void OrvanePreferencesController::showSync()
{
    Ui::OrvanePreferencesController& ui = *m_ui;
    const bool active = m_selectedOrvaneAccount && m_selectedOrvaneAccount->active();
    ui.syncActiveCheckBox->setChecked(m_syncActive);
    if (ui.syncDirectoryPathEdit->text() != m_syncDirectoryPath)
        ui.syncDirectoryPathEdit->setText(m_syncDirectoryPath);
    ui.syncSkipHiddenCheckBox->setChecked(m_syncSkipHidden);
    // The casts give the list one element type; the widgets are of different classes.
    for (QWidget* field : {static_cast<QWidget*>(ui.syncActiveCheckBox),
                           static_cast<QWidget*>(ui.syncDirectoryPathEdit),
                           static_cast<QWidget*>(ui.syncChooseButton),
                           static_cast<QWidget*>(ui.syncSkipHiddenCheckBox),
                           static_cast<QWidget*>(ui.syncRefreshButton)})
        field->setEnabled(active);
    // No test for an active account is needed here, because updateSync() has already turned both
    // flags off without one.
    ui.syncApplyButton->setEnabled(m_syncApplyEnable);
    ui.syncCancelButton->setEnabled(m_syncCancelEnable);
    const QString problem = OrvaneSyncFolderRule::explanation(m_syncDirectoryProblem);
    ui.syncDirectoryProblemLabel->setText(problem);
    // The label is hidden when there is no explanation to show.
    ui.syncDirectoryProblemLabel->setVisible(!problem.isEmpty());
}

// --- Groups form ---

std::shared_ptr<OrvaneAccountNode> OrvanePreferencesController::selectedAccountNode() const
{
    if (!m_selectedOrvaneAccount) return nullptr;
    // Null also when the account's root is of another node type; applying and reverting groups
    // then do nothing with it.
    return std::dynamic_pointer_cast<OrvaneAccountNode>(m_selectedOrvaneAccount->accountNode());
}

void OrvanePreferencesController::groupsApply()
{
    // A name still being typed is committed first, so it is what is sent.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    m_groupNameDelegate->commitOpenEditor();
    m_memberNameDelegate->commitOpenEditor();
    // Tested after the commit: typed names are kept in the models even when the account is not
    // active and nothing is sent.
    if (!m_selectedOrvaneAccount || !m_selectedOrvaneAccount->active()) return;
    if (const auto node = selectedAccountNode()) node->applyInfo();
}

void OrvanePreferencesController::groupsRevert()
{
    if (m_selectedOrvaneAccount && m_selectedOrvaneAccount->active()) {
        if (const auto node = selectedAccountNode()) node->refreshInfo();
    }
    // Called in either case, so that the buttons are also turned off for an account that is not
    // active.
    showGroups();
}

void OrvanePreferencesController::selectGroupRow(int row)
{
    // Row -1, the groups model's value for no selection, gives an invalid index and so clears the
    // view's selection.
    const QModelIndex index = m_groupsTableModel->index(row, 0);
    QItemSelectionModel* selection = m_ui->groupsView->selectionModel();
    if (index.isValid())
        selection->setCurrentIndex(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selection->clear();
    // The selection signal brings its own showGroups(), but it does not fire when the current row
    // stays the same, so the buttons are brought up to date here as well.
    showGroups();
}

void OrvanePreferencesController::showGroups()
{
    Ui::OrvanePreferencesController& ui = *m_ui;
    const bool active = m_selectedOrvaneAccount && m_selectedOrvaneAccount->active();
    const bool hasGroup = m_groupsModel->selectedGroup() >= 0;
    ui.groupsApplyButton->setEnabled(active);
    ui.groupsRevertButton->setEnabled(active);
    // A new group needs the account's node to belong to, besides an active account.
    ui.addGroupButton->setEnabled(active && m_groupsModel->accountNode());
    ui.removeGroupButton->setEnabled(active && hasGroup);
    ui.addMemberButton->setEnabled(active && hasGroup);
    // Depends on a group being selected, not on a member: the button's handler checks for a
    // current member itself.
    ui.removeMemberButton->setEnabled(active && hasGroup);
}
