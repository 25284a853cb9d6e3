#include "UserInput.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "support/TestUtil.h"

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

bool chooseMenuItem(QMenu* menu, const QString& text)
{
    menu->popup(QPoint(10, 10));
    if (!waitUntil([menu] { return menu->isVisible(); })) return false;
    for (QAction* action : menu->actions()) {
        if (action->text() != text || !action->isEnabled()) continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return true;
    }
    menu->close();
    return false;
}

void clickRow(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}
