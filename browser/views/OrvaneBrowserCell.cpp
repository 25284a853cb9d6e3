/*
 * Adds middle cutting and editing signals to the plain column row, announcing the start once the
 * base has made an editor and the end after the base has disposed of it.
 */
#include "browser/views/OrvaneBrowserCell.h"

OrvaneBrowserCell::OrvaneBrowserCell(QObject* parent) : FileSystemBrowserCell(parent)
{
    setTextElideMode(Qt::ElideMiddle);
}

QWidget* OrvaneBrowserCell::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    QWidget* editor = FileSystemBrowserCell::createEditor(parent, option, index);
    // Without an editor no start is announced.
    if (editor) emit editingStarted(index);
    return editor;
}

void OrvaneBrowserCell::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    FileSystemBrowserCell::destroyEditor(editor, index);
    emit editingEnded(index);
}
