#pragma once

#include "browser/views/FileSystemBrowserCell.h"

// A column-browser row over a tree node: long names are cut in the middle so that both the
// start and the extension stay readable; the name is edited in place where the model
// allows it. Tells when an editor opens and when it goes away, so that refreshes can hold
// off meanwhile.
class OrvaneBrowserCell : public FileSystemBrowserCell
{
    Q_OBJECT

public:
    explicit OrvaneBrowserCell(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

signals:
    void editingStarted(const QModelIndex& index) const;
    void editingEnded(const QModelIndex& index) const;
};
