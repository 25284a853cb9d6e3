#pragma once

#include <memory>
#include <optional>

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class OrvaneNode;
class OrvanePreferencesController;

// The selection outline of the synchronisation form: "<my account>" with the own containers,
// then one row per user who shares with this user with that user's containers; below a
// container its pseudo-directories and one "<root files>" row. Column "sync" is a
// three-state check box over the form's copy of the sync selection, column "path" the node.
//
// Rows are read from the tree nodes once per reload and kept until the next one, so the
// view always sees a consistent tree; the form reloads on every children-updated
// notification of the selected account's roots, keeping expanded rows expanded. GUI thread.
class OrvanePreferencesSyncOutlineModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column
    {
        kSyncColumn = 0,
        kPathColumn = 1,
    };
    // The row's node, as a void* to an OrvaneNode.
    static constexpr int kNodeRole = Qt::UserRole + 1;
    // The "sync" values.
    static constexpr int kOn = 1;
    static constexpr int kOff = 0;
    static constexpr int kMixed = -1;

    explicit OrvanePreferencesSyncOutlineModel(OrvanePreferencesController& form,
                                               QObject* parent = nullptr);

    // Reads the rows again (the view keeps its expanded rows through the reload).
    void reload();

    // The data source, by node. Every row is a tree node.
    int numberOfChildrenOfItem(OrvaneNode* item);
    std::shared_ptr<OrvaneNode> child(int index, OrvaneNode* item);
    bool isItemExpandable(OrvaneNode* item) const;
    // 1 on, 0 off, -1 mixed.
    int objectValue(OrvaneNode* item);
    // Reads the value as unsigned: 1 and all ones (-1) are on, anything else off.
    void setObjectValue(qint64 value, OrvaneNode* item);

    OrvaneNode* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(OrvaneNode* node, int column = 0) const;

    // A sync selection entry for a pseudo-directory name: lower-cased, "/" written ":".
    static QString entryName(const QString& displayName);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // Emitted before and after a reload, so the view can keep its expanded rows.
    void aboutToReload();
    void reloaded();

private:
    using NodeList = QList<std::shared_ptr<OrvaneNode>>;
    enum class RowKind
    {
        Top,
        MyAccount,
        SharingAccount,
        Container,
        Subdir,
        RootFiles,
        Other,
    };
    RowKind kindOf(OrvaneNode* item) const;
    // The rows below the item (nullptr: the top level), read once per reload.
    const NodeList& rowsOf(OrvaneNode* item) const;
    NodeList readRows(OrvaneNode* item) const;
    std::shared_ptr<OrvaneNode> accountNode() const;
    std::shared_ptr<OrvaneNode> sharingAccountsNode() const;
    bool shown() const;
    // The account key of a container, pseudo-directory or "<root files>" row.
    static QString accountKeyOf(OrvaneNode* item);
    // The container of a pseudo-directory or "<root files>" row.
    static std::shared_ptr<OrvaneNode> containerOf(OrvaneNode* item);
    // The entries of the container's shown pseudo-directory rows, except the one given.
    QSet<QString> shownEntries(OrvaneNode* container, OrvaneNode* except) const;
    int accountValue(const QString& key, const NodeList& containers) const;
    // The row at account level for an edited row, with everything below it, repainted.
    void rowChanged(OrvaneNode* accountLevel);
    void emitChangedBelow(OrvaneNode* item);

    OrvanePreferencesController& m_form;
    // Rows by parent node (nullptr: top), read since the last reload; the nodes are kept
    // alive here for the indexes that point at them.
    mutable QHash<OrvaneNode*, NodeList> m_rows;       // GUI thread
    mutable QHash<OrvaneNode*, OrvaneNode*> m_parents; // GUI thread; row to the row above
};
