#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>

#include "browser/models/OrvaneDragDropModel.h"
#include "tree/nodes/OrvaneNode.h"

// The column browser's items over the tree below the root node. Each node's rows are the
// children the model has published; asking to fetch more asks the node for its children
// (which lists when stale). A relisting is published as row removals and insertions, never
// a reset, so open columns, the selection and an open editor survive the periodic refresh.
// GUI thread only; the model holds every node it publishes.
class OrvaneBrowserModel : public OrvaneDragDropModel
{
    Q_OBJECT

public:
    // The node of an index, for delegates and the controller.
    static constexpr int kNodeRole = Qt::UserRole + 1;

    using EditPolicy = std::function<bool(OrvaneNode&)>;
    // Receives a committed in-place edit: the new name and the edited node.
    using RenameHandler = std::function<void(const QString&, OrvaneNode&)>;

    explicit OrvaneBrowserModel(QObject* parent = nullptr);
    ~OrvaneBrowserModel() override;

    // A new root: the browser starts again from its first column.
    void setRootNode(const OrvaneNodePtr& root);
    const OrvaneNodePtr& rootNode() const { return m_root; }
    // Which items may be renamed in place.
    void setEditPolicy(EditPolicy policy) { m_editPolicy = std::move(policy); }
    void setRenameHandler(RenameHandler handler) { m_renameHandler = std::move(handler); }

    // The node of an index; the root for the invalid index.
    OrvaneNode* nodeForIndex(const QModelIndex& index) const;
    OrvaneNodePtr sharedNodeForIndex(const QModelIndex& index) const;
    // The index of a published node; invalid for the root and for nodes not shown.
    QModelIndex indexForNode(const OrvaneNode* node) const;
    // Whether the model shows rows of this node (it has asked for its children).
    bool isPublished(const OrvaneNode* node) const;

    // Asks the node for its children and publishes what it returns as the difference to
    // the rows shown. Nothing for a node the model does not show.
    void reask(OrvaneNode* node);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit on the edit role goes to the rename handler; the row keeps its name until
    // the parent is listed again, so nothing changes here.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    // The published rows of one node.
    struct Entry
    {
        OrvaneNodeList rows;
        QHash<const OrvaneNode*, int> rowOf;
        bool asked = false;
        // While a relisting is published range by range: the rows shown are rows[0, kept)
        // followed by incoming[from, end), so no range moves or reindexes the others.
        struct Splice
        {
            OrvaneNodeList incoming;
            QHash<const OrvaneNode*, int> incomingRowOf;
            int kept = 0;
            int from = 0;
        };
        std::optional<Splice> splice;

        int rowCount() const;
        OrvaneNode* rowAt(int row) const;
        // -1 for a node not shown.
        int rowOfNode(const OrvaneNode* node) const;
    };

    Entry* entryOf(const OrvaneNode* node);
    const Entry* entryOf(const OrvaneNode* node) const;
    void publish(OrvaneNode* node, const OrvaneNodeList& list);
    void dropSubtree(const OrvaneNode* node);

    OrvaneNodePtr m_root;
    QHash<const OrvaneNode*, Entry> m_entries;              // by the node whose rows they are
    QHash<const OrvaneNode*, const OrvaneNode*> m_parentOf; // published node -> its parent
    EditPolicy m_editPolicy;
    RenameHandler m_renameHandler;
};
