#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class QWidget;

// The editor of group and member names: a line edit that takes the name through
// GroupAndGroupMemberFormatter, so separators never get in. Keeps the editor it has open, so
// that the window can commit a name still being typed before it applies the groups.
class OrvanePreferencesNameDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit OrvanePreferencesNameDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // Commits and closes the open editor, if any.
    void commitOpenEditor();
    QWidget* openEditor() const { return m_editor; }

private:
    mutable QPointer<QWidget> m_editor; // GUI thread; the editor open now
};
