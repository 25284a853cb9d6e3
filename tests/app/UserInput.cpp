/*
 * Turns a user's typing, menu choices and row clicks into QTest events on live widgets. The two
 * menu helpers click an enabled action whose text matches exactly and close the menu if there is
 * none; one opens the menu itself, the other acts from a timer while the button's click is still
 * running.
 */
#include "UserInput.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/TestUtil.h"

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    // Clears the field even when the new text is empty and keyClicks sends nothing.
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

bool chooseFromButtonMenu(QPushButton* button, const QString& text)
{
    // The button runs its menu in an event loop of its own: the item is clicked from there.
    bool chosen = false;
    int tries = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            // At 10 ms a tick this gives up after about 5 seconds without a menu.
            if (++tries > 500) poll.stop();
            return;
        }
        poll.stop();
        for (QAction* action : menu->actions()) {
            if (action->text() != text || !action->isEnabled()) continue;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            chosen = true;
            return;
        }
        menu->close();
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return chosen;
}

void clickRow(QAbstractItemView* view, const QModelIndex& index)
{
    // A row scrolled out of view has a rectangle outside the viewport, where the click would miss
    // it.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}
