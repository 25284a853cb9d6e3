#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "platform/http/HttpRequest.h"
#include "client/QelOrvane.h"
#include "services/OrvaneActivityFacilityDelegate.h"
#include "tree/info/OrvaneNodeDownloading.h"

class HttpRequestQueue;
class OperationQueue;
class OrvaneAccount;
class OrvaneAccountNode;
class OrvaneActivity;
class OrvaneActivityFacility;
class OrvaneBrowserCell;
class OrvaneBrowserModel;
class OrvaneBrowserPreviewController;
struct OrvaneBrowserQueues;
class OrvaneColumnView;
class OrvaneDownloadGroup;
class OrvaneEmptyNode;
class OrvaneNode;
class OrvaneOutlineViewCell;
class OrvaneSharingAccountsNode;
class OrvaneSidebarModel;
class QMenu;
class QMimeData;

namespace Ui {
class OrvaneBrowserController;
}

// The browser window: one account at a time, a sidebar with the account's containers and
// the two sharing entries, and a column browser rooted at the sidebar's selection. Owns the
// tree roots it shows, the five request queues the browser's transfers run on, the
// preparation and callback queues around them, the 5-second refresh and the status line.
// Lives on the GUI thread; every public function is called there.
class OrvaneBrowserController : public QMainWindow,
                                public OrvaneActivityFacilityDelegate,
                                public OrvaneNodeDownloading
{
    Q_OBJECT

public:
    static inline const QString kApplicationIdentifier = QStringLiteral("org.orvane.Orvane");
    static constexpr int kRefreshIntervalMs = 5000;
    static constexpr int kNetworkQueueWidth = 4;
    // The containers every account has; made when a listing lacks them.
    static inline const QString kOrvaneContainerName = QStringLiteral("orvane");
    static inline const QString kTrashContainerName = QStringLiteral("trash");

    // The five kinds of browser transfer, each with a request, a preparation and a callback
    // queue; also the order in which operationsPending() looks at them.
    enum class QueueKind
    {
        Move,
        Copy,
        Delete,
        Upload,
        Download,
    };
    static constexpr int kQueueKindCount = 5;

    explicit OrvaneBrowserController(QWidget* parent = nullptr);
    // Cancels every queue and never waits on the GUI thread for work that waits for it.
    ~OrvaneBrowserController() override;

    // The shown account, not owned.
    std::shared_ptr<OrvaneAccount> orvaneAccountManager() const;
    void setOrvaneAccountManager(const std::weak_ptr<OrvaneAccount>& orvaneAccountManager);

    QelOrvanePtr orvane() const { return m_orvane; }
    // None is ignored. Settings that differ from the held ones in user, token, storage URL
    // prefix or public URL prefix reset the browser and replace them; equal ones keep the
    // held object. Starts the browser in both cases.
    void setOrvane(const QelOrvanePtr& orvane);

    void startBrowser();
    void resetBrowser();
    // Whether any of the fifteen queues still holds work.
    bool operationsPending() const;
    // Whether the missing standard containers are being made (the answer not yet handled).
    bool creatingContainers() const { return m_creatingContainers; }

    bool browserInitialized() const { return m_browserInitialized; }
    bool browserActive() const;

    // Lists the shown columns again (and, with a sender, the account's containers); Shift
    // held makes it forced. Nothing happens while a name is being edited. Any thread.
    void refresh(QObject* sender = nullptr);
    // The same without the response cache.
    void forceRefresh(QObject* sender = nullptr);

    // The keyboard modifiers refresh() reads for Shift; tests install their own source.
    using ModifiersSource = std::function<Qt::KeyboardModifiers()>;
    static void setKeyboardModifiersSource(ModifiersSource source);

    void activityUpdate(const QVariantMap& summary) override;
    // The status line as shown: the progress as 0.0 - 1.0 and the text.
    double progressValue() const;
    QString activityText() const;
    // How many times the shown columns were refreshed (a refresh that did nothing because a
    // name was being edited does not count).
    quint64 refreshCount() const { return m_refreshCount; }
    quint64 forcedRefreshCount() const { return m_forcedRefreshCount; }

    // The roots and the sidebar list.
    std::shared_ptr<OrvaneNode> rootNode() const { return m_rootNode; }
    void setRootNode(const std::shared_ptr<OrvaneNode>& node);
    std::shared_ptr<OrvaneAccountNode> accountNode() const { return m_accountNode; }
    void setAccountNode(const std::shared_ptr<OrvaneAccountNode>& accountNode);
    std::shared_ptr<OrvaneEmptyNode> containersNode() const { return m_containersNode; }
    std::shared_ptr<OrvaneEmptyNode> sharedNode() const { return m_sharedNode; }
    std::shared_ptr<OrvaneAccountNode> mySharedNode() const { return m_mySharedNode; }
    std::shared_ptr<OrvaneSharingAccountsNode> othersSharedNode() const
    {
        return m_othersSharedNode;
    }
    const std::vector<std::shared_ptr<OrvaneNode>>& containersNodeChildren() const
    {
        return m_containersNodeChildren;
    }

    bool editingItem() const { return m_editingItem; }
    void setEditingItem(bool editing) { m_editingItem = editing; }

    // The drag that started in the browser and the internal clipboard.
    const std::vector<std::shared_ptr<OrvaneNode>>& draggedNodes() const { return m_draggedNodes; }
    void setDraggedNodes(std::vector<std::shared_ptr<OrvaneNode>> nodes);
    std::shared_ptr<OrvaneNode> draggedParentNode() const { return m_draggedParentNode; }
    void setDraggedParentNode(const std::shared_ptr<OrvaneNode>& node);
    const std::vector<std::shared_ptr<OrvaneNode>>& clipboardNodes() const
    {
        return m_clipboardNodes;
    }
    void setClipboardNodes(std::vector<std::shared_ptr<OrvaneNode>> nodes);
    std::shared_ptr<OrvaneNode> clipboardParentNode() const { return m_clipboardParentNode; }
    void setClipboardParentNode(const std::shared_ptr<OrvaneNode>& node);
    bool clipboardCopy() const { return m_clipboardCopy; }
    void setClipboardCopy(bool copy) { m_clipboardCopy = copy; }

    OrvaneActivityFacility* activityFacility() const { return m_activityFacility; }
    const std::shared_ptr<HttpRequestQueue>& networkQueue(QueueKind kind) const;
    const std::shared_ptr<OperationQueue>& preparationQueue(QueueKind kind) const;
    const std::shared_ptr<OperationQueue>& callbackQueue(QueueKind kind) const;

    // The preview column's widget, made on first use; one for every leaf.
    OrvaneBrowserPreviewController* sharedPreviewController();

    // Tree notifications; any thread (they move themselves to the GUI thread).
    void orvaneAccountNodeChildrenUpdated(const void* notifiedNode);
    void orvaneNodeChildrenUpdated(const void* notifiedNode);
    void orvaneBrowserRefreshNeeded();

    OrvaneColumnView* browser() const;
    OrvaneBrowserModel* browserModel() const { return m_browserModel; }
    OrvaneSidebarModel* sidebarModel() const { return m_sidebarModel; }
    QTimer* refreshTimer() const { return m_refreshTimer; }

    // Whether a browser item may be renamed in place: only the user's own objects and
    // pseudo-directories, never a container or an account, nothing shown in shared mode or
    // of another user's account.
    static bool shouldEditItem(const OrvaneNode& node);

    // --- The completion road (OrvaneBrowserControllerCompletion.cpp) ---
    // What the browser's requests and their handlers reach on other threads: a value made
    // on the GUI thread, copied freely, holding the window and its queues weakly.
    struct Road
    {
        std::weak_ptr<OrvaneBrowserController*> window;
        std::weak_ptr<OrvaneBrowserQueues> queues;
        OrvaneActivityFacility* facility = nullptr; // process-wide
    };
    std::shared_ptr<const Road> road() const { return m_road; }
    // Makes the browser the request's delegate: its finish and fail handlers become the
    // browser's first-level handlers (held weakly). Any thread.
    static void makeRequestDelegate(const std::shared_ptr<const Road>& road,
                                    const HttpRequestPtr& request);
    // The first-level handlers, on the GUI thread.
    void performRequestFinishedDelegateInBackground(const HttpRequestPtr& request);
    void performRequestFailedDelegateInBackground(const HttpRequestPtr& request);
    // The shared failure handler: a retry copy while retries remain, else the failed ending
    // and an alert. A callback-queue thread, or the GUI thread for a cancelled request.
    static void requestFailed(const std::shared_ptr<const Road>& road,
                              const HttpRequestPtr& request);
    // The last step of a satisfied finish handler: queues the ending, the node refreshes and
    // the window refresh to the GUI thread. Any thread.
    static void completionTail(const std::shared_ptr<const Road>& road,
                               const HttpRequestPtr& request);
    using RequestHandler = void (*)(const std::shared_ptr<const Road>&, const HttpRequestPtr&);
    // The handlers "didFinishSelector" and "didFailSelector" may name.
    static RequestHandler requestHandler(const QString& name);

    // --- Downloads (OrvaneBrowserControllerDownloads.cpp) ---
    // The Download action: one object node asks where to save it, anything else for a folder.
    void menuDownload(const std::vector<std::shared_ptr<OrvaneNode>>& nodes);
    // Every download starts here: one preparation on the download queue per object or
    // pseudo-directory node; other kinds are ignored. GUI thread.
    void downloadNode(const std::shared_ptr<OrvaneNode>& node,
                      const DownloadOptions& options) override;
    // The same, with the preparation and every request it queues reporting to group.
    void downloadNode(const std::shared_ptr<OrvaneNode>& node, const DownloadOptions& options,
                      const std::shared_ptr<OrvaneDownloadGroup>& group);
    // The finish handler of a download. A callback-queue thread.
    static void downloadObjectFinished(const std::shared_ptr<const Road>& road,
                                       const HttpRequestPtr& request);
    // The message of a download at a percentage: the base followed by " (%.0f%%)".
    static QString progressMessage(const QString& baseMessage, quint64 totalBytes,
                                   quint64 currentBytes);
    // One progress call of a download (GUI thread): bytes received since the previous one;
    // a negative step (a restart from zero) lowers the count, never below 0.
    static void downloadProgress(OrvaneActivityFacility& facility,
                                 const std::shared_ptr<OrvaneActivity>& activity,
                                 const QString& baseMessage, qint64 bytes);
    // --- Uploads (OrvaneBrowserControllerUploads.cpp) ---
    // Queues the upload of the local files and folders into a container or pseudo-directory
    // node, fetching the container's block parameters first when unknown. False for another
    // kind of node or when the parameters cannot be had; true otherwise. GUI thread.
    bool uploadFiles(const QStringList& paths, const std::shared_ptr<OrvaneNode>& toNode);
    // The finish handlers of a directory object, a hashmap and a missing block. A
    // callback-queue thread.
    static void uploadDirectoryObjectFinished(const std::shared_ptr<const Road>& road,
                                              const HttpRequestPtr& request);
    static void uploadObjectUsingHashMapFinished(const std::shared_ptr<const Road>& road,
                                                 const HttpRequestPtr& request);
    static void uploadMissingBlockFinished(const std::shared_ptr<const Road>& road,
                                           const HttpRequestPtr& request);

    // --- New folder (OrvaneBrowserControllerNewFolder.cpp) ---
    // Makes an empty folder, "untitled folder" or its first free variant, in a container or
    // a pseudo-directory that is no single item; other nodes are ignored. GUI thread.
    void menuNewFolder(const std::shared_ptr<OrvaneNode>& node);

    // Tests watch the activities the browser's transfers start (any thread).
    using ActivityObserver = std::function<void(const std::shared_ptr<OrvaneActivity>&)>;
    static void setActivityStartedObserver(ActivityObserver observer);
    static void activityStarted(const std::shared_ptr<OrvaneActivity>& activity);

    // --- Moves, copies and the clipboard (OrvaneBrowserControllerMoveCopy.cpp) ---
    // False, with nothing queued, unless the target is a container or a pseudo-directory that
    // is no single item; otherwise one preparation per object or pseudo-directory node (an
    // item the target lies in or below is passed over) and true at once. GUI thread.
    bool moveNodes(const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                   const std::shared_ptr<OrvaneNode>& toNode);
    bool cpyNodes(const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                  const std::shared_ptr<OrvaneNode>& toNode);
    // The finish handlers (status 201). A callback-queue thread.
    static void moveFinished(const std::shared_ptr<const Road>& road,
                             const HttpRequestPtr& request);
    static void copyFinished(const std::shared_ptr<const Road>& road,
                             const HttpRequestPtr& request);
    // The internal clipboard's actions. A cut pasted into its own parent does nothing;
    // pasted elsewhere it empties the clipboard first. A copy stays. GUI thread.
    void menuCut(const std::vector<std::shared_ptr<OrvaneNode>>& nodes);
    void menuCopy(const std::vector<std::shared_ptr<OrvaneNode>>& nodes);
    void menuPaste(const std::shared_ptr<OrvaneNode>& target);

    // --- Delete and move to trash (OrvaneBrowserControllerDelete.cpp) ---
    // One preparation per object or pseudo-directory node; other kinds are ignored. GUI thread.
    void menuDelete(const std::vector<std::shared_ptr<OrvaneNode>>& nodes);
    void menuMoveToTrash(const std::vector<std::shared_ptr<OrvaneNode>>& nodes);
    // The finish handler of a deletion (status 204). A callback-queue thread.
    static void deleteObjectFinished(const std::shared_ptr<const Road>& road,
                                     const HttpRequestPtr& request);
    // --- Rename in place (OrvaneBrowserControllerRename.cpp) ---
    // A committed in-place edit: ends the editing state, and unless the name is refused or
    // unchanged, queues the check and the move on the move queue. GUI thread.
    void setObjectValue(const QString& value, OrvaneNode& item);

    // --- Context menus and the Edit menu (OrvaneBrowserControllerMenus.cpp) ---
    // Rebuilds a context menu for what the point falls on (the browser's viewport or the
    // sidebar's), and shows it there unless empty. GUI thread.
    void browserMenuNeedsUpdate(const QPoint& viewportPoint, bool fromClick = true);
    void outlineViewMenuNeedsUpdate(const QPoint& viewportPoint);
    QMenu* browserMenu() const { return m_browserMenu; }
    QMenu* outlineViewMenu() const { return m_outlineViewMenu; }
    // The window's Edit menu and its actions (cut, copy, paste, move to trash, delete,
    // refresh), enabled from the selection and the clipboard.
    QMenu* editMenu() const { return m_editMenu; }
    void validateEditMenu();
    // Opens the information window of each node that has one.
    void menuGetInfo(const std::vector<std::shared_ptr<OrvaneNode>>& nodes);

    // --- Drag and drop (OrvaneBrowserControllerDragDrop.cpp) ---
    // The data of a drag of the column browser's rows: null when a row is a container or
    // an account node; else the drag record is set, with a new token the own type carries.
    QMimeData* browserMimeData(const QModelIndexList& indexes);
    // The column browser's and the sidebar's drops: the action offered for the drop (the
    // proposed action stands for what the platform offers with the keys held), and
    // carrying it out, which repeats the test and starts the upload, move or copy after
    // the drop has returned. GUI thread.
    Qt::DropAction browserDropAction(const QMimeData* data, Qt::DropAction proposed, int row,
                                     const QModelIndex& parent);
    bool browserDrop(const QMimeData* data, Qt::DropAction proposed, int row,
                     const QModelIndex& parent);
    Qt::DropAction sidebarDropAction(const QMimeData* data, Qt::DropAction proposed, int row,
                                     const QModelIndex& parent);
    bool sidebarDrop(const QMimeData* data, Qt::DropAction proposed, int row,
                     const QModelIndex& parent);
    // The live drag's token; empty when no drag of this window runs.
    const QString& dragToken() const { return m_dragToken; }
    // A double click: the clicked item, or the whole selection when it holds it, is
    // downloaded; an invalid index (empty space) does nothing. selection: the one the
    // click found, none for the current one.
    void browserDoubleAction(const QModelIndex& clicked,
                             const std::optional<QModelIndexList>& selection = std::nullopt);
    // What a drop starts, once the drop has returned (tests watch it). GUI thread.
    enum class DropCommand
    {
        Upload,
        Move,
        Copy,
    };
    struct DropRequest
    {
        DropCommand command = DropCommand::Upload;
        QStringList paths;                              // an upload's local files
        std::vector<std::shared_ptr<OrvaneNode>> nodes; // a move's or copy's items
        std::shared_ptr<OrvaneNode> target;
    };
    using DropObserver = std::function<void(const DropRequest&)>;
    void setDropObserver(DropObserver observer) { m_dropObserver = std::move(observer); }

    // --- Drag out to a file manager (OrvaneBrowserControllerDragOut.cpp) ---
    // Where the items of drags out are staged: "drag-out" in the caches directory, one
    // folder per drag named after its token.
    static QString dragOutDirectory();
    // Downloads the nodes into a new staging folder for the drag with the token, a
    // pseudo-directory only once the user confirmed it, while a modal progress dialog runs
    // the event loop; the file URLs of the items that arrived whole. Nothing when the user
    // cancels (the folder is removed). GUI thread.
    QList<QUrl> stageDraggedItems(const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                                  const QString& token);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool queueTransfers(bool move, const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                        const std::shared_ptr<OrvaneNode>& toNode);
    void fillClipboard(const std::vector<std::shared_ptr<OrvaneNode>>& nodes, bool copy);
    void queueRemovals(bool toTrash, const std::vector<std::shared_ptr<OrvaneNode>>& nodes);
    void initBrowser();
    void ensureInitialized();
    void reloadSidebar();
    void sidebarSelectionChanged();
    void refreshColumns(bool forced, QObject* sender);
    void createMissingContainers(bool orvaneSeen, bool trashSeen);
    void containerCreationsFinished(quint64 generation,
                                    const std::vector<std::pair<QString, HttpRequestPtr>>& results);
    // Runs fn on the GUI thread later, unless the window went meanwhile. Any thread.
    void runOnGuiThread(std::function<void(OrvaneBrowserController&)> fn);
    void updatePreview(const QModelIndex& index);
    // Selects the renamed item once its row arrives, as a click on it would.
    void followRename(const QModelIndex& parent, int first, int last);
    void initDragAndDrop();
    // Runs the progress dialog until every group has ended; false when the user cancelled.
    bool waitForStaging(const std::vector<std::shared_ptr<OrvaneDownloadGroup>>& groups,
                        const QString& label);
    // The staging folders older than a day (also those of earlier runs), or this window's
    // own.
    static constexpr qint64 kStaleStagingSeconds = 24 * 60 * 60;
    static void removeStaleStagingFolders();
    void removeOwnStagingFolders();
    void startDropped(DropRequest request);
    struct DropPlan;
    std::optional<DropPlan> planBrowserDrop(const QMimeData* data, Qt::DropAction proposed, int row,
                                            const QModelIndex& parent);
    std::optional<DropPlan> planSidebarDrop(const QMimeData* data, Qt::DropAction proposed, int row,
                                            const QModelIndex& parent);
    bool isLiveDrag(const QMimeData* data) const;
    // Where a drop's work goes once the drop has returned.
    void dropUploadFiles(const QStringList& paths, const std::shared_ptr<OrvaneNode>& target);
    void dropMoveNodes(const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                       const std::shared_ptr<OrvaneNode>& target);
    void dropCopyNodes(const std::vector<std::shared_ptr<OrvaneNode>>& nodes,
                       const std::shared_ptr<OrvaneNode>& target);
    void updateSplitterPolicies();
    void installMenus();

    std::unique_ptr<Ui::OrvaneBrowserController> m_ui;
    // What work on other threads holds instead of the window: locked on the GUI thread only,
    // where the window is also destroyed, so a locked pointer stays valid while used.
    std::shared_ptr<OrvaneBrowserController*> m_self;

    // All fields below are read and written on the GUI thread only, except where noted.
    bool m_browserInitialized = false;
    mutable std::mutex m_activeMutex;
    bool m_browserActive = false; // guarded by m_activeMutex
    QelOrvanePtr m_orvane;
    std::weak_ptr<OrvaneAccount> m_orvaneAccountManager;
    std::shared_ptr<OrvaneNode> m_rootNode;
    std::shared_ptr<OrvaneAccountNode> m_accountNode;
    std::shared_ptr<OrvaneEmptyNode> m_containersNode;
    std::vector<std::shared_ptr<OrvaneNode>> m_containersNodeChildren;
    std::shared_ptr<OrvaneEmptyNode> m_sharedNode;
    std::shared_ptr<OrvaneAccountNode> m_mySharedNode;
    std::shared_ptr<OrvaneSharingAccountsNode> m_othersSharedNode;
    QPointer<OrvaneBrowserPreviewController> m_sharedPreviewController;
    QMenu* m_outlineViewMenu = nullptr; // owned by the window
    QMenu* m_browserMenu = nullptr;     // owned by the window
    QMenu* m_editMenu = nullptr;        // owned by the window
    bool m_editingItem = false;
    // The item a committed rename makes: its folder and its new name, until its row arrives.
    struct RenameToFollow
    {
        std::weak_ptr<OrvaneNode> parent;
        QString name;
    };
    std::optional<RenameToFollow> m_renameToFollow;
    std::vector<std::shared_ptr<OrvaneNode>> m_draggedNodes;
    std::shared_ptr<OrvaneNode> m_draggedParentNode;
    QString m_dragToken;          // the live drag's, empty when none; GUI thread
    QStringList m_stagingFolders; // the drags' staging folders this window made; GUI thread
    DropObserver m_dropObserver;
    std::vector<std::shared_ptr<OrvaneNode>> m_clipboardNodes;
    std::shared_ptr<OrvaneNode> m_clipboardParentNode;
    bool m_clipboardCopy = false;
    OrvaneActivityFacility* m_activityFacility = nullptr; // process-wide, not owned
    QTimer* m_refreshTimer = nullptr;                     // owned by the window
    // Shared with the blocks and handlers that run on worker threads, which hold it weakly.
    std::shared_ptr<OrvaneBrowserQueues> m_queues;
    std::shared_ptr<const Road> m_road; // made with the queues

    OrvaneSidebarModel* m_sidebarModel = nullptr;   // owned by the window
    OrvaneBrowserModel* m_browserModel = nullptr;   // owned by the window
    OrvaneOutlineViewCell* m_outlineCell = nullptr; // owned by the window
    OrvaneBrowserCell* m_browserCell = nullptr;     // owned by the window
    std::vector<std::uint64_t> m_observerTokens;    // notification centre registrations

    // Missing "orvane"/"trash" containers: one creation at a time, off the GUI thread.
    bool m_creatingContainers = false;
    quint64 m_startGeneration = 0; // one more on every start and reset
    quint64 m_refreshCount = 0;
    quint64 m_forcedRefreshCount = 0;
    std::set<QString> m_containerAlertsShown; // a failed creation alerts once per start
};
