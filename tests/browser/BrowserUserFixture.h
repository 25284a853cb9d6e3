#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include "browser/controller/OrvaneBrowserController.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/views/OrvaneColumnView.h"
#include "tree/nodes/OrvaneNode.h"
#include "BrowserFixture.h"
#include "support/ScriptedFilePanel.h"

using Names = std::vector<std::string>;
using Path = std::vector<QString>;

// One click of the user: the row at the path (one name per column), with the keys held.
struct Click
{
    Path path;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Catches the drag a column starts, which the offscreen platform ends at once: the drag
// object lives on until the event loop runs again.
class DragCatcher : public QObject
{
public:
    QDrag* drag() const { return qobject_cast<QDrag*>(m_child.data()); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Still a plain object while its constructor runs: told apart once it is made.
        if (event->type() == QEvent::ChildAdded)
            m_child = static_cast<QChildEvent*>(event)->child();
        return false;
    }

private:
    QPointer<QObject> m_child;
};

// Ann's "orvane": docs/ (report.pdf, notes.txt and the folder sub/ with x.txt), archive/
// and other.txt, in a window driven with real clicks, keys and drags.
class BrowserUserFixture : public BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        m_service.putDirectory(kAnn, "orvane", "docs");
        m_service.putObject(kAnn, "orvane", "docs/report.pdf", "PDF");
        m_service.putObject(kAnn, "orvane", "docs/notes.txt", "notes");
        m_service.putDirectory(kAnn, "orvane", "docs/sub");
        m_service.putObject(kAnn, "orvane", "docs/sub/x.txt", "x");
        m_service.putDirectory(kAnn, "orvane", "archive");
        m_service.putObject(kAnn, "orvane", "other.txt", "other");
        m_panel = ScriptedFilePanel::install();
        OrvaneBrowserController& window = startWindow();
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 3; }, 10000));
        window.refreshTimer()->stop();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        processEventsFor(100);
        m_service.clearRequests();
    }
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != m_window.get() && widget->windowTitle().endsWith(QStringLiteral(" Info")))
                widget->close();
        BrowserFixture::TearDown();
        FilePanel::setBackend(nullptr);
    }

    OrvaneBrowserModel& model() const { return *m_window->browserModel(); }
    OrvaneColumnView& browser() const { return *m_window->browser(); }

    // The row at the path, waiting for each column to list.
    QModelIndex indexAt(const Path& path)
    {
        QModelIndex parent;
        for (const QString& name : path) {
            QModelIndex found;
            waitUntil(
                [&] {
                    if (model().canFetchMore(parent)) model().fetchMore(parent);
                    for (int row = 0; row < model().rowCount(parent); ++row)
                        if (model().index(row, 0, parent).data().toString() == name)
                            found = model().index(row, 0, parent);
                    return found.isValid();
                },
                10000);
            if (!found.isValid()) return {};
            parent = found;
        }
        return parent;
    }
    // The shown column listing parent's rows.
    QAbstractItemView* columnOf(const QModelIndex& parent)
    {
        QAbstractItemView* column = nullptr;
        waitUntil(
            [&] {
                for (QAbstractItemView* each : browser().columns())
                    if (each->rootIndex() == parent) column = each;
                return column != nullptr;
            },
            10000);
        return column;
    }
    // Where the row at the path is drawn, in its column's viewport.
    std::pair<QAbstractItemView*, QPoint> placeOf(const Path& path)
    {
        const QModelIndex index = indexAt(path);
        EXPECT_TRUE(index.isValid()) << testing::PrintToString(path);
        QAbstractItemView* column = columnOf(index.parent());
        EXPECT_TRUE(column);
        if (!column) return {nullptr, {}};
        return {column, column->visualRect(index).center()};
    }

    void click(const Click& c)
    {
        const auto [column, point] = placeOf(c.path);
        ASSERT_TRUE(column);
        QTest::mouseClick(column->viewport(), Qt::LeftButton, c.modifiers, point);
        processEventsFor(50);
    }
    void keys(QKeySequence sequence)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        const QKeyCombination combination = sequence[0];
        QTest::keyClick(focus, combination.key(), combination.keyboardModifiers());
        processEventsFor(50);
    }

    // Right-clicks the row at the path as the platform delivers it and hands the menu that
    // popped up (still open), or none.
    QMenu* rightClick(const Path& path)
    {
        const auto [column, point] = placeOf(path);
        return rightClickAt(column, point);
    }
    // The same below the rows of the column listing parent (the folder it lists).
    QMenu* rightClickBelowRows(const QModelIndex& parent = {})
    {
        QAbstractItemView* column = columnOf(parent);
        return rightClickAt(column, belowRows(column));
    }
    static QPoint belowRows(QAbstractItemView* column)
    {
        return column ? QPoint(20, column->viewport()->height() - 5) : QPoint();
    }
    void clickBelowRows(const QModelIndex& parent = {})
    {
        QAbstractItemView* column = columnOf(parent);
        ASSERT_TRUE(column);
        QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, belowRows(column));
        processEventsFor(50);
    }
    QMenu* rightClickAt(QAbstractItemView* column, const QPoint& point)
    {
        if (!column) return nullptr;
        QWindow* window = m_window->windowHandle();
        const QPoint inWindow = window->mapFromGlobal(column->viewport()->mapToGlobal(point));
        QTest::mouseClick(window, Qt::RightButton, {}, inWindow);
        processEventsFor(50);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static Names titlesOf(const QMenu& menu)
    {
        Names titles;
        for (const QAction* action : menu.actions())
            if (!action->isSeparator()) titles.push_back(action->text().toStdString());
        return titles;
    }
    // Clicks the menu's item of that title; false when it has none.
    bool choose(QMenu& menu, const QString& title)
    {
        for (QAction* action : menu.actions()) {
            if (action->text() != title) continue;
            QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
            processEventsFor(50);
            return true;
        }
        menu.close();
        return false;
    }

    // Starts a drag of the row at the path the way a user does: press, then move past the
    // drag distance. The drag (if one started) is handed back while still alive.
    QDrag* dragFrom(const Path& path, DragCatcher& catcher)
    {
        const auto [column, point] = placeOf(path);
        if (!column) return nullptr;
        column->installEventFilter(&catcher);
        QWidget* viewport = column->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, point);
        const int step = QApplication::startDragDistance() + 4;
        QTest::mouseMove(viewport, point + QPoint(2, 0));
        QTest::mouseMove(viewport, point + QPoint(step, step));
        column->removeEventFilter(&catcher);
        return catcher.drag();
    }

    // The logged requests of one method, each "<object> [-> <destination>]".
    Names logged(const std::string& method) const
    {
        Names out;
        const std::string base = "/v1/u-ann/orvane/";
        for (const auto& request : m_service.requests()) {
            if (request.method != method) continue;
            std::string line = request.target.substr(0, request.target.find('?'));
            if (line.starts_with(base)) line = line.substr(base.size());
            if (const auto destination = request.header("Destination"))
                line += " -> " + QUrl::fromPercentEncoding(QByteArray::fromStdString(*destination))
                                     .toStdString();
            out.push_back(line);
        }
        return out;
    }
    // The logged requests once n have arrived and no more follow for a moment.
    Names loggedAfter(const std::string& method, std::size_t n)
    {
        waitUntil([&] { return logged(method).size() >= n; }, 10000);
        processEventsFor(300);
        return logged(method);
    }
    static Names namesOf(const std::vector<OrvaneNodePtr>& nodes)
    {
        Names names;
        for (const OrvaneNodePtr& node : nodes)
            names.push_back(node->displayName().toStdString());
        return names;
    }
    static Names infoWindows()
    {
        Names titles;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle().endsWith(QStringLiteral(" Info")))
                titles.push_back(widget->windowTitle().toStdString());
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    Names panelsShown() const
    {
        Names shown;
        for (const auto& panel : m_panel->shown())
            shown.push_back(panel.save ? "save " + panel.proposedName.toStdString() : "folder");
        return shown;
    }

    std::shared_ptr<ScriptedFilePanel> m_panel;
};
