#pragma once

#include <memory>

#include <QWidget>

class QMenu;
class QPushButton;

namespace Ui {
class OrvaneStatusWindow;
}

// Where the desktop has no system tray: a small window that carries the status menu, so
// that the menu (and with it Preferences and Quit) is always within reach. Closing it only
// minimises it.
class OrvaneStatusWindow : public QWidget
{
    Q_OBJECT

public:
    OrvaneStatusWindow(QMenu* statusMenu, const QIcon& icon, QWidget* parent = nullptr);
    ~OrvaneStatusWindow() override;

    QPushButton* menuButton() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::OrvaneStatusWindow> m_ui;
};
