#include "app/preferences/OrvanePreferencesNameDelegate.h"

#include <QLineEdit>

#include "services/transformers/GroupAndGroupMemberFormatter.h"

OrvanePreferencesNameDelegate::OrvanePreferencesNameDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this](QWidget* editor) {
        if (editor == m_editor) m_editor = nullptr;
    });
}

QWidget* OrvanePreferencesNameDelegate::createEditor(QWidget* parent,
                                                     const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setValidator(new GroupAndGroupMemberFormatter(line));
    m_editor = editor;
    return editor;
}

void OrvanePreferencesNameDelegate::commitOpenEditor()
{
    QWidget* editor = m_editor;
    // A view lets go of an editor by hiding it, before it is deleted.
    if (!editor || editor->isHidden()) return;
    m_editor = nullptr;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}
