#pragma once

#include <QString>

class QAbstractItemView;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;

// What a user does with the mouse and keys, through QTest on the real widgets.

// Selects the field's text and types over it.
void typeInto(QLineEdit* edit, const QString& text);
// Opens the menu where the user points and clicks its item of that text; false when the
// menu holds no enabled item of that text.
bool chooseMenuItem(QMenu* menu, const QString& text);
// Clicks the button that opens a menu, and its item of that text once the menu shows;
// false when the menu did not show that item enabled.
bool chooseFromButtonMenu(QPushButton* button, const QString& text);
// Clicks the row in the view.
void clickRow(QAbstractItemView* view, const QModelIndex& index);
