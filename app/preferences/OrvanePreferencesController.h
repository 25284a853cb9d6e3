#pragma once

#include <memory>
#include <optional>

#include <QMap>
#include <QString>
#include <QWidget>

#include "app/delegate/OrvanePreferencesAccess.h"
#include "platform/NotificationCenter.h"
#include "services/OrvaneSyncAccountsDictionary.h"
#include "services/OrvaneSyncFolderRule.h"

class OrvaneAccount;
class OrvaneAccountNode;
class OrvaneEmptyNode;
class OrvaneGroupsModel;
class OrvaneNode;
class OrvanePreferencesAccountsModel;
class OrvanePreferencesGroupsTableModel;
class OrvanePreferencesNameDelegate;
class OrvanePreferencesSyncOutlineModel;
class orvane_macosAppDelegate;
class QCloseEvent;
class QTreeView;

namespace Ui {
class OrvanePreferencesController;
}

// The preferences window: the accounts list with Add and Remove and, for the account
// selected in it, the login form, the synchronisation settings with the selection outline,
// and the account's groups. The forms work on copies held here: the account changes only
// when a form's action runs (Login, Apply), and a form's Cancel copies the account's values
// back. Buttons follow the ...Enable flags, recomputed whenever a field changes.
//
// Made once by the application delegate and kept; closing only hides it, and is refused
// until the application is activated. GUI thread throughout; a manual login's catalog
// request runs on a worker while the form shows that it is busy.
class OrvanePreferencesController : public QWidget, public OrvanePreferencesAccess
{
    Q_OBJECT

public:
    static inline const QString kSelectedAccountNodeChildrenUpdatedNotificationName =
        QStringLiteral("SelectedOrvaneAccountNodeChildrenUpdated");
    static inline const QString kMyAccountName = QStringLiteral("<my account>");
    static inline const QString kRootFilesName = QStringLiteral("<root files>");

    explicit OrvanePreferencesController(orvane_macosAppDelegate& delegate,
                                         QWidget* parent = nullptr);
    ~OrvanePreferencesController() override;

    // OrvanePreferencesAccess
    void showWindow() override;
    std::shared_ptr<OrvaneAccount> selectedOrvaneAccount() const override
    {
        return m_selectedOrvaneAccount;
    }
    void setAuthUser(const QString& authUser) override;
    void setAuthToken(const QString& authToken) override;

    // Ignored for none and for the account selected already; otherwise the three forms
    // show the new account's values and only its tree roots post
    // "SelectedOrvaneAccountNodeChildrenUpdated".
    void setSelectedOrvaneAccount(const std::shared_ptr<OrvaneAccount>& account);

    // --- Accounts ---
    bool accountRemoveEnable() const { return m_accountRemoveEnable; }
    void updateAccounts();
    void addAccount();
    void removeAccount();

    // --- Login form ---
    QString serverURL() const { return m_serverURL; }
    void setServerURL(const QString& serverURL);
    QString authUser() const { return m_authUser; }
    QString authToken() const { return m_authToken; }
    std::optional<QString> displayname() const { return m_displayname; }
    bool manual() const { return m_manual; }
    void setManual(bool manual);
    bool loginEnable() const { return m_loginEnable; }
    bool loginCancelEnable() const { return m_loginCancelEnable; }
    void updateLogin();
    void login();
    void loginCancel();
    // A manual login's request is under way.
    bool loginInProgress() const { return m_loginInProgress; }

