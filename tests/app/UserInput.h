#pragma once

#include <QString>

class QAbstractItemView;
class QLineEdit;
class QMenu;
class QModelIndex;

// What a user does with the mouse and keys, through QTest on the real widgets.

// Selects the field's text and types over it.
void typeInto(QLineEdit* edit, const QString& text);
// Opens the menu where the user points and clicks its item of that text; false when the
// menu holds no enabled item of that text.
bool chooseMenuItem(QMenu* menu, const QString& text);
// Clicks the row in the view.
void clickRow(QAbstractItemView* view, const QModelIndex& index);