    // --- Synchronisation form ---
    bool syncActive() const { return m_syncActive; }
    void setSyncActive(bool syncActive);
    bool syncSkipHidden() const { return m_syncSkipHidden; }
    void setSyncSkipHidden(bool syncSkipHidden);
    QString syncDirectoryPath() const { return m_syncDirectoryPath; }
    void setSyncDirectoryPath(const QString& syncDirectoryPath);
    const OrvaneSyncAccountsDictionary& syncAccountsDictionary() const
    {
        return m_syncAccountsDictionary;
    }
    // Copies the selection, leaving out the own account's "shared with me" container and
    // accounts left without containers.
    void setSyncAccountsDictionary(const OrvaneSyncAccountsDictionary& dictionary);
    bool syncApplyEnable() const { return m_syncApplyEnable; }
    // Why the folder field's path cannot be the folder, or None.
    OrvaneSyncFolderRule::Problem syncDirectoryProblem() const { return m_syncDirectoryProblem; }
    bool syncCancelEnable() const { return m_syncCancelEnable; }
    void updateSync();
    void syncApply();
    void syncCancel();
    void syncRefresh();
    // Reloads the selection outline, on the GUI thread.
    void selectedOrvaneAccountNodeChildrenUpdated();
    // Reloads it now, keeping expanded rows expanded.
    void reloadSyncOutline();
    std::shared_ptr<OrvaneEmptyNode> syncAccountsMyAccountNode() const
    {
        return m_syncAccountsMyAccountNode;
    }
    // The "<root files>" row of a container, made on first use and kept per account key and
    // container name until the next login or Cancel.
    std::shared_ptr<OrvaneEmptyNode> rootFilesNode(const std::shared_ptr<OrvaneNode>& container);
    int rootFilesNodeCount() const;
    OrvanePreferencesSyncOutlineModel* syncOutlineModel() const { return m_syncOutlineModel; }
    QTreeView* syncAccountsOutlineView() const;

    // --- Groups form ---
    OrvaneGroupsModel* groupsModel() const { return m_groupsModel; }
    OrvanePreferencesGroupsTableModel* groupsTableModel() const { return m_groupsTableModel; }
    void groupsApply();
    void groupsRevert();

    Ui::OrvanePreferencesController* ui() const { return m_ui.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class OrvanePreferencesSyncOutlineModel;

    void windowDidLoad();
    void connectForms();
    bool windowShouldClose() const;
    void accountsSelectionChanged();
    void selectAccountRow(int row);
    void loginFinished(const std::shared_ptr<OrvaneAccount>& account);
    // No browser took the web login: asks whether to log in with a user and token.
    void offerManualLogin();
    void showLogin();
    void showSync();
    void showGroups();
    void selectGroupRow(int row);
    std::shared_ptr<OrvaneAccountNode> selectedAccountNode() const;
    void chooseSyncDirectory();

    orvane_macosAppDelegate& m_delegate;
    std::unique_ptr<Ui::OrvanePreferencesController> m_ui;
    OrvanePreferencesAccountsModel* m_accountsModel = nullptr; // Qt child
    std::shared_ptr<OrvaneAccount> m_selectedOrvaneAccount;
    bool m_accountRemoveEnable = false;
    QString m_serverURL;
    QString m_authUser;
    QString m_authToken;
    std::optional<QString> m_displayname;
    bool m_manual = false;
    bool m_loginEnable = false;
    bool m_loginCancelEnable = false;
    bool m_loginInProgress = false;
    bool m_syncActive = false;
    bool m_syncSkipHidden = true;
    QString m_syncDirectoryPath;
    OrvaneSyncAccountsDictionary m_syncAccountsDictionary;
    bool m_syncApplyEnable = false;
    OrvaneSyncFolderRule::Problem m_syncDirectoryProblem = OrvaneSyncFolderRule::Problem::None;
    bool m_syncCancelEnable = false;
    std::shared_ptr<OrvaneEmptyNode> m_syncAccountsMyAccountNode;
    // Account key to container display name to its "<root files>" row.
    QMap<QString, QMap<QString, std::shared_ptr<OrvaneEmptyNode>>> m_syncAccountsRootFilesNodes;
    OrvanePreferencesSyncOutlineModel* m_syncOutlineModel = nullptr; // Qt child
    OrvaneGroupsModel* m_groupsModel = nullptr;                      // Qt child
    OrvanePreferencesGroupsTableModel* m_groupsTableModel = nullptr; // Qt child
    OrvanePreferencesNameDelegate* m_groupNameDelegate = nullptr;    // Qt child
    OrvanePreferencesNameDelegate* m_memberNameDelegate = nullptr;   // Qt child
    NotificationCenter::Token m_childrenObserver = 0;
    bool m_updatingFields = false; // the setters are writing into the widgets
};
